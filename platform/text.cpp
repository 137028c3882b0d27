/*
 * Implements the non-template text helpers: CR LF removal, the UTF-8/UTF-16 wrappers over the
 * Append templates, ASCII widening, and an ASCII-only case-insensitive comparison for both string
 * types.
 */
#include "platform/text.h"

#include <cstdint>

namespace zrkq {

std::u16string RemoveCrLfPairs(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a CR directly followed by LF is dropped, with both units skipped: "a\r\nb" becomes
    // "ab", while "a\rb" stays.
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  // Reserves one byte per unit, the smallest possible result, and non-ASCII text grows the string
  // further.
  out.reserve(text.size());
  AppendUtf16AsUtf8(out, text);
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  AppendUtf8AsUtf16(out, text);
  return out;
}

// Each byte becomes one unit with no decoding, so this is only for ASCII input.
std::u16string AsciiToUtf16(std::string_view text) { return std::u16string(text.begin(), text.end()); }

namespace {

template <class Char>
bool SameTextAsciiOf(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  auto lower = [](Char c) {
    // Only A to Z are folded, so every other unit must match exactly.
    return c >= Char('A') && c <= Char('Z') ? static_cast<Char>(c - Char('A') + Char('a')) : c;
  };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace

bool SameTextAscii(std::u16string_view a, std::u16string_view b) { return SameTextAsciiOf(a, b); }
bool SameTextAscii(std::string_view a, std::string_view b) { return SameTextAsciiOf(a, b); }

}  // namespace zrkq
