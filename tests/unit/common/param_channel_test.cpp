// The parameter channel between the tool and its dial helper: packing and unpacking of
// the values, the minute-keyed encryption and its refusals.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/param_channel.h"
#include "crypto/crypto.h"
#include "platform/exceptions.h"
#include "unit/test_util.h"
#include "zrkq_config.h"

using namespace zrkq;

namespace {

using TValues = std::vector<std::u16string>;

constexpr TLocalTime At(int year, int month, int day, int hour, int minute, int second) {
  return TLocalTime{year, month, day, hour, minute, second, 0};
}

std::u16string Pack(const TValues& values, const TLocalTime& at,
                    const TParamKeyPieces& pieces = TParamKeyPieces::Deployment()) {
  TManualClock clock(at);
  std::u16string packed;
  TZRCON64Util::EncryptParams(values, packed, clock, pieces);
  return packed;
}

// The values, or the message of the refusal (the list must then be unchanged).
struct TUnpacked {
  TValues Values;
  std::u16string Error;
};

TUnpacked Unpack(const std::u16string& packed, const TLocalTime& at,
                 const TParamKeyPieces& pieces = TParamKeyPieces::Deployment()) {
  TManualClock clock(at);
  const TValues before = {u"left", u"as", u"it was"};
  TUnpacked result{before, {}};
  try {
    TZRCON64Util::DecryptParams(packed, result.Values, clock, pieces);
  } catch (const Exception& e) {
    result.Error = e.Message();
    EXPECT_EQ(result.Values, before) << "a refused string must leave the list as it was";
  }
  return result;
}

const TValues kDialValues = {u"C:\\Users\\Taro Yamada\\AppData\\Local\\Temp\\ZRCON7\\ZRCON7.pbk", u"ZRCLVPN", u"user01",
                             u"p@ss\"w0rd", u"vpn.example.invalid"};

}  // namespace

TEST(ParamChannel, ValuesArriveUnchanged) {
  const TValues cases[] = {
      kDialValues,
      // Spaces, quotes at every position, control characters (tab, 1, 31, CR LF).
      {u" leading", u"trailing ", u"\"", u"\"quoted\"", u"a\"\"b", u"tab\there", u"\x01", u"\x1f", u"cr\r\nlf"},
      // Commas and empty values: without quotes these would arrive split or missing.
      {u"", u"a,b", u",", u"", u"x,", u",y", u""},
      {u""},
      // Japanese and half-width katakana (code page 932), DEL, a lone quote pair.
      {u"ＺＯＲＡ３クラウド", u"パスワード①", u"\x7f~ｶﾀｶﾅ", u"\"\""},
      // Five values that need nothing.
      {u"a", u"b", u"c", u"d", u"e"},
  };
  const TLocalTime at = At(2026, 12, 16, 10, 15, 30);
  for (const TValues& values : cases) {
    const TUnpacked got = Unpack(Pack(values, at), at);
    EXPECT_EQ(got.Error, u"");
    EXPECT_EQ(got.Values, values);
  }
}

// Text variant 2 carries what the ANSI code page (932) lacks; strings of an earlier
// build's tool (variant 1) still read, and a variant asked for alone reads only itself.
TEST(ParamChannel, TextVariants) {
  const TLocalTime at = At(2026, 12, 16, 10, 15, 30);
  const TValues outside = {u"C:\\Users\\Zoë\\AppData\\Local\\Temp\\{527A491C-F5C5-43DC-99B7-251EB04769EE}\\X",
                           u"ZRCLVPN", u"zoë", u"pa€€word", u"vpn.example.invalid"};
  const TValues japanese = {u"C:\\Users\\山田\\ZRCON7", u"ＺＯＲＡ３クラウド", u"user01", u"パスワード①",
                            u"vpn.example.invalid"};
  auto pack = [&](const TValues& values, TParamTextVariant variant) {
    TManualClock clock(at);
    std::u16string packed;
    TZRCON64Util::EncryptParams(values, packed, clock, TParamKeyPieces::Deployment(), variant);
    return packed;
  };
  auto unpack = [&](const std::u16string& packed, std::optional<TParamTextVariant> only) {
    TManualClock clock(at);
    TValues values;
    try {
      TZRCON64Util::DecryptParams(packed, values, clock, TParamKeyPieces::Deployment(), only);
    } catch (const Exception& e) {
      return TValues{e.Message()};
    }
    return values;
  };
  const auto ansi = TParamTextVariant::Ansi;
  const auto utf8 = TParamTextVariant::Utf8;
  const std::u16string refused = u"下記文字列の復号化に失敗\r\n";
  // Values the code page lacks go in variant 2 by default.
  EXPECT_EQ(Unpack(Pack(outside, at), at).Values, outside);
  EXPECT_EQ(unpack(Pack(outside, at), utf8), outside);
  // Either variant by default, and by itself when asked for.
  for (const TParamTextVariant v : {ansi, utf8}) {
    EXPECT_EQ(unpack(pack(japanese, v), std::nullopt), japanese);
    EXPECT_EQ(unpack(pack(japanese, v), v), japanese);
    const std::u16string other = pack(japanese, v);
    EXPECT_EQ(unpack(other, v == ansi ? utf8 : ansi), TValues{refused + other});
  }
  // Variant 1 loses 'ë' and '€' on the way: the hash text no longer fits.
  const std::u16string lossy = pack(outside, ansi);
  EXPECT_EQ(unpack(lossy, std::nullopt), TValues{refused + lossy});
  // ASCII reads alike in both.
  EXPECT_EQ(unpack(pack(kDialValues, utf8), ansi), kDialValues);
}

// The variant a string is packed in: 1 whenever the joined values convert to the ANSI
// code page and back unchanged (ASCII; 山田 under 932), so that a helper of an earlier
// build, which reads variant 1 only, reads it; 2 when one of them would not ("Zoë", "€").
// The salt header is drawn at random, so the string is compared where it is determined:
// the payload under it (decrypted as raw bytes, hash text included) must be the bytes an
// earlier build encrypted, written out here by hand; the header, the cipher and the
// Base64 form around the payload did not change. (The interoperability test of the
// parameter string compares whole strings with an independent packing, salt header
// taken over.)
TEST(ParamChannel, Variant1WheneverTheCodePageHoldsEveryValue) {
  const TLocalTime at = At(2026, 12, 16, 10, 15, 30);
  const struct {
    const char* Name;
    TValues Values;
    std::string Payload;  // the bytes under the encryption
    TParamTextVariant Variant;
    bool Cp932Only;
  } cases[] = {
      {"ASCII",
       {u"C:\\Temp\\X", u"ZRCLVPN", u"ws0001", u"S3cret", u"vpn01.example.jp"},
       "1c150bdfa63dd5b30106ce855ad53cd9C:\\Temp\\X ZRCLVPN ws0001 S3cret vpn01.example.jp",
       TParamTextVariant::Ansi,
       false},
      {"山田 under 932",
       {u"C:\\Users\\山田\\AppData\\Local\\Temp\\X", u"ZRCLVPN", u"ws0001", u"S3cret", u"vpn01.example.jp"},
       "535ba5e996dacb282a5d3df7cd6214f4C:\\Users\\\x8e\x52\x93\x63\\AppData\\Local\\Temp\\X ZRCLVPN ws0001 S3cret "
       "vpn01.example.jp",
       TParamTextVariant::Ansi,
       true},
      {"Zoë and €",
       {u"C:\\Users\\Zoë\\AppData\\Local\\Temp\\X", u"ZRCLVPN", u"zoë", u"pa€€word", u"vpn01.example.jp"},
       "6fa406717e3017cdd479fc164de9a766C:\\Users\\Zo\xc3\xab\\AppData\\Local\\Temp\\X ZRCLVPN zo\xc3\xab "
       "pa\xe2\x82\xac\xe2\x82\xacword vpn01.example.jp",
       TParamTextVariant::Utf8,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Cp932Only && !test::AnsiIsCp932()) {
      ADD_FAILURE() << "needs code page 932, here " << test::AnsiCodePageName();
      continue;
    }
    EXPECT_EQ(TZRCON64Util::ParamTextVariantOf(TZRCON64Util::JoinParamList(c.Values)), c.Variant);
    const std::u16string packed = Pack(c.Values, at);
    TMemoryStream stream;
    const TBytes bytes = TCrypto::DecodeBase64(packed);
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    const auto plain = TCrypto::DecryptStream(stream, TZRCON64Util::BuildTimeKey(at, TParamKeyPieces::Deployment()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain->Memory()), static_cast<size_t>(plain->Size())),
              c.Payload);
    // The helper reads it in that variant, and by itself when asked for.
    TManualClock clock(at);
    TValues values;
    EXPECT_NO_THROW(TZRCON64Util::DecryptParams(packed, values, clock, TParamKeyPieces::Deployment(), c.Variant));
    EXPECT_EQ(values, c.Values);
  }
}

TEST(ParamChannel, AcceptedInItsMinuteAndTheNextOnly) {
  struct Case {
    TLocalTime Made, Read;
    bool Accepted;
  };
  const Case cases[] = {
      {At(2026, 12, 16, 10, 15, 59), At(2026, 12, 16, 10, 15, 59), true},
      {At(2026, 12, 16, 10, 15, 59), At(2026, 12, 16, 10, 16, 0), true},  // second attempt
      {At(2026, 12, 16, 10, 15, 0), At(2026, 12, 16, 10, 16, 59), true},
      {At(2026, 12, 16, 10, 15, 59), At(2026, 12, 16, 10, 17, 0), false},  // 61 seconds, two minutes on
      {At(2026, 12, 16, 10, 16, 0), At(2026, 12, 16, 10, 15, 59), false},  // made "later" than read
      {At(2026, 12, 31, 23, 59, 30), At(2027, 1, 1, 0, 0, 10), true},      // midnight and the year
      {At(2028, 2, 28, 23, 59, 0), At(2028, 2, 29, 0, 0, 0), true},        // leap day
      {At(2026, 12, 16, 9, 15, 0), At(2026, 12, 16, 10, 15, 0), false},    // same minute, other hour
      {At(2026, 11, 16, 10, 15, 0), At(2026, 12, 16, 10, 15, 0), false},   // same minute, other month
  };
  for (const Case& c : cases) {
    const std::u16string packed = Pack(kDialValues, c.Made);
    const TUnpacked got = Unpack(packed, c.Read);
    if (c.Accepted) {
      EXPECT_EQ(got.Values, kDialValues) << Utf16ToUtf8(FormatTimestamp(c.Made)) << " read "
                                         << Utf16ToUtf8(FormatTimestamp(c.Read));
    } else {
      EXPECT_EQ(got.Error, u"下記文字列の復号化に失敗\r\n" + packed)
          << Utf16ToUtf8(FormatTimestamp(c.Made)) << " read " << Utf16ToUtf8(FormatTimestamp(c.Read));
    }
  }
}

TEST(ParamChannel, RefusesOtherKeysDamageAndWrongHashes) {
  const TLocalTime at = At(2026, 12, 16, 10, 15, 30);
  const std::u16string good = Pack(kDialValues, at);
  const TParamKeyPieces other{u"OtherPieceOne", u"OtherPieceTwo"};
  const TParamKeyPieces deployment = TParamKeyPieces::Deployment();

  // Decrypts under the right key, but the hash text does not fit the list.
  std::u16string wrongHash, shortPlain;
  ASSERT_TRUE(TZRCON64Util::Encrypt(TZRCON64Util::GetHashMD5String(u"a b c d f") + u"a b c d e",
                                    TZRCON64Util::BuildTimeKey(at, deployment), wrongHash));
  ASSERT_TRUE(TZRCON64Util::Encrypt(u"abc", TZRCON64Util::BuildTimeKey(at, deployment), shortPlain));
  // A hash text in upper case is not the hash text.
  std::u16string upper = TZRCON64Util::GetHashMD5String(u"a");
  for (char16_t& c : upper) c = c >= u'a' && c <= u'f' ? static_cast<char16_t>(c - 32) : c;
  std::u16string upperHash;
  ASSERT_TRUE(TZRCON64Util::Encrypt(upper + u"a", TZRCON64Util::BuildTimeKey(at, deployment), upperHash));

  std::u16string tampered = good;
  tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == u'A' ? u'B' : u'A';

  const std::u16string refused[] = {
      Pack(kDialValues, at, other),
      good.substr(0, good.size() - 4),
      good.substr(0, 20),
      tampered,
      u"",
      u"not base64 at all",
      wrongHash,
      shortPlain,
      upperHash,
  };
  for (const std::u16string& s : refused) {
    const TUnpacked got = Unpack(s, at);
    EXPECT_EQ(got.Error, u"下記文字列の復号化に失敗\r\n" + s) << Utf16ToUtf8(s);
  }
  // The same pieces on both sides work whatever they are.
  EXPECT_EQ(Unpack(Pack(kDialValues, at, other), at, other).Values, kDialValues);
}

TEST(ParamChannel, StringIsOneCommandLineArgument) {
  // Long enough for the text format to break its Base64 into several lines.
  const TValues values = {std::u16string(300, u'x'), u"with space", u"\r\n", u"d", u"e"};
  const std::u16string packed = Pack(values, At(2026, 12, 16, 10, 15, 30));
  EXPECT_GT(packed.size(), 400u);
  EXPECT_EQ(packed.find_first_of(u"\r\n "), std::u16string::npos);
  // The Base64 of the text format: whole groups of four.
  EXPECT_EQ(packed.size() % 4, 0u);
  EXPECT_EQ(packed.find_first_not_of(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::u16string::npos);
}

TEST(ParamChannel, TimeKeyLayout) {
  const TParamKeyPieces pieces{u"AAAAAAAAAAAAA", u"BBBBBBBBBBBBB"};
  // Day, piece 1, minute, year, piece 2, hour, month.
  EXPECT_EQ(TZRCON64Util::BuildTimeKey(At(2027, 1, 5, 7, 9, 42), pieces), u"05AAAAAAAAAAAAA092027BBBBBBBBBBBBB0701");
  EXPECT_EQ(TZRCON64Util::BuildTimeKey(At(2026, 12, 31, 23, 59, 0), pieces), u"31AAAAAAAAAAAAA592026BBBBBBBBBBBBB2312");
  EXPECT_EQ(TZRCON64Util::BuildTimeKey(At(2026, 12, 31, 23, 59, 0), TParamKeyPieces::Deployment()).size(), 38u);
}

TEST(ParamChannel, PackingQuotesWhatTheReadingWouldSplitOrDrop) {
  struct Case {
    TValues Values;
    std::u16string Joined;
  };
  const Case cases[] = {
      {{}, u""},
      {{u"a", u"b"}, u"a b"},
      {{u"a b"}, u"\"a b\""},
      {{u"say \"hi\""}, u"\"say \"\"hi\"\"\""},
      {{u"tab\t"}, u"\"tab\t\""},
      {{u"a,b"}, u"\"a,b\""},        // the mend: unquoted it would arrive as "a", "b"
      {{u"", u"x"}, u"\"\" x"},      // the mend: unquoted it would be dropped
      {{u"ＺＯＲＡ"}, u"ＺＯＲＡ"},  // characters above 255 never need quotes
      {{u"a\x7f"}, u"a\x7f"},
  };
  for (const Case& c : cases) EXPECT_EQ(TZRCON64Util::JoinParamList(c.Values), c.Joined) << Utf16ToUtf8(c.Joined);
}

TEST(ParamChannel, ReadingRulesOnHandMadeLists) {
  struct Case {
    std::u16string Joined;
    TValues Values;
  };
  const Case cases[] = {
      {u"", {}},
      {u" \t\r\n", {}},
      {u"  a   b  ", {u"a", u"b"}},  // runs of blanks: no empty items
      {u"a,b", {u"a", u"b"}},        // an unquoted item ends at a comma
      {u"a , b", {u"a", u"b"}},      // blanks around one comma
      {u"a,,b", {u"a", u"", u"b"}},  // two commas: one empty item between
      {u",a", {u"", u"a"}},          // a leading comma: an empty first item
      {u"a,", {u"a", u""}},          // a comma at the very end adds one empty item
      {u"a, ", {u"a"}},              // ... but not when anything follows it
      {u"a ,", {u"a", u""}},
      {u"\"a b\" c", {u"a b", u"c"}},
      {u"\"a \"\"b\"\"\"", {u"a \"b\""}},  // doubled quotes inside become one
      {u"\"\"", {u""}},
      {u"\"\"\"\"", {u"\""}},
      {u"\"open", {u"open"}},         // no closing quote: to the end
      {u"\"ab\"cd", {u"ab", u"cd"}},  // text right after a closing quote: a new item
      {u"ab\"cd\"", {u"ab\"cd\""}},   // a quote inside an unquoted item is kept
      {u"a\x01"
       u"b\x1f"
       u"c",
       {u"a", u"b", u"c"}},
      {std::u16string(u"a\0b c", 5), {u"a"}},  // a NUL ends the text
      {u"\"x,y\",z", {u"x,y", u"z"}},
  };
  for (const Case& c : cases) EXPECT_EQ(TZRCON64Util::SplitParamList(c.Joined), c.Values) << Utf16ToUtf8(c.Joined);
}

TEST(ParamChannel, EncryptRemovesTheLineBreaksOfTheTextFormat) {
  const std::u16string text(200, u'z');
  std::u16string encrypted, back;
  ASSERT_TRUE(TZRCON64Util::Encrypt(text, u"key", encrypted));
  EXPECT_EQ(encrypted.find_first_of(u"\r\n"), std::u16string::npos);
  EXPECT_GT(encrypted.size(), 76u);
  ASSERT_TRUE(TZRCON64Util::Decrypt(encrypted, u"key", back));
  EXPECT_EQ(back, text);
  EXPECT_FALSE(TZRCON64Util::Decrypt(encrypted.substr(0, 40), u"key", back));
}

TEST(ParamChannel, HashTextOfUtf8Bytes) {
  EXPECT_EQ(TZRCON64Util::GetHashMD5String(u""), u"d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(TZRCON64Util::GetHashMD5String(u"abc"), u"900150983cd24fb0d6963f7d28e17f72");
}

// The dial values travel as the parameter list in their order, and the helper's reading
// takes positions 1 to 5: a shorter list fails at its first missing position, with the
// values before it (the password among them) set, so that the helper can keep them out
// of its record.
TEST(ParamChannel, DialValuesByPosition) {
  const TLocalTime at = At(2026, 12, 17, 9, 30, 15);
  TManualClock clock(at);
  const TParamKeyPieces pieces = TParamKeyPieces::Deployment();
  std::u16string packed;
  {
    const TDialValues values(kDialValues[0], kDialValues[1], kDialValues[2], kDialValues[3], kDialValues[4]);
    TZRCON64Util::EncryptParams(values, packed, clock, pieces);
  }
  EXPECT_EQ(Unpack(packed, at).Values, kDialValues) << "the list reading sees the values in their order";

  struct TCase {
    TValues Sent;
    std::u16string Error;  // empty: read
  };
  const TValues six = {u"a", u"b", u"c", u"d", u"e", u"f"};
  const TCase cases[] = {
      {kDialValues, u""},
      {six, u""},
      {{u"a", u"b", u"c", u"secret"}, u"List index out of bounds (4)"},
      {{u"a"}, u"List index out of bounds (1)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Sent.size()));
    TDialValues got;
    std::u16string error;
    try {
      TZRCON64Util::DecryptParams(Pack(c.Sent, at), got, clock, pieces);
    } catch (const EStringListError& e) {
      error = e.Message();
    }
    EXPECT_EQ(error, c.Error);
    const auto fields = got.InOrder();
    for (size_t i = 0; i < fields.size(); ++i)
      EXPECT_EQ(*fields[i], i < c.Sent.size() ? c.Sent[i] : u"") << "position " << i + 1;
  }
}
