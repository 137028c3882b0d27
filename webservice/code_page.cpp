/*
 * Maps a charset name, or a Windows code page number, to a TEncoding (code page and canonical
 * name) through one fixed table, kKnown. EncodingOfName searches every alias of every entry.
 * EncodingOfCodePage searches the entries' numbers. Either gives a value-initialized TEncoding
 * when nothing matches. UTF-8 is not in the table: only EncodingOfCodePage knows it, by its
 * number, and EncodingOfName returns the empty result for any UTF-8 name.
 */
#include "webservice/code_page.h"

#include <initializer_list>

#include "platform/text.h"

namespace zrkq {
namespace {

// One row of kKnown: the encoding returned and every name that selects it.
struct TKnownEncoding {
  TEncoding Encoding;
  // EncodingOfName searches all names, so this order only marks which one is the IANA name.
  std::initializer_list<const char*> Names;  // the IANA name first, then its aliases
};

// Code pages as Windows numbers them (MultiByteToWideChar), names as the IANA registry
// gives them.
const TKnownEncoding kKnown[] = {
    {{932, "CP932"},
     {"Shift_JIS", "shift-jis", "sjis", "x-sjis", "windows-31j", "cp932", "ms932", "ms_kanji", "csshiftjis",
      "cswindows31j"}},
    {{20932, "EUC-JP"},
     {"EUC-JP", "eucjp", "x-euc-jp", "cseucpkdfmtjapanese", "extended_unix_code_packed_format_for_japanese"}},
    {{20127, "US-ASCII"},
     {"US-ASCII", "ascii", "us", "iso646-us", "iso_646.irv:1991", "ansi_x3.4-1968", "ansi_x3.4-1986", "iso-ir-6",
      "cp367", "ibm367", "csascii"}},
    {{28591, "ISO-8859-1"},
     {"ISO-8859-1", "iso_8859-1", "iso_8859-1:1987", "latin1", "l1", "iso-ir-100", "cp819", "ibm819", "csisolatin1"}},
    {{28592, "ISO-8859-2"}, {"ISO-8859-2", "iso_8859-2", "latin2", "l2", "csisolatin2"}},
    {{28593, "ISO-8859-3"}, {"ISO-8859-3", "iso_8859-3", "latin3", "l3", "csisolatin3"}},
    {{28594, "ISO-8859-4"}, {"ISO-8859-4", "iso_8859-4", "latin4", "l4", "csisolatin4"}},
    {{28595, "ISO-8859-5"}, {"ISO-8859-5", "iso_8859-5", "cyrillic", "csisolatincyrillic"}},
    {{28596, "ISO-8859-6"}, {"ISO-8859-6", "iso_8859-6", "arabic", "csisolatinarabic"}},
    {{28597, "ISO-8859-7"}, {"ISO-8859-7", "iso_8859-7", "greek", "greek8", "csisolatingreek"}},
    {{28598, "ISO-8859-8"}, {"ISO-8859-8", "iso_8859-8", "hebrew", "csisolatinhebrew"}},
    {{28599, "ISO-8859-9"}, {"ISO-8859-9", "iso_8859-9", "latin5", "l5", "csisolatin5"}},
    {{28603, "ISO-8859-13"}, {"ISO-8859-13", "csiso885913"}},
    {{28605, "ISO-8859-15"}, {"ISO-8859-15", "iso_8859-15", "latin-9", "csiso885915"}},
    {{1250, "CP1250"}, {"windows-1250", "cp1250", "cswindows1250"}},
    {{1251, "CP1251"}, {"windows-1251", "cp1251", "cswindows1251"}},
    {{1252, "CP1252"}, {"windows-1252", "cp1252", "cswindows1252"}},
    {{1253, "CP1253"}, {"windows-1253", "cp1253", "cswindows1253"}},
    {{1254, "CP1254"}, {"windows-1254", "cp1254", "cswindows1254"}},
    {{1255, "CP1255"}, {"windows-1255", "cp1255", "cswindows1255"}},
    {{1256, "CP1256"}, {"windows-1256", "cp1256", "cswindows1256"}},
    {{1257, "CP1257"}, {"windows-1257", "cp1257", "cswindows1257"}},
    {{1258, "CP1258"}, {"windows-1258", "cp1258", "cswindows1258"}},
    {{874, "CP874"}, {"windows-874", "cp874", "tis-620", "cstis620"}},
    {{20866, "KOI8-R"}, {"KOI8-R", "cskoi8r"}},
    {{21866, "KOI8-U"}, {"KOI8-U", "cskoi8u"}},
    {{936, "CP936"}, {"GBK", "GB2312", "cp936", "ms936", "windows-936", "csgb2312", "csgbk"}},
    {{950, "BIG5"}, {"Big5", "csbig5", "cp950"}},
    {{51949, "EUC-KR"}, {"EUC-KR", "cseuckr"}},
};

}  // namespace

// A linear scan over rows, then names. The first name that SameTextAscii accepts wins. For
// example, "sjis" returns {932, "CP932"}.
TEncoding EncodingOfName(std::string_view name) {
  for (const TKnownEncoding& known : kKnown)
    for (const char* n : known.Names)
      if (SameTextAscii(name, n)) return known.Encoding;
  // No alias matched, so the result is a value-initialized TEncoding, which callers must check
  // for.
  return {};
}

TEncoding EncodingOfCodePage(uint32_t codePage) {
  // 65001 is Windows' number for UTF-8. It is answered here because no table row carries it.
  if (codePage == 65001) return {65001, "UTF-8"};
  // Every code page number occurs in only one row, so the first match is the only one. For
  // example, 28605 returns {28605, "ISO-8859-15"}.
  for (const TKnownEncoding& known : kKnown)
    if (known.Encoding.CodePage == codePage) return known.Encoding;
  // A number outside the table, such as 1200, gives the empty TEncoding.
  return {};
}

}  // namespace zrkq
