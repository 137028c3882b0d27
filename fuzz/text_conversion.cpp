// The text conversions at the programs' edges (UTF-8, UTF-16 and the ANSI code page):
// any bytes and any code units, and their agreement - well-formed UTF-8 reads back to
// the same bytes, UTF-16 converts piece by piece as it does whole (a cut that falls
// inside a surrogate pair excepted), the code page's text reads back unchanged.
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "webservice/xml_precheck.h"

using namespace zrkq;

namespace {

bool IsHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::TInput in = fuzz::SplitInput(data, size);
  if ((in.Mode & 1) == 0) {
    // Bytes from outside: UTF-8 (files, answers) and the ANSI code page (INI, logs).
    const std::u16string fromUtf8 = Utf8ToUtf16(in.Payload);
    const std::string back = Utf16ToUtf8(fromUtf8);
    ZRKQ_FUZZ_CHECK(IsValidUtf8(back));
    if (IsValidUtf8(in.Payload)) ZRKQ_FUZZ_CHECK(back == in.Payload);
    ZRKQ_FUZZ_CHECK(Utf8ToUtf16(back) == fromUtf8);
    const std::u16string fromAnsi = AnsiToUtf16(in.Payload);
    // What the code page gave reads back the same (U+FFFD for undecodable bytes excepted).
    if (fromAnsi.find(u'\uFFFD') == std::u16string::npos)
      ZRKQ_FUZZ_CHECK(AnsiToUtf16(Utf16ToAnsi(fromAnsi)) == fromAnsi);
    RemoveCrLfPairs(fromAnsi);
    return 0;
  }
  // Code units from inside the programs, lone surrogates included.
  const std::u16string text = fuzz::Units(in.Payload);
  const std::string utf8 = Utf16ToUtf8(text);
  const std::string ansi = Utf16ToAnsi(text);
  ZRKQ_FUZZ_CHECK(IsValidUtf8(utf8));
  size_t cut = in.Mode >> 1;
  if (cut <= text.size() && !(cut > 0 && cut < text.size() && IsHigh(text[cut - 1]) && IsLow(text[cut]))) {
    const std::u16string_view a = std::u16string_view(text).substr(0, cut), b = std::u16string_view(text).substr(cut);
    ZRKQ_FUZZ_CHECK(Utf16ToUtf8(a) + Utf16ToUtf8(b) == utf8);
    ZRKQ_FUZZ_CHECK(Utf16ToAnsi(a) + Utf16ToAnsi(b) == ansi);
  }
  const std::u16string noCrLf = RemoveCrLfPairs(text);
  ZRKQ_FUZZ_CHECK(noCrLf.size() <= text.size());
  return 0;
}
