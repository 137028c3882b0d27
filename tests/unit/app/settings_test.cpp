// The encrypted settings file: DecodeSettingValue on hostile values, ReadSetting over
// real Setting.ini files, the report of a failed check and the exclusive-use check.
#include <gtest/gtest.h>

#include <memory>

#include "crypto/hash_text.h"
#include "unit/app/app_fixture.h"
#include "unit/test_process.h"

using namespace zrkq;
using test::DecryptBody;
using test::ParseLog;

namespace {

// A stored value made as the writer of Setting.ini makes it, from any plain text.
std::u16string Encrypt(const std::u16string& plain, const std::u16string& key = config::kSettingsKey) {
  std::u16string stored;
  EXPECT_TRUE(TCrypto::GetEncryptedString(plain, key, stored));
  return stored;
}
std::u16string Stored(const std::u16string& payload) { return Encrypt(HashTextOf(payload) + payload); }

// A stored value as one INI line: the line breaks of the text format taken out.
std::u16string OneLine(std::u16string text) {
  std::erase(text, u'\r');
  std::erase(text, u'\n');
  return text;
}

std::u16string Upper(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return s;
}

struct TSettingsTest : test::TFormFixture {
  TSettingsTest() { form.FIniFile = u"Setting.ini"; }
  // Writes Setting.ini from lines (CR LF ends, ASCII).
  void WriteIni(const std::vector<std::u16string>& lines) {
    std::string bytes;
    for (const auto& line : lines) bytes += Utf16ToUtf8(line) + "\r\n";
    test::WriteBytes(form.SettingsFilePath(), bytes);
  }
};

}  // namespace

TEST(DecodeSettingValue, CheckedValues) {
  struct {
    const char* Name;
    std::u16string Payload;
  } cases[] = {{"ascii", u"ZRCLVPN"},
               {"empty payload", u""},
               {"japanese", u"ＺＯＲＡ３クラウド接続"},
               {"long", std::u16string(3000, u'x')},
               {"looks like a hash", HashTextOf(u"x")}};
  for (const auto& c : cases) {
    std::u16string value = u"stale";
    EXPECT_EQ(DecodeSettingValue(Stored(c.Payload), config::kSettingsKey, value), 0) << c.Name;
    EXPECT_EQ(value, c.Payload) << c.Name;
  }
}

// A failed check gives result 1 and passes on what the decryption left: nothing when it
// failed, the whole decrypted text when only the hash did not match.
TEST(DecodeSettingValue, FailedChecks) {
  const std::u16string payload = u"ZRCLVPN";
  const std::u16string upperHash = Upper(HashTextOf(payload)) + payload;
  const std::u16string otherHash = HashTextOf(u"other") + payload;
  const std::u16string thirtyTwo(32, u'a');
  struct {
    const char* Name;
    std::u16string Stored;
    std::u16string Value;
  } cases[] = {
      {"empty stored text", u"", u""},
      {"not Base64", u"!!!@@@###", u""},
      {"Base64 of too few bytes", u"QUJD", u""},
      {"hash text in upper case", Encrypt(upperHash), upperHash},
      {"hash of another payload", Encrypt(otherHash), otherHash},
      {"32 characters", Encrypt(thirtyTwo), thirtyTwo},
      {"shorter than a hash", Encrypt(u"short"), u"short"},
      {"nothing at all", Encrypt(u""), u""},
  };
  for (const auto& c : cases) {
    std::u16string value = u"stale";
    EXPECT_EQ(DecodeSettingValue(c.Stored, config::kSettingsKey, value), 1) << c.Name;
    EXPECT_EQ(value, c.Value) << c.Name;
  }
  // Another key: the decryption fails (or, without check data, once in 256 times gives
  // meaningless text); either way the check fails and the payload does not come out.
  for (int i = 0; i < 8; ++i) {
    std::u16string value;
    EXPECT_EQ(DecodeSettingValue(Encrypt(HashTextOf(payload) + payload, u"another key"), config::kSettingsKey, value),
              1);
    EXPECT_NE(value, payload);
  }
}

TEST_F(TSettingsTest, ReadsTheSectionOfEachProductLine) {
  WriteIni({u"[Info]", u"AoCode=" + OneLine(Stored(u"AO-0001")), u"connectiontimeout = " + OneLine(Stored(u"30")), u"",
            u"[ZORA]", u"VpnName=" + OneLine(Stored(u"ZRCLVPN")), u"[kq]", u"VPNNAME=" + OneLine(Stored(u"KQCLVPN"))});
  std::u16string value;
  EXPECT_EQ(form.ReadSetting(u"Info", u"AoCode", value), 0);
  EXPECT_EQ(value, u"AO-0001");
  EXPECT_EQ(form.ReadSetting(u"Info", u"ConnectionTimeOut", value), 0);
  EXPECT_EQ(value, u"30");
  EXPECT_EQ(form.ReadSetting(u"ZORA", u"VpnName", value), 0);
  EXPECT_EQ(value, u"ZRCLVPN");
  EXPECT_EQ(form.ReadSetting(u"KQ", u"VpnName", value), 0);
  EXPECT_EQ(value, u"KQCLVPN");

  // Missing key, section and file read as the empty text, whose check fails.
  EXPECT_EQ(form.ReadSetting(u"ZORA", u"CDProductSys", value), 1);
  EXPECT_EQ(value, u"");
  EXPECT_EQ(form.ReadSetting(u"Other", u"AoCode", value), 1);
  form.FIniFile = u"Missing.ini";
  EXPECT_EQ(form.ReadSetting(u"Info", u"AoCode", value), 1);
  EXPECT_EQ(value, u"");
}

// Each read opens the file anew: a changed file is seen by the next read.
TEST_F(TSettingsTest, NothingIsCachedBetweenReads) {
  WriteIni({u"[Info]", u"AoCode=" + OneLine(Stored(u"first"))});
  std::u16string value;
  form.ReadSetting(u"Info", u"AoCode", value);
  EXPECT_EQ(value, u"first");
  WriteIni({u"[Info]", u"AoCode=" + OneLine(Stored(u"second, a longer value"))});
  form.ReadSetting(u"Info", u"AoCode", value);
  EXPECT_EQ(value, u"second, a longer value");
}

// A value whose hash does not match is passed on as stored files may rely on, and the
// run's report names the section and key but never the value.
TEST_F(TSettingsTest, FailedCheckIsReportedWithoutTheValue) {
  const std::u16string secretish = u"P@ss-in-a-setting";
  const std::u16string plain = Upper(HashTextOf(secretish)) + secretish;
  WriteIni({u"[ZORA]", u"CpnyCode=" + OneLine(Encrypt(plain))});
  std::u16string value;
  ASSERT_EQ(form.ReadSetting(u"ZORA", u"CpnyCode", value), 1);
  EXPECT_EQ(value, plain);

  form.LogSettingCheckFailure(u"ZORA", u"CpnyCode");
  const std::string log = Log();
  const auto entries = ParseLog(log);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].StartTag, "ErrorMsgST/");
  const std::u16string message = DecryptBody(entries[0].Body);
  EXPECT_EQ(message,
            u"【TFMZRKQMonitoringMain.ReadSetting】設定値の検証に失敗しました  Section = ZORA, Key = CpnyCode");
  EXPECT_EQ(log.find("P@ss"), std::string::npos);
}

// The check is made on program folder + FIniFile with the form's clock.
TEST_F(TSettingsTest, ExclusiveUseCheck) {
  WriteIni({u"[Info]"});
  EXPECT_NO_THROW(form.CreateSettingsIniFile());
  const std::u16string marker = InFolder(u"holding");
  test::TChildProcess holder(test::TestProgramPath(u"zrkq_test_holdfile"),
                             {form.SettingsFilePath(), u"none", marker, u"60000"});
  ASSERT_TRUE(test::WaitForFile(marker, 20000));
  auto e = test::Catch<EssIniError>([&] { form.CreateSettingsIniFile(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->ErrorCode, 9000);
  EXPECT_EQ(e->Message(), u"他のプロセスで利用されています");
  EXPECT_EQ(clock.SleptMs, 31u * 200u);
}
