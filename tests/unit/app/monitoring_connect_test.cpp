// The VPN reconnection of the progress form: the one-time password (decrypted again with
// the key rebuilt from the clock), the connection check, and ConnectVPN against the
// cloud service stand-in with RAS in-process (host and win64) or, under wine64, the
// rasapi32 double with the real ZRCON64.exe of the stage. The application log is read
// back and decrypted.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "crypto/hash_text.h"
#include "platform/text.h"
#include "tools/admin.h"
#include "unit/app/app_fixture.h"
#include "unit/vpn/dial_test_support.h"
#include "unit/vpn/fake_ras.h"
#include "unit/vpn/test_env.h"
#include "unit/webservice/cloud_stand_in.h"
#include "unit/webservice/silent_listener.h"
#include "vpn/ras_connection.h"
#include "vpn/working_folder.h"
#include "zrkq_config.h"

#ifdef _WIN32
#include "doubles/ras_double_core.h"
#endif

namespace zrkq {
namespace {

std::string U8(std::u16string_view s) { return Utf16ToUtf8(s); }

const std::u16string kConnect = u"【TFMZRKQMonitoringMain.ConnectVPN】";
const std::u16string kTextXml = kConnect + u"XMLファイル存在チェックエラー";
const std::u16string kTextState = kConnect + u"VPN接続状態確認エラー  ReturnCode = ";
const std::u16string kTextHangUp = kConnect + u"VPN切断エラー  ReturnCode = ";
const std::u16string kTextOneTime = kConnect + u"ワンタイムパスワード取得エラー  ReturnCode = ";
const std::u16string kTextLogin = kConnect + u"認証チケット発行エラー  ReturnCode = ";
const std::u16string kTextInfo = kConnect + u"VPN接続情報取得エラー  ReturnCode = ";
const std::u16string kTextLogout = kConnect + u"VPN接続情報破棄エラー  ReturnCode = ";
const std::u16string kTextDial = kConnect + u"VPN接続エラー  ReturnCode = ";
const std::u16string kTextAbort = kConnect + u"異常終了 E.Message=";
const std::u16string kTextCheck = u"【TFMZRKQMonitoringMain.IsConnected】異常終了 E.Message=";

// The one-time key as the service rebuilds it: day, piece 1, minute, year, piece 2,
// hour, month.
std::u16string OneTimeKey(const TLocalTime& t, std::u16string_view key1 = config::kOneTimeKey1,
                          std::u16string_view key2 = config::kOneTimeKey2) {
  char digits[32];
  // Worked example at the fixture's start time 2024/03/05 07:08:09: the fields go in as day,
  // minute, year, hour and month, so digits holds "05|08|2024|07|03". With in-range fields that is
  // 16 characters, well inside the 32-byte buffer.
  std::snprintf(digits, sizeof digits, "%02d|%02d|%04d|%02d|%02d", t.Day, t.Minute, t.Year, t.Hour, t.Month);
  const std::string d(digits);
  // The '|' separators fix the offsets: day 0-1, minute 3-4, year 6-9, hour 11-12, month 14-15.
  // The example above gives "05" + key1 + "08" + "2024" + key2 + "07" + "03", the key checked at
  // 770.
  return AsciiToUtf16(d.substr(0, 2)) + std::u16string(key1) + AsciiToUtf16(d.substr(3, 2)) +
         AsciiToUtf16(d.substr(6, 4)) + std::u16string(key2) + AsciiToUtf16(d.substr(11, 2)) +
         AsciiToUtf16(d.substr(14, 2));
}

// Returns a marker text on failure rather than an empty string, so a failed decryption never
// equals an expected empty text and the assertion shows what went wrong.
std::u16string Decrypt(const std::u16string& password, const std::u16string& key) {
  std::u16string plain;
  if (!TCrypto::GetDecryptedString(password, key, plain)) return u"<undecryptable>";
  return plain;
}

// ---------------------------------------------------------------- one-time password

using OneTimePassword = test::TFormFixture;

TEST_F(OneTimePassword, DecryptsUnderTheKeyOfTheMinuteToHashTextAndPayload) {
  // MD5 of "A0001VPNZR3" from an independent implementation.
  const std::u16string expected = u"d5b7ee9a6e2af0c7f48548bdf98426b4A0001VPNZR3";
  std::u16string password = u"stale";
  // 0 is the success code; "stale" was put in first to prove the output is overwritten.
  ASSERT_EQ(form.GetOneTimePassword(u"A0001VPNZR3", config::kOneTimeKey1, config::kOneTimeKey2, password), 0);
  EXPECT_EQ(password.find_first_of(u"\r\n"), std::u16string::npos) << "one line";
  const std::u16string key = OneTimeKey(clock.Now());
  // 38 is the twelve digits of the time parts plus the lengths of both configured key pieces.
  ASSERT_EQ(key.size(), 38u);
  EXPECT_EQ(key, u"05" + std::u16string(config::kOneTimeKey1) + u"082024" + config::kOneTimeKey2 + u"0703");
  EXPECT_EQ(Decrypt(password, key), expected);

  // Later in the same minute: another password (the cipher is salted) under the same key.
  clock.Set({2024, 3, 5, 7, 8, 59, 999});
  std::u16string again;
  ASSERT_EQ(form.GetOneTimePassword(u"A0001VPNZR3", config::kOneTimeKey1, config::kOneTimeKey2, again), 0);
  EXPECT_NE(again, password);
  EXPECT_EQ(Decrypt(again, key), expected);
  // The log folder is never created on this path, so the log file does not exist.
  EXPECT_FALSE(FileExists(form.GetLogFilePath())) << "nothing is logged on success";
}

// A clock that moves on a minute at every reading: the key must come from one reading.
class TSteppingClock : public TManualClock {
 public:
  using TManualClock::TManualClock;
  // Hands out the current time and then moves on a minute. A form that read the clock twice for
  // one password would mix two minutes, and the decryption at 804 under the first reading's key
  // would fail.
  TLocalTime Now() override {
    const TLocalTime t = TManualClock::Now();
    Set(AddMinutes(t, 1));
    return t;
  }
};

TEST_F(OneTimePassword, MidnightAtTheYearsEndChangesEveryTimePartOfTheKey) {
  // The last millisecond of the year and the first of the next: day, minute, year, hour and month
  // all differ, so a key built partly from each reading cannot pass.
  const TLocalTime before{2024, 12, 31, 23, 59, 59, 999};
  const TLocalTime after{2025, 1, 1, 0, 0, 0, 0};
  const std::u16string keyBefore = OneTimeKey(before), keyAfter = OneTimeKey(after);
  EXPECT_EQ(keyBefore, u"31" + std::u16string(config::kOneTimeKey1) + u"592024" + config::kOneTimeKey2 + u"2312");
  EXPECT_EQ(keyAfter, u"01" + std::u16string(config::kOneTimeKey1) + u"002025" + config::kOneTimeKey2 + u"0001");

  TSteppingClock stepping{before};
  // A second form over the same view and folder, but driven by the stepping clock.
  TFMZRKQMonitoringMain steppingForm{view, folder.Path(), stepping};
  std::u16string atBefore;
  // The custom pieces K1 and K2 keep the expected key independent of the configured pieces.
  ASSERT_EQ(steppingForm.GetOneTimePassword(u"payload", u"K1", u"K2", atBefore), 0);
  EXPECT_EQ(Decrypt(atBefore, OneTimeKey(before, u"K1", u"K2")), HashTextOf(u"payload") + u"payload");

  // The fixture's own form, with a manual clock set directly to the new year.
  clock.Set(after);
  std::u16string atAfter;
  ASSERT_EQ(form.GetOneTimePassword(u"payload", u"K1", u"K2", atAfter), 0);
  EXPECT_EQ(Decrypt(atAfter, OneTimeKey(after, u"K1", u"K2")), HashTextOf(u"payload") + u"payload");
}

TEST_F(OneTimePassword, FailedEncryptionGivesOneAndAnEmptyPassword) {
  // Only the one-time key fails, so that the log entries still encrypt.
  std::u16string seenKey;
  // Only the one-time key fails. The log key still encrypts through the real cipher, so any entry
  // the failure writes stays readable.
  form.SetEncryptText([&](const std::u16string& text, const std::u16string& key, std::u16string& out) {
    if (key == config::kLogKey) return TCrypto::GetEncryptedString(text, key, out);
    seenKey = key;
    return false;
  });
  std::u16string password = u"stale";
  // 1 is the failure code, and the output is emptied rather than left as "stale".
  EXPECT_EQ(form.GetOneTimePassword(u"A0001VPNZR3", config::kOneTimeKey1, config::kOneTimeKey2, password), 1);
  EXPECT_EQ(password, u"");
  // The manual clock has not moved, so this rebuilt key is exactly the one the form handed to the
  // encryption.
  EXPECT_EQ(seenKey, OneTimeKey(clock.Now()));
}

// Expected values are lower-case hexadecimal MD5 of the UTF-8 bytes, so the katakana case checks
// the conversion as well as the digest.
TEST_F(OneTimePassword, HashTextIsMd5OfTheUtf8Bytes) {
  const struct {
    std::u16string Text;
    std::u16string Hash;
  } cases[] = {
      {u"", u"d41d8cd98f00b204e9800998ecf8427e"},
      {u"hello", u"5d41402abc4b2a76b9719d911017c592"},
      {u"ワンタイム", u"d2365806f37a448e5e5d95bc1df88397"},
  };
  for (const auto& c : cases) {
    std::u16string hash = u"stale";
    EXPECT_TRUE(form.GetHashMD5Str(c.Text, hash));
    EXPECT_EQ(hash, c.Hash) << U8(c.Text);
  }
}

// ---------------------------------------------------------------- application log

struct TEntry {
  std::string Kind;  // "error", "info", "exception"
  std::u16string Text;
  bool operator==(const TEntry&) const = default;
};
// gtest finds this by argument-dependent lookup and uses it in failure messages for TEntry and
// vectors of it.
void PrintTo(const TEntry& e, std::ostream* os) { *os << e.Kind << " '" << U8(e.Text) << "'"; }

TEntry AsError(const std::u16string& text) { return {"error", text}; }
TEntry AsInfo(const std::u16string& text) { return {"info", text}; }
TEntry AsException(const std::u16string& text) { return {"exception", text}; }

// Maps each start tag to a kind and decrypts the body. An unknown tag becomes "tag " plus the tag,
// so a comparison fails and shows it.
std::vector<TEntry> ReadEntries(const std::string& log) {
  std::vector<TEntry> out;
  for (const test::TLogEntry& e : test::ParseLog(log)) {
    const std::string kind = e.StartTag == "ErrorMsgST/"    ? "error"
                             : e.StartTag == "InfoMsgST/"   ? "info"
                             : e.StartTag == "ExceptMsgST/" ? "exception"
                                                            : "tag " + e.StartTag;
    out.push_back({kind, test::DecryptBody(e.Body)});
  }
  return out;
}

// ---------------------------------------------------------------- IsConnected

class IsConnectedTest : public test::TFormFixture {
 protected:
  // The form is built with the fixture's members, so the fake RAS can only be wired into its dial
  // context afterwards.
  void SetUp() override { form.DialContext.Ras = &Ras; }
  test::TFakeRas Ras;
};

TEST_F(IsConnectedTest, FindsTheEntryRegardlessOfCaseAndPassesRasErrorsOn) {
  // -1 means no connection under that entry name.
  EXPECT_EQ(form.IsConnected(u"ZRCLVPN"), -1) << "no connection at all";
  Ras.AddConnection(u"KQCLVPN");
  Ras.AddConnection(u"zrClVpn");
  // The entry is matched regardless of letter case: "zrClVpn" counts for "ZRCLVPN".
  EXPECT_EQ(form.IsConnected(u"ZRCLVPN"), 0);
  // The whole name must match; "ZRCLVPN" is not taken as a prefix of "ZRCLVPN2".
  EXPECT_EQ(form.IsConnected(u"ZRCLVPN2"), -1);
  Ras.State.EnumResult = 610;
  // An enumeration error number is passed back as it is and logs nothing.
  EXPECT_EQ(form.IsConnected(u"ZRCLVPN"), 610);
  EXPECT_TRUE(ReadEntries(Log()).empty());

  Ras.State.EnumResult = 0;
  Ras.Unavailable.insert("RasEnumConnectionsW");
  // A RAS function that cannot be called gives 9999 plus an exception entry carrying the RAS
  // failure message.
  EXPECT_EQ(form.IsConnected(u"ZRCLVPN"), 9999);
  EXPECT_EQ(ReadEntries(Log()), std::vector<TEntry>{AsException(kTextCheck + kRasApiFailedMessage)});
}

// ---------------------------------------------------------------- ConnectVPN

const std::u16string kVpnPassword = u"S3cret-VPN-pw";
const std::string kVpnInfoOk = R"({"IsSuccess":true,"UserName":"zr-ws0001","Password":"S3cret-VPN-pw",)"
                               R"("VpnServerFqdn":"vpn01.example.jp"})";
// In the tables an error result becomes ReturnCode 2 plus its message, and an information result
// becomes ReturnCode 3 as an info entry. A result without IsSuccess gives 1.
const std::string kErrorResult = R"({"IsSuccess":false,"IsError":true,"ErrorMessage":"端末が登録されていません"})";
const std::string kInfoResult = R"({"IsSuccess":false,"InfoMessage":"メンテナンス中です"})";

// A form set up for a run of the ZORA3 line: Settings_Client.xml (written by zrkqadmin)
// pointing at a session of the stand-in, and the line's encrypted phonebook beside the
// program.
class ConnectVpnBase : public test::TFormFixture {
 public:
  void SetUp() override {
    ZRKQ_REQUIRE_CLOUD_STAND_IN();
    FCloud.emplace();
    std::u16string base = Cloud().Endpoint();
    // client-settings takes the base address, so the service file name is cut off the endpoint.
    base.resize(base.size() - std::u16string_view(u"ZoraQvConnectWebService.asmx").size());
    // Collects the tool's error output for the assertion message, drops its normal output and
    // gives it no input.
    struct TIO : admin::TAdminIO {
      std::string Err;
      void WriteOut(std::string_view) override {}
      void WriteErr(std::string_view b) override { Err += b; }
      std::string ReadAllInput() override { return {}; }
    } io;
    // Settings_Client.xml is written by the admin tool's own client-settings command, not by hand.
    ASSERT_EQ(admin::RunAdmin({u"client-settings", u"--url", base, u"--out", InFolder(u"Settings_Client.xml")}, io), 0)
        << io.Err;
    form.IsZora = true;
    form.FNM_ENTRY_VPN = u"ZRCLVPN";
    // The product code joins the argument of ConnectVPN in the hashed payload: "A0001" gives
    // "A0001VPNZR3" (checked at 993).
    form.FCD_PRODUCT_SYS = u"ZR3";
    form.FONETIME_KEY1 = config::kOneTimeKey1;
    form.FONETIME_KEY2 = config::kOneTimeKey2;
  }

  test::TCloudStandIn& Cloud() { return *FCloud; }
  void Returns(const std::string& op, const std::string& result) {
    // The result text is embedded as a JSON string, so quotes and non-ASCII characters in it
    // survive the script.
    Cloud().Script("{\"" + op + "\": {\"result\": " + test::JsonString(result) + "}}");
  }
  // The operations the stand-in was called with, in order.
  std::vector<std::string> Operations() {
    std::vector<std::string> out;
    for (size_t i = 0; i < Cloud().RequestCount(); ++i) {
      // "\"" + namespace + operation + "\""
      const std::string action = Cloud().Request(static_cast<int>(i)).Header("SOAPAction").value_or("");
      const size_t head = Cloud().Namespace().size() + 1;
      // Example: with a namespace of 20 characters, the action "\"" + namespace + "Login\"" is 27
      // long, head is 21 and substr(21, 5) gives "Login". Actions no longer than head are kept
      // whole.
      out.push_back(action.size() > head ? action.substr(head, action.size() - head - 1) : action);
    }
    return out;
  }
  // The one-time password of the login request; empty when there was none.
  std::u16string SentOneTimePassword() {
    // Request 0 is the login, the only request that carries a one-time password.
    if (Cloud().RequestCount() == 0) return {};
    const std::string body = Cloud().Request(0).Body;
    const size_t start = body.find("<onetimePassword>"), end = body.find("</onetimePassword>");
    if (start == std::string::npos || end == std::string::npos) return {};
    // 17 is the length of "<onetimePassword>".
    return Utf8ToUtf16(body.substr(start + 17, end - start - 17));
  }
  // The entries of the log; none of them may hold a secret.
  std::vector<TEntry> Entries() {
    std::vector<TEntry> entries = ReadEntries(Log());
    const std::u16string otp = SentOneTimePassword();
    for (const TEntry& e : entries) {
      EXPECT_EQ(e.Text.find(kVpnPassword), std::u16string::npos) << "the VPN password was logged";
      if (!otp.empty()) {
        EXPECT_EQ(e.Text.find(otp), std::u16string::npos) << "the one-time password was logged";
      }
      // The manual clock gives the minute of the run unless the test has moved it since.
      EXPECT_EQ(e.Text.find(OneTimeKey(clock.Now())), std::u16string::npos) << "the one-time key was logged";
    }
    return entries;
  }

  std::optional<test::TCloudStandIn> FCloud;
};

// RAS in-process, the direct dial (Windows 7), the stage's kind of phonebook.
class ConnectVpn : public ConnectVpnBase {
 public:  // the case tables prepare through a reference to the fixture
  void SetUp() override {
    ConnectVpnBase::SetUp();
    // The base may have skipped or failed, and then there is no session or settings to build on.
    if (IsSkipped() || HasFatalFailure()) return;
    form.DialContext.Ras = &Ras;
    // Version 6.1 on a 32-bit system takes the direct dial in-process and the phonebook under
    // CON7.
    form.DialContext.Version = {6, 1};
    form.DialContext.Is64bitOS = false;
    ForceDirectories(InFolder(u"CON7"));
    test::WriteFileBytes(InFolder(u"CON7") + kPathDelim + u"ZRCON7", test::EncryptPhonebook(test::kPhonebookTemplate));
  }
  // A fresh start for the next case of a table: new session, files, RAS and log.
  void Reset() {
    // Reset runs again for each case of a table, so files a previous case removed or replaced
    // (log, settings, phonebook, working folder contents) come back through SetUp.
    std::filesystem::remove_all(std::filesystem::path(form.GetLogFolderPath()));
    Ras = test::TPhonebookReadingRas();
    // nullptr puts back the form's default encryption after a case replaced it.
    form.SetEncryptText(nullptr);
    clock.SleptMs = 0;
    SetUp();
  }
  test::TPhonebookReadingRas Ras;
};

TEST_F(ConnectVpn, LogsInFetchesLogsOutAndDialsWithTheServicesAccount) {
  Returns("GetVpnConnectionInfo", kVpnInfoOk);
  EXPECT_TRUE(form.ConnectVPN(u"A0001"));

  EXPECT_EQ(Operations(), (std::vector<std::string>{"Login", "GetVpnConnectionInfo", "Logout"}));
  const std::u16string otp = SentOneTimePassword();
  // The sent password decrypts under the key of the run's minute to the MD5 text plus the payload.
  EXPECT_EQ(Decrypt(otp, OneTimeKey(clock.Now())), u"d5b7ee9a6e2af0c7f48548bdf98426b4A0001VPNZR3");

  // No connection existed, so there is nothing to hang up.
  EXPECT_EQ(Ras.Count("RasHangUpW"), 0u);
  ASSERT_EQ(Ras.Count("RasDialW"), 1u);
  EXPECT_EQ(std::u16string(Ras.LastParams.szEntryName), u"ZRCLVPN");
  EXPECT_EQ(std::u16string(Ras.LastParams.szUserName), u"zr-ws0001");
  EXPECT_EQ(std::u16string(Ras.LastParams.szPassword), kVpnPassword);
  EXPECT_EQ(std::u16string(Ras.LastParams.szPhoneNumber), u"vpn01.example.jp");
  ASSERT_TRUE(Ras.PhonebookBytes);
  // The fake RAS keeps the phonebook bytes it was given to dial with; they are the decrypted
  // phonebook of the ZORA3 line.
  EXPECT_EQ(Ras.PhonebookBytes->substr(0, 11), "[ZRCLVPN]\r\n") << "the ZORA3 line's phonebook";
  // The connection stays up for the route repair.
  ASSERT_EQ(Ras.State.Connections.size(), 1u);
  EXPECT_EQ(Ras.State.Connections[0].Entry, "ZRCLVPN");
  EXPECT_TRUE(Entries().empty());
}

TEST_F(ConnectVpn, ConnectionUnderAnotherLetterCaseIsHungUpAndDialledAnew) {
  Returns("GetVpnConnectionInfo", kVpnInfoOk);
  Ras.AddConnection(u"KQCLVPN");
  // Its handle is kept to check that exactly this connection is the one hung up.
  const uint64_t old = Ras.AddConnection(u"zrclvpn");
  EXPECT_TRUE(form.ConnectVPN(u"A0001"));
  const auto hangUps = Ras.Of("RasHangUpW");
  ASSERT_EQ(hangUps.size(), 1u);
  EXPECT_EQ(hangUps[0].Handle, old);
  ASSERT_EQ(Ras.State.Connections.size(), 2u);
  EXPECT_EQ(Ras.State.Connections[0].Entry, "KQCLVPN") << "the other line's connection is left alone";
  EXPECT_EQ(Ras.State.Connections[1].Entry, "ZRCLVPN");
  EXPECT_NE(Ras.State.Connections[1].Handle, old);
  EXPECT_EQ(Operations().size(), 3u);
  EXPECT_TRUE(Entries().empty());
}

// Failures before the login: no request reaches the service and nothing is dialled.
TEST_F(ConnectVpn, FailuresBeforeTheLoginStopTheSequence) {
  const struct {
    const char* Name;
    std::function<void(ConnectVpn&)> Prepare;
    std::vector<TEntry> Expected;
    TRunOutcome Outcome;  // the step the sequence stopped at
    // The milliseconds the form waited through its clock; only the hang-up that never completes
    // waits.
    uint64_t SleptMs = 0;
    // True where the sequence must stop before any RAS call at all.
    bool RasUntouched = false;
  } cases[] = {
      {"no Settings_Client.xml",
       [](ConnectVpn& t) {
         std::filesystem::remove(std::filesystem::path(t.InFolder(u"Settings_Client.xml")));
         // A connection that would need hanging up, to show that the missing settings file stops
         // the run before RAS is asked.
         t.Ras.AddConnection(u"ZRCLVPN");
       },
       {AsError(kTextXml)},
       TRunOutcome::ClientSettingsMissing,
       0,
       true},
      {"hang-up leaves the connection alive",
       [](ConnectVpn& t) {
         t.Ras.AddConnection(u"ZRCLVPN");
         // The connection never goes away, so the hang-up gives -2 after 5000 ms of waiting.
         t.Ras.State.GoneAfterChecks = -1;
       },
       {AsError(kTextHangUp + u"-2")},
       TRunOutcome::HangUpFailed,
       5000},
      {"hang-up answers 9999",
       [](ConnectVpn& t) {
         t.Ras.AddConnection(u"ZRCLVPN");
         // The hang-up function cannot be called: the abort text with the RAS failure message,
         // logged as an error entry.
         t.Ras.Unavailable.insert("RasHangUpW");
       },
       {AsError(kTextAbort + kRasApiFailedMessage)},
       TRunOutcome::HangUpFailed},
      {"enumeration refused",
       [](ConnectVpn& t) { t.Ras.State.EnumResult = 610; },
       {AsError(kTextState + u"610")},
       TRunOutcome::ConnectionStateUnusable},
      {"RAS unusable",
       [](ConnectVpn& t) { t.Ras.Unavailable.insert("RasEnumConnectionsW"); },
       {AsException(kTextCheck + kRasApiFailedMessage), AsError(kTextState + u"9999")},
       TRunOutcome::ConnectionStateUnusable},
      {"one-time password not encrypted",
       [](ConnectVpn& t) {
         t.form.SetEncryptText([](const std::u16string& text, const std::u16string& key, std::u16string& out) {
           // Only the log key encrypts, so the one-time password fails with ReturnCode 1 while the
           // entries stay readable.
           return key == config::kLogKey && TCrypto::GetEncryptedString(text, key, out);
         });
       },
       {AsError(kTextOneTime + u"1")},
       TRunOutcome::OneTimePasswordFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Reset first, so every case, the first included, begins from a fresh session, RAS, log and
    // clock.
    Reset();
    c.Prepare(*this);
    EXPECT_FALSE(form.ConnectVPN(u"A0001"));
    EXPECT_EQ(Entries(), c.Expected);
    EXPECT_EQ(form.Outcome, c.Outcome);
    EXPECT_EQ(Cloud().RequestCount(), 0u);
    EXPECT_EQ(Ras.Count("RasDialW"), 0u);
    if (c.RasUntouched) {
      EXPECT_TRUE(Ras.Calls.empty());
    }
    EXPECT_EQ(clock.SleptMs, c.SleptMs) << "hang-up waits go through the form's clock";
  }
}

// The service answers; every failure after the login is followed by the logout.
TEST_F(ConnectVpn, ServiceFailuresAreLoggedAndTheLoginIsAlwaysEnded) {
  const struct {
    const char* Name;
    std::string Login, VpnInfo, Logout;
    std::vector<std::string> Operations;
    std::vector<TEntry> Expected;
    TRunOutcome Outcome;
  } cases[] = {
      {"login without IsSuccess",
       "{}",
       kVpnInfoOk,
       "{}",
       {"Login"},
       {AsError(kTextLogin + u"1")},
       TRunOutcome::LoginRefused},
      {"login error",
       kErrorResult,
       kVpnInfoOk,
       "{}",
       {"Login"},
       {AsError(kTextLogin + u"2, Message = 端末が登録されていません")},
       TRunOutcome::LoginRefused},
      {"login information",
       kInfoResult,
       kVpnInfoOk,
       "{}",
       {"Login"},
       {AsInfo(kTextLogin + u"3, Message = メンテナンス中です")},
       TRunOutcome::LoginRefused},
      {"VPN information error",
       "",
       kErrorResult,
       "",
       {"Login", "GetVpnConnectionInfo", "Logout"},
       {AsError(kTextInfo + u"2, Message = 端末が登録されていません")},
       TRunOutcome::VpnInfoFailed},
      {"VPN information without the server, logout information",
       "",
       R"({"IsSuccess":true,"UserName":"u","Password":"S3cret-VPN-pw"})",
       kInfoResult,
       {"Login", "GetVpnConnectionInfo", "Logout"},
       {AsError(kTextInfo + u"1"), AsInfo(kTextLogout + u"3, Message = メンテナンス中です")},
       TRunOutcome::VpnInfoFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Reset();
    if (!c.Login.empty()) Returns("Login", c.Login);
    Returns("GetVpnConnectionInfo", c.VpnInfo);
    if (!c.Logout.empty()) Returns("Logout", c.Logout);
    // A refused login ends the sequence without a Logout; once the login has gone through, the
    // Logout always follows.
    EXPECT_FALSE(form.ConnectVPN(u"A0001"));
    EXPECT_EQ(Operations(), c.Operations);
    EXPECT_EQ(Entries(), c.Expected);
    EXPECT_EQ(form.Outcome, c.Outcome);
    EXPECT_EQ(Ras.Count("RasDialW"), 0u);
  }
}

TEST_F(ConnectVpn, FailedLogoutIsLoggedAndTheDialDecides) {
  Returns("GetVpnConnectionInfo", kVpnInfoOk);
  // The logout fails as a fault, yet the VPN information is already in hand and the dial still
  // goes ahead.
  Cloud().Script(R"({"Logout": {"fault": "logout refused"}})");
  EXPECT_TRUE(form.ConnectVPN(u"A0001"));
  EXPECT_EQ(Ras.Count("RasDialW"), 1u);
  const std::vector<TEntry> entries = Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Kind, "exception");
  EXPECT_TRUE(entries[0].Text.ends_with(u"logout refused")) << U8(entries[0].Text);
  // The fault's exception entry comes first, then ConnectVPN's logout error with ReturnCode 1.
  EXPECT_EQ(entries[1], AsError(kTextLogout + u"1"));
}

// A service that accepts the connection and never answers ends the run at the login,
// within the transport's time-out, and the log says why.
TEST_F(ConnectVpn, ServiceThatNeverAnswersEndsTheRunAtTheLoginWithTheTimeout) {
  // Accepts connections and never answers, so only the transport's time-outs end the login.
  test::TSilentListener silent;
  struct TIO : admin::TAdminIO {
    void WriteOut(std::string_view) override {}
    void WriteErr(std::string_view) override {}
    std::string ReadAllInput() override { return {}; }
  } io;
  ASSERT_EQ(admin::RunAdmin(
                {u"client-settings", u"--url", silent.BaseAddress(), u"--out", InFolder(u"Settings_Client.xml")}, io),
            0);
  // All four time-outs are 1000 ms, so the run ends long before the 20-second bound below.
  form.HttpTransport = MakeHttpTransport(THttpTimeouts{1000, 1000, 1000, 1000});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(form.ConnectVPN(u"A0001"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));  // it returns at all
  EXPECT_EQ(form.Outcome, TRunOutcome::LoginRefused);
  EXPECT_EQ(Ras.Count("RasDialW"), 0u);
  const std::vector<TEntry> entries = Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Kind, "exception");
  EXPECT_TRUE(entries[0].Text.starts_with(u"【TFMZRKQMonitoringMain.CallAuthLoginOnWebService】異常終了 E.Message="))
      << U8(entries[0].Text);
  EXPECT_NE(entries[0].Text.find(u"time-out of 1000 ms ran out"), std::u16string::npos) << U8(entries[0].Text);
  // The transport exception counts as a login without a result, ReturnCode 1.
  EXPECT_EQ(entries[1], AsError(kTextLogin + u"1"));
}

TEST_F(ConnectVpn, DialFailuresAfterTheLogout) {
  const struct {
    const char* Name;
    std::function<void(ConnectVpn&)> Prepare;
    TEntry Expected;
  } cases[] = {
      {"refused", [](ConnectVpn& t) { t.Ras.State.DialResult = 691; }, AsError(kTextDial + u"691")},
      {"no encrypted phonebook",
       [](ConnectVpn& t) { std::filesystem::remove_all(std::filesystem::path(t.InFolder(u"CON7"))); },
       AsError(kTextAbort + kPhonebookMissingMessage)},
      {"RAS unusable for the dial", [](ConnectVpn& t) { t.Ras.Unavailable.insert("RasDialW"); },
       AsError(kTextAbort + kRasApiFailedMessage)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Reset();
    Returns("GetVpnConnectionInfo", kVpnInfoOk);
    c.Prepare(*this);
    EXPECT_FALSE(form.ConnectVPN(u"A0001"));
    EXPECT_EQ(Operations(), (std::vector<std::string>{"Login", "GetVpnConnectionInfo", "Logout"}));
    EXPECT_EQ(Entries(), std::vector<TEntry>{c.Expected});
    // Three causes, one outcome: a refusal number, a missing phonebook and an uncallable dial
    // function all end as DialFailed.
    EXPECT_EQ(form.Outcome, TRunOutcome::DialFailed) << "an exception of the dial counts as its failure";
    // The decrypted phonebook copy must be removed whether or not the dial worked.
    for (const std::u16string& f : test::FilesIn(DialWorkingFolder(form.DialContext.ProgramFolder, true)))
      EXPECT_FALSE(IsGuidName(f)) << "a decrypted copy stayed";
  }
}

// What the tool did not write at the working folder's name (a file, or a folder with
// something else in it) stays as it is: the dial goes ahead in a folder beside it, and
// the run's log says what was found.
TEST_F(ConnectVpn, ForeignWorkingFolderStaysAndTheDialGoesAhead) {
  const std::u16string folder = DialWorkingFolder(form.DialContext.ProgramFolder, true);
  // The name as found on disk, without a trailing delimiter, so it can also name a plain file.
  const std::u16string found = WithoutTrailingDelimiters(folder);
  for (bool asFile : {false, true}) {
    SCOPED_TRACE(asFile ? "a file" : "a folder with a file in it");
    Reset();
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(found), ec);
    if (asFile) {
      test::WriteFileBytes(found, "planted");
    } else {
      ForceDirectories(folder);
      test::WriteFileBytes(folder + u"other.txt", "the user's");
    }
    Returns("GetVpnConnectionInfo", kVpnInfoOk);
    EXPECT_TRUE(form.ConnectVPN(u"A0001"));
    ASSERT_EQ(Ras.Count("RasDialW"), 1u);
    const std::vector<TEntry> entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    // The last 38 characters of the phonebook path name the decrypted copy; what is left is the
    // folder the dial used.
    const std::u16string used = Ras.Phonebook.substr(0, Ras.Phonebook.size() - 38);
    // The folder used lies beside the found one: its name starts with the found name and a dot.
    EXPECT_EQ(used.substr(0, found.size() + 1), found + u".");
    EXPECT_EQ(entries[0], AsError(WorkingFolderFoundMessage(found, used)));
    // The folder used is removed after the dial, while the found one is kept.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(used)));
    if (asFile) EXPECT_EQ(test::ReadFileBytes(found), "planted");
    else
      EXPECT_EQ(test::ReadFileBytes(folder + u"other.txt"), "the user's");
  }
}

#ifdef _WIN32

// Under wine64 with the rasapi32 double (CTest run doubles_ras_native): the system RAS
// binding, the 64-bit Windows 10 path through the real ZRCON64.exe of the stage.
class ConnectVpnRasDouble : public ConnectVpnBase {
 protected:
  void SetUp() override {
    // These tests run only in the CTest run that puts the rasapi32 double in place.
    if (test::RasMode() != "native") GTEST_SKIP() << "needs the rasapi32 double (CTest run doubles_ras_native)";
    ConnectVpnBase::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The stage folder is looked up one level above the test executable's folder.
    const std::u16string stage = test::JoinPath(test::JoinPath(ExecutableFolder(), u".."), u"stage");
    for (const auto& [sub, name] :
         {std::pair<std::u16string, std::u16string>{u"ZRCON64", u"ZRCON64.exe"}, {u"CON7", u"ZRCON7"}}) {
      const std::string bytes = test::ReadFileBytes(test::JoinPath(test::JoinPath(stage, sub), name));
      // An empty read means the stage lacks the file, and the test stops here with its name.
      ASSERT_FALSE(bytes.empty()) << "the stage lacks " << U8(sub + u"\\" + name);
      ForceDirectories(InFolder(sub));
      test::WriteFileBytes(test::JoinPath(InFolder(sub), name), bytes);
    }
    // Without a RAS given, the form uses the system binding, which here is the double.
    form.DialContext.Ras = nullptr;
    form.DialContext.Version = {10, 0};
    // Windows 10 on a 64-bit system takes the path through ZRCON64.exe.
    form.DialContext.Is64bitOS = true;
    StatePath = InFolder(u"ras.state");
    // The double finds its state file through this variable; its calls are read back from the
    // ".calls" file beside it.
    FState = std::make_unique<test::TEnvScope>(u"ZRKQ_RAS_STATE", StatePath);
    const std::u16string programData = InFolder(u"ProgramData");
    test::MakeSharedErrorLogFolder(programData);
    // PROGRAMDATA points into the temporary folder, where a shared error log folder was prepared.
    FProgramData = std::make_unique<test::TEnvScope>(u"PROGRAMDATA", programData);
  }
  void SetState(const rasdouble::TState& s) { test::WriteFileBytes(StatePath, rasdouble::Serialize(s)); }
  std::vector<rasdouble::TCall> Calls(const std::string& function) {
    std::vector<rasdouble::TCall> out;
    for (auto& c : rasdouble::ParseCalls(test::ReadFileBytes(StatePath + u".calls")))
      if (c.Function == function) out.push_back(c);
    return out;
  }

  std::u16string StatePath;
  std::unique_ptr<test::TEnvScope> FState, FProgramData;
};

TEST_F(ConnectVpnRasDouble, HangsUpAndDialsThroughTheHelper) {
  rasdouble::TState s;
  // A connection under the lower-case entry name, which the run must hang up before dialling.
  s.Connections.push_back({0x77, "zrclvpn", "C:\\old.pbk", true, 0});
  SetState(s);
  Returns("GetVpnConnectionInfo", kVpnInfoOk);
  EXPECT_TRUE(form.ConnectVPN(u"A0001"));
  EXPECT_EQ(Calls("RasHangUpW").size(), 1u);
  const auto dials = Calls("RasDialW");
  ASSERT_EQ(dials.size(), 1u);
  EXPECT_EQ(dials[0]["szEntryName"], "ZRCLVPN");
  EXPECT_EQ(dials[0]["szUserName"], "zr-ws0001");
  // Only the password's length is compared, the same length as kVpnPassword.
  EXPECT_EQ(dials[0]["szPassword.length"], std::to_string(kVpnPassword.size()));
  EXPECT_EQ(dials[0]["szPhoneNumber"], "vpn01.example.jp");
  EXPECT_EQ(dials[0]["result"], "0");
  EXPECT_EQ(Operations(), (std::vector<std::string>{"Login", "GetVpnConnectionInfo", "Logout"}));
  EXPECT_TRUE(Entries().empty());
  // The helper's connection is found again by its entry name.
  EXPECT_EQ(form.IsConnected(u"ZRCLVPN"), 0);
}

TEST_F(ConnectVpnRasDouble, RefusedDialThroughTheHelperIsLoggedWithItsNumber) {
  rasdouble::TState s;
  // The double refuses the dial with 691, and that number reaches the log through the helper.
  s.DialResult = 691;
  SetState(s);
  Returns("GetVpnConnectionInfo", kVpnInfoOk);
  EXPECT_FALSE(form.ConnectVPN(u"A0001"));
  EXPECT_EQ(Calls("RasDialW").size(), 1u);
  EXPECT_EQ(Entries(), std::vector<TEntry>{AsError(kTextDial + u"691")});
}

#endif

}  // namespace
}  // namespace zrkq
