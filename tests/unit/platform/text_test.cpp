// UTF-8 / UTF-16 / ANSI code page conversion.
#include <gtest/gtest.h>

#include "platform/text.h"
#include "unit/test_util.h"

namespace zrkq {
namespace {

using test::ToHex;

std::string HexOf(const std::string& s) { return ToHex(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
std::string FromHex(std::string_view hex) {
  const TBytes b = test::Hex(hex);
  return std::string(b.begin(), b.end());
}
std::u16string Units(std::initializer_list<char16_t> units) { return std::u16string(units); }

bool HasSurrogate(const std::u16string& s) {
  for (char16_t c : s)
    if (c >= 0xD800 && c <= 0xDFFF) return true;
  return false;
}

TEST(Utf8Text, WellFormedRoundTrips) {
  struct Case {
    std::u16string text;
    const char* utf8;
  };
  const Case cases[] = {
      {u"", ""},
      {u"abc", "616263"},
      {Units({u'a', 0, u'b'}), "610062"},  // an embedded NUL is a character like any other
      {u"\u007F", "7f"},
      {u"\u0080", "c280"},
      {u"\u07FF", "dfbf"},
      {u"\u0800", "e0a080"},
      {u"\uFFFD", "efbfbd"},
      {u"\uFFFF", "efbfbf"},
      {u"日本語", "e697a5e69cace8aa9e"},
      {u"\U00010000", "f0908080"},
      {u"\U0001F600", "f09f9880"},
      {u"\U0010FFFF", "f48fbfbf"},
      {u"a\U0001F600b日", "61f09f988062e697a5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(HexOf(Utf16ToUtf8(c.text)), c.utf8);
    EXPECT_EQ(Utf8ToUtf16(FromHex(c.utf8)), c.text);
  }
}

TEST(Utf8Text, LoneSurrogatesBecomeReplacementCharacter) {
  struct Case {
    std::u16string text;
    const char* utf8;
  };
  const Case cases[] = {
      {Units({0xD800}), "efbfbd"},
      {Units({0xDC00}), "efbfbd"},
      {Units({u'a', 0xDBFF}), "61efbfbd"},                  // high surrogate at the end
      {Units({0xD800, u'A'}), "efbfbd41"},                  // high surrogate without its low half
      {Units({0xDC00, 0xD800}), "efbfbdefbfbd"},            // the halves in the wrong order
      {Units({0xD800, 0xD800, 0xDC00}), "efbfbdf0908080"},  // a pair after a lone high half
  };
  for (const Case& c : cases) EXPECT_EQ(HexOf(Utf16ToUtf8(c.text)), c.utf8) << c.utf8;
}

TEST(Utf8Text, IllFormedUtf8BecomesReplacementCharacter) {
  struct Exact {
    const char* utf8;
    std::u16string text;
  };
  const Exact exact[] = {
      {"61"
       "80"
       "62",
       u"a\uFFFDb"},  // a stray continuation byte
      {"ff", u"\uFFFD"},
      {"e697"
       "78",
       u"\uFFFDx"},  // a sequence cut short by an ASCII byte
      {"78"
       "e697",
       u"x\uFFFD"},  // ... and by the end of the text
      {"f09f98", u"\uFFFD"},
  };
  for (const Exact& c : exact) EXPECT_EQ(Utf8ToUtf16(FromHex(c.utf8)), c.text) << c.utf8;

  // How many U+FFFD these give is not fixed; they must give some, no surrogate halves
  // (an encoded surrogate or a value above U+10FFFF is no character) and keep what follows.
  for (const char* utf8 : {"c080", "c1bf", "e08080", "eda080", "edbfbf", "f4908080", "f888808080", "fe", "c3"}) {
    std::string bad = FromHex(utf8);
    bad += "z";
    const std::u16string text = Utf8ToUtf16(bad);
    EXPECT_NE(text.find(u'\uFFFD'), std::u16string::npos) << utf8;
    EXPECT_FALSE(HasSurrogate(text)) << utf8;
    EXPECT_EQ(text.back(), u'z') << utf8;
  }
}

// ---------------------------------------------------------------- ANSI code page

TEST(AnsiText, AsciiPassesUnchanged) {
  const std::u16string ascii = u"Setting.ini [ZORA] key=value 0123 ~!@#$%^&*()";
  EXPECT_EQ(Utf16ToAnsi(ascii), Utf16ToUtf8(ascii));
  EXPECT_EQ(AnsiToUtf16(Utf16ToUtf8(ascii)), ascii);
  EXPECT_EQ(Utf16ToAnsi(u""), "");
  EXPECT_EQ(AnsiToUtf16(""), u"");
}

TEST(AnsiText, JapaneseInCp932) {
  if (!test::AnsiIsCp932()) GTEST_SKIP() << "the ANSI code page here is " << test::AnsiCodePageName() << ", not CP932";
  struct Case {
    std::u16string text;
    const char* bytes;
  };
  const Case cases[] = {
      {u"日本語", "93fa967b8cea"},
      {u"ｱｲｳ", "b1b2b3"},  // half-width katakana are single bytes
      {u"①", "8740"},      // NEC special characters: CP932, not plain Shift_JIS
      {u"～", "8160"},     // U+FF5E, where Shift_JIS has U+301C
      {u"￢", "81ca"},
      {u"復旧処理に成功しました。", "959c8b8c8f88979d82c990ac8cf782b582dc82b582bd8142"},
      {u"a日b", "6193fa62"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(HexOf(Utf16ToAnsi(c.text)), c.bytes);
    EXPECT_EQ(AnsiToUtf16(FromHex(c.bytes)), c.text);
  }
}

// A surrogate half without its partner is one unconvertible character, as Windows
// converts it: one '?', and whatever follows is converted as it would be alone.
TEST(AnsiText, LoneSurrogateHalvesAreOneQuestionMarkEach) {
  constexpr char16_t kHigh = 0xD800, kHighLast = 0xDBFF, kLow = 0xDC00, kLowLast = 0xDFFF;
  struct Case {
    std::u16string text;
    const char* ansi;
  };
  const Case cases[] = {
      {Units({kHigh}), "?"},
      {Units({kLow}), "?"},
      {Units({kHigh, u'A'}), "?A"},
      {Units({kHighLast, u'A', u'B'}), "?AB"},
      {Units({kLow, u'A'}), "?A"},
      {Units({u'x', kHigh, u'A'}), "x?A"},
      {Units({u'x', kLowLast, u'A'}), "x?A"},
      {Units({u'x', kHigh}), "x?"},
      {Units({u'x', kLow}), "x?"},
      {Units({kLow, kHigh}), "??"},  // the halves in the wrong order
      {Units({kHigh, kHigh, u'A'}), "??A"},
      {Units({kHigh, u'\r', u'\n', u'Q'}), "?\r\nQ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ansi);
    EXPECT_EQ(Utf16ToAnsi(c.text), c.ansi);
    // Back again: each half is now a '?', nothing else changed.
    EXPECT_EQ(AnsiToUtf16(Utf16ToAnsi(c.text)), AnsiToUtf16(c.ansi));
  }
  if (test::AnsiIsCp932()) {
    EXPECT_EQ(HexOf(Utf16ToAnsi(Units({kHigh, u'日'}))), "3f93fa");
    EXPECT_EQ(HexOf(Utf16ToAnsi(Units({u'日', kLow, u'日'}))), "93fa3f93fa");
  }
}

#ifndef _WIN32
// Windows may map some of these by best fit; the host conversion does not.
TEST(AnsiText, HostUnmappableAndUndecodable) {
  ASSERT_TRUE(test::AnsiIsCp932()) << test::AnsiCodePageName();
  EXPECT_EQ(Utf16ToAnsi(u"한"), "?");
  EXPECT_EQ(Utf16ToAnsi(u"a\U0001F600b"), "a?b") << "a surrogate pair is one character";
  EXPECT_EQ(HexOf(Utf16ToAnsi(u"€日")), "3f93fa");
  EXPECT_EQ(Utf16ToAnsi(Units({u'x', 0xD800})), "x?");
  EXPECT_EQ(AnsiToUtf16(FromHex("6181")), u"a\uFFFD") << "a lead byte at the end";
  EXPECT_EQ(AnsiToUtf16(FromHex("812062")), u"\uFFFD b") << "a lead byte without a valid trail byte";
  // Longer than one conversion piece, so the conversion continues past a full buffer.
  std::u16string longText;
  std::string longBytes;
  for (int i = 0; i < 3000; ++i) {
    longText += u"日a";
    longBytes += FromHex("93fa61");
  }
  EXPECT_EQ(Utf16ToAnsi(longText), longBytes);
  EXPECT_EQ(AnsiToUtf16(longBytes), longText);
}
#endif


TEST(SameTextAscii, OnlyAsciiLettersIgnoreCase) {
  struct {
    std::u16string_view A, B;
    bool Same;
  } cases[] = {
      {u"ZRCLVPN", u"zrclvpn", true},
      {u"Line", u"LINE", true},
      {u"", u"", true},
      {u"qv", u"qv3", false},
      {u"q", u"Q ", false},
      {u"@[`{", u"@[`{", true},
      {u"@", u"`", false},
      {u"[", u"{", false},                // neighbours of the letters
      {u"ＺＯＲＡ", u"ｚｏｒａ", false},  // full-width letters keep their case
      {u"É", u"é", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SameTextAscii(c.A, c.B), c.Same) << Utf16ToUtf8(c.A) << " / " << Utf16ToUtf8(c.B);
  // The byte form (encoding names of XML declarations): the same rule.
  EXPECT_TRUE(SameTextAscii(std::string_view("Shift_JIS"), std::string_view("SHIFT_jis")));
  EXPECT_FALSE(SameTextAscii(std::string_view("utf-8"), std::string_view("utf-8 ")));
  EXPECT_FALSE(SameTextAscii(std::string_view("\xC3\x89"), std::string_view("\xC3\xA9")));
}

}  // namespace
}  // namespace zrkq
