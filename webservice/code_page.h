// The character encodings, besides UTF-8 and UTF-16, in which a document may declare
// itself (Shift_JIS in its Windows form, EUC-JP, the ISO-8859 and Windows code pages,
// US-ASCII, ...): their names, and their conversion to UTF-8 whatever the machine's
// ANSI code page is. Windows converts by code page (MultiByteToWideChar), the host by
// iconv with the same encoding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zrkq {

struct TEncoding {
  uint32_t CodePage = 0;       // the Windows code page; 0: an encoding not known here
  const char* IconvName = "";  // the same encoding as iconv names it
};

// The encoding of an IANA name or alias (any case: "ISO-8859-1", "latin1",
// "windows-1252", "EUC-JP", "Shift_JIS", "US-ASCII", ...). Only encodings in which the
// characters of markup are the ASCII bytes are known; UTF-16, UTF-32, UTF-7 and EBCDIC
// are not.
TEncoding EncodingOfName(std::string_view name);

// The encoding of a Windows code page number: one of those above, or 65001 (UTF-8).
TEncoding EncodingOfCodePage(uint32_t codePage);

// The bytes in that encoding as UTF-8; bytes that are not of the encoding become U+FFFD.
// nullopt when this machine cannot convert the encoding. Never throws; the intermediate
// copies are wiped.
std::optional<std::string> EncodedToUtf8(const TEncoding& encoding, std::string_view bytes);

}  // namespace zrkq
