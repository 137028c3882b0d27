// Text conversion at the edges of the programs. Texts are UTF-16 inside.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zrkq {

// UTF-8 <-> UTF-16. Ill-formed input (lone surrogates, bad UTF-8) becomes U+FFFD;
// these never throw.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
// The same conversions appended to a string of the caller's type (a wiping string for
// secrets, platform/secure_zero.h), so that no other buffer ever holds the text.
template <class Out>
void AppendUtf16AsUtf8(Out& out, std::u16string_view text);
template <class Out>
void AppendUtf8AsUtf16(Out& out, std::string_view text);

// The ANSI code page: on Windows the active ANSI code page of the machine, on the host
// the code page of the build settings (default CP932, the Japanese Windows code page).
// Characters the code page lacks become '?', as Windows' best-fit-free conversion does;
// undecodable bytes become U+FFFD. These never throw.
std::string Utf16ToAnsi(std::u16string_view text);
std::u16string AnsiToUtf16(std::string_view bytes);

// Appends the UTF-8 form of one code point (at most U+10FFFF, no surrogate).
template <class Out>
void AppendUtf8(Out& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

template <class Out>
void AppendUtf16AsUtf8(Out& out, std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
}

template <class Out>
void AppendUtf8AsUtf16(Out& out, std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char b = s[i];
    uint32_t c = 0;
    size_t len = 0;
    uint32_t min = 0;
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F, len = 2, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F, len = 3, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07, len = 4, min = 0x10000;
    } else {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    size_t k = 1;
    for (; k < len && i + k < n && (s[i + k] & 0xC0) == 0x80; ++k) c = (c << 6) | (s[i + k] & 0x3F);
    if (k < len || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out += u'\uFFFD';
      i += k;
      continue;
    }
    i += len;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
}

// The text without its CR LF pairs (the line breaks of the encrypted text form, which
// one-line logs and command-line arguments drop). A lone CR or LF stays.
std::u16string RemoveCrLfPairs(std::u16string_view text);

// Plain ASCII widening/narrowing for texts known to be ASCII (identifiers, numbers).
std::u16string AsciiToUtf16(std::string_view text);

// Equal when the ASCII letters are compared without case (a == A), every other unit
// exactly: how Windows compares switch names, interface aliases and the ASCII part of
// file names, and how XML encoding names compare. Full-width and other letters stay case-sensitive.
bool SameTextAscii(std::u16string_view a, std::u16string_view b);
bool SameTextAscii(std::string_view a, std::string_view b);

}  // namespace zrkq
