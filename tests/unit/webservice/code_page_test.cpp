// The conversion of a declared encoding: the same table of bytes and characters holds on
// the host (iconv with Windows' own mappings) and under Windows (MultiByteToWideChar),
// so that the host shows what the tool will read.
#include "webservice/code_page.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"

namespace zrkq {
namespace {

struct TCase {
  const char* Encoding;
  std::string Bytes;
  std::u16string Expected;
};

TEST(CodePage, ConvertsAsWindowsDoes) {
  const TCase cases[] = {
      // A letter that could take a combining mark comes out at the end of the text, before
      // a byte that is no letter and before the mark itself: never merged, never dropped.
      {"windows-1258", "abcA", u"abcA"},
      {"windows-1258",
       "A\x81"
       "B",
       u"A\u0081B"},
      {"windows-1258", "A\xEC", u"A\u0301"},
      {"windows-1258", "a\xCC\x80", u"a\u0300\u20AC"},
      {"windows-1258", "\xC3\xD2", u"\u0102\u0309"},
      {"windows-1255", "\xE0", u"\u05D0"},
      {"windows-1255", "\xE0\xC8", u"\u05D0\u05B8"},
      {"windows-1255", "\xCA\xD9\xFF", u"\u05BA\uF88D\uF896"},
      // Bytes that the standard tables leave out are characters on Windows.
      {"windows-1252", "\x81\x8D\x8F\x90\x9D\x80", u"\u0081\u008D\u008F\u0090\u009D\u20AC"},
      {"windows-1253", "\xAA\xD2\xFF", u"\uF8F9\uF8FA\uF8FB"},
      {"windows-874", "\x80\x81\xA1\xDB\xFF", u"\u20AC\u0081\u0E01\uF8C1\uF8C8"},
      {"ISO-8859-7", "\xA1\xA4\xC1", u"\u02BD\uF7C2\u0391"},
      {"ISO-8859-8", "\xAF\xE0\xFD", u"\u203E\u05D0\uF7BF"},
      {"KOI8-U", "\xAE\xBE\xC1", u"\u045E\u040E\u0430"},
      {"US-ASCII", "a\xC1", u"aA"},
      // Shift_JIS: the single bytes that are characters on Windows, among double-byte ones.
      {"Shift_JIS", "\x80\xA0\xFD\xFE\xFF", u"\u0080\uF8F0\uF8F1\uF8F2\uF8F3"},
      {"Shift_JIS", "\x82\xA0\xB1\x80\x88\x9F", u"\u3042\uFF71\u0080\u4E9C"},
      {"Shift_JIS", "\x81\x60\x81\x5F", u"\uFF5E\uFF3C"},
      {"EUC-JP", "\xA4\xA2\xA0", u"\u3042\uF8F0"},
      {"GBK", "\xC4\xE3\xFF", u"\u4F60\uF8F5"},
      {"Big5", "\xA4\x40\xFF", u"\u4E00\uF8F8"},
      {"ISO-8859-1", "\xE9", u"\u00E9"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Encoding) + " case " + std::to_string(&c - cases));
    const std::optional<std::string> utf8 = EncodedToUtf8(EncodingOfName(c.Encoding), c.Bytes);
    ASSERT_TRUE(utf8.has_value());
    EXPECT_EQ(Utf8ToUtf16(*utf8), c.Expected);
  }
}

TEST(CodePage, EmptyAndUnknown) {
  EXPECT_EQ(EncodedToUtf8(EncodingOfName("windows-1258"), ""), std::string());
  EXPECT_EQ(EncodedToUtf8(EncodingOfName("Shift_JIS"), ""), std::string());
  EXPECT_FALSE(EncodedToUtf8(EncodingOfName("x-no-such-code"), "abc").has_value());
}

}  // namespace
}  // namespace zrkq
