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

// The ANSI code page: on Windows the active ANSI code page of the machine, on the host
// the code page of the build settings (default CP932, the Japanese Windows code page).
// Characters the code page lacks become '?', as Windows' best-fit-free conversion does;
// undecodable bytes become U+FFFD. These never throw.
std::string Utf16ToAnsi(std::u16string_view text);
std::u16string AnsiToUtf16(std::string_view bytes);

// Appends the UTF-8 form of one code point (at most U+10FFFF, no surrogate).
void AppendUtf8(std::string& out, uint32_t codePoint);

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
