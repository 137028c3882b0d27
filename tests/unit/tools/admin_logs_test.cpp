// zrkqadmin log-decode, params-pack and params-unpack, driven in-process through
// RunAdmin on log files made here: application logs written as the tool lays them out,
// shared error logs written by the real TZRCON64Util::WriteErrorLog.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/param_channel.h"
#include "platform/file.h"
#include "platform/text.h"
#include "tools/admin.h"
#include "unit/test_util.h"
#include "unit/tools/admin_capture.h"
#include "zrkq_config.h"

using namespace zrkq;
using nlohmann::json;

namespace {

using TRun = test::TAdminRun;
using test::Admin;

std::u16string Join(const std::u16string& a, const std::u16string& b) { return a + kPathDelim + b; }

void WriteBytes(const std::u16string& path, const std::string& bytes) {
  std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string EncryptedLine(const std::u16string& message, const std::u16string& key = config::kLogKey) {
  std::u16string line;
  EXPECT_TRUE(TZRCON64Util::Encrypt(message, key, line));
  return Utf16ToUtf8(line);  // ASCII
}

// One application log entry, as the tool writes it: head, tags around the body, and
// an empty line after it.
std::string AppEntry(const std::string& timestamp, const std::string& tag, const std::string& body) {
  return "[" + timestamp + "] \r\n" + tag + "MsgST/\r\n" + body + "\r\n/" + tag + "MsgED\r\n\r\n";
}

std::vector<json> JsonLines(const std::string& out) {
  std::vector<json> objects;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) objects.push_back(json::parse(line));
  return objects;
}

// A collected ErrorLog folder and a shared error log folder.
class LogDecode : public ::testing::Test {
 protected:
  LogDecode() {
    Log = Join(FDir.Path(), u"ZRKQConnect.log");
    Old = Join(FDir.Path(), u"ZR3CLDError.old");
  }
  test::TempDir FDir;
  std::u16string Log, Old;
};

}  // namespace

TEST_F(LogDecode, ApplicationLogEveryKindAndEveryDamage) {
  const std::string broken = EncryptedLine(u"【TFMZRKQMonitoringMain.Login】ReturnCode = 1");
  // Four Base64 characters fewer leave a ciphertext that is no whole number of blocks,
  // which every cipher refuses. (A flipped character would only garble a middle block:
  // the padding stays valid, and wine's loose padding check accepts more garbage still.)
  const std::string tampered = broken.substr(0, broken.size() - 4);
  const std::string cutBody = EncryptedLine(u"【TFMZRKQMonitoringMain.Logout】ReturnCode = 2");
  WriteBytes(Log,
             AppEntry("2026/12/16 10:15:00", "Error", EncryptedLine(u"【TFMZRKQMonitoringMain.ConnectVPN】FAILED")) +
                 AppEntry("2026/12/16 10:15:01", "Except",
                          EncryptedLine(u"【TFMZRKQMonitoringMain.GetEncodeStr】異常終了 E.Message=x")) +
                 AppEntry("2026/12/16 10:15:02", "Info", EncryptedLine(u"メンテナンス中です。")) +
                 AppEntry("2026/12/16 10:15:03", "Error", tampered) + AppEntry("2026/12/16 10:15:04", "Error", "") +
                 // Cut off inside the body line, as a full disk or a copy in progress leaves it.
                 "[2026/12/16 10:15:05] \r\nErrorMsgST/\r\n" + cutBody.substr(0, 40));
  WriteBytes(Old, AppEntry("2026/12/15 09:00:00", "Error", EncryptedLine(u"【TFMZRKQMonitoringMain.ReadSetting】old")));

  const TRun run = Admin({u"log-decode", u"--json", Log, Old});
  ASSERT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(run.Err, "");
  const std::vector<json> e = JsonLines(run.Out);
  ASSERT_EQ(e.size(), 7u) << run.Out;
  struct Want {
    const char* Timestamp;
    const char* Kind;
    const char* Status;
    std::u16string Message;
    bool Truncated;
  };
  const Want want[] = {
      {"2026/12/16 10:15:00", "error", "ok", u"【TFMZRKQMonitoringMain.ConnectVPN】FAILED", false},
      {"2026/12/16 10:15:01", "exception", "ok", u"【TFMZRKQMonitoringMain.GetEncodeStr】異常終了 E.Message=x", false},
      {"2026/12/16 10:15:02", "info", "ok", u"メンテナンス中です。", false},
      {"2026/12/16 10:15:03", "error", "undecryptable", Utf8ToUtf16(tampered), false},
      {"2026/12/16 10:15:04", "error", "empty", u"", false},
      {"2026/12/16 10:15:05", "error", "undecryptable", Utf8ToUtf16(cutBody.substr(0, 40)), true},
      {"2026/12/15 09:00:00", "error", "ok", u"【TFMZRKQMonitoringMain.ReadSetting】old", false},
  };
  for (size_t i = 0; i < e.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(e[i]["file"], Utf16ToUtf8(i < 6 ? Log : Old));
    EXPECT_EQ(e[i]["timestamp"], want[i].Timestamp);
    EXPECT_EQ(e[i]["kind"], want[i].Kind);
    EXPECT_EQ(e[i]["status"], want[i].Status);
    EXPECT_EQ(e[i]["message"], Utf16ToUtf8(want[i].Message));
    EXPECT_EQ(e[i]["truncated"], want[i].Truncated);
  }
  EXPECT_EQ(e[0]["line"], 1);
  EXPECT_EQ(e[1]["line"], 6);

  // The same as text for people.
  const TRun text = Admin({u"log-decode", Log});
  ASSERT_EQ(text.Code, 0);
  EXPECT_NE(text.Out.find("== " + Utf16ToUtf8(Log) +
                          ": application log, 6 entries (2 cannot decrypt, 1 empty, 1 cut off) ==\n"),
            std::string::npos)
      << text.Out;
  EXPECT_NE(text.Out.find("\n2026/12/16 10:15:00  error      【TFMZRKQMonitoringMain.ConnectVPN】FAILED\n"),
            std::string::npos);
  EXPECT_NE(text.Out.find("\n2026/12/16 10:15:01  exception  【TFMZRKQMonitoringMain.GetEncodeStr】"),
            std::string::npos);
  EXPECT_NE(text.Out.find("\n2026/12/16 10:15:02  info       メンテナンス中です。\n"), std::string::npos);
  EXPECT_NE(text.Out.find("\n2026/12/16 10:15:03  error      (cannot decrypt) " + tampered + "\n"), std::string::npos);
  EXPECT_NE(text.Out.find("\n2026/12/16 10:15:04  error      (empty)\n"), std::string::npos);
  EXPECT_NE(text.Out.find("\n2026/12/16 10:15:05  error      (cut off) (cannot decrypt) "), std::string::npos);
}

TEST_F(LogDecode, SharedErrorLogHashCheckedAndRemoved) {
  TManualClock clock(TLocalTime{2026, 12, 16, 10, 15, 0, 0});
  TErrorLogContext context;
  context.ProgramData = Join(FDir.Path(), u"none");  // no shared folder: beside the "executable"
  context.ExecutablePath = Join(FDir.Path(), u"ZRCON64.exe");
  context.Clock = &clock;
  const std::u16string refused = u"下記文字列の復号化に失敗\r\nqpoW8bkz3/KJ";
  TZRCON64Util::WriteErrorLog(refused, true, context);
  TZRCON64Util::WriteErrorLog(u"エラーメッセージの暗号化に失敗", false, context);  // the fallback, in the clear
  const std::u16string sharedLog = TZRCON64Util::ErrorLogFile(context);
  // A record whose hash text does not fit its message.
  std::ofstream(std::filesystem::path(sharedLog), std::ios::binary | std::ios::app)
      << "[2026/12/16 10:15:01] \r\nErrorMsgST/\r\n"
      << EncryptedLine(TZRCON64Util::GetHashMD5String(u"other") + u"changed") << "\r\n/ErrorMsgED\r\n";

  const TRun run = Admin({u"log-decode", u"--json", sharedLog});
  ASSERT_EQ(run.Code, 0) << run.Err;
  const std::vector<json> e = JsonLines(run.Out);
  ASSERT_EQ(e.size(), 3u) << run.Out;
  EXPECT_EQ(e[0]["status"], "ok");
  EXPECT_EQ(e[0]["message"], Utf16ToUtf8(refused));
  EXPECT_EQ(e[1]["status"], "plain");
  EXPECT_EQ(e[1]["message"], "エラーメッセージの暗号化に失敗");
  EXPECT_EQ(e[2]["status"], "hash-mismatch");
  EXPECT_EQ(e[2]["message"], "changed");
  for (const json& j : e) EXPECT_EQ(j["kind"], "error");

  const TRun text = Admin({u"log-decode", sharedLog});
  EXPECT_NE(text.Out.find(": shared error log, 3 entries (1 hash mismatch, 1 not encrypted) ==\n"), std::string::npos)
      << text.Out;
  // A message with a line break goes on under the message column.
  EXPECT_NE(text.Out.find("\n2026/12/16 10:15:00  error      下記文字列の復号化に失敗\n" + std::string(32, ' ') +
                          "qpoW8bkz3/KJ\n"),
            std::string::npos)
      << text.Out;
  EXPECT_NE(text.Out.find("  error      (not encrypted) エラーメッセージの暗号化に失敗\n"), std::string::npos);
  EXPECT_NE(text.Out.find("  error      (hash mismatch) changed\n"), std::string::npos);
}

// An entry of many lines: every line goes on under the message column, the last one's
// trailing blanks dropped, and the text holds exactly what the JSON output holds.
TEST_F(LogDecode, EntryOfManyLinesIndentsEachOfThem) {
  std::u16string message;
  std::string shown;
  for (int i = 0; i < 20000; ++i) {
    const std::string line = std::to_string(i) + (i % 3 == 0 ? "" : " x");
    message += AsciiToUtf16(line) + (i % 2 == 0 ? u"\r\n" : u"\n");
    shown += (i == 0 ? "" : std::string(32, ' ')) + line + "\n";
  }
  message += u"end  ";
  shown += std::string(32, ' ') + "end\n";
  WriteBytes(Log, AppEntry("2026/12/16 10:15:00", "Error", EncryptedLine(message)));
  const TRun text = Admin({u"log-decode", Log});
  ASSERT_EQ(text.Code, 0) << text.Err;
  const std::string head = "\n2026/12/16 10:15:00  error      ";
  const size_t at = text.Out.find(head);
  ASSERT_NE(at, std::string::npos) << text.Out.substr(0, 400);
  EXPECT_EQ(text.Out.substr(at + head.size(), shown.size()), shown);
  const std::vector<json> e = JsonLines(Admin({u"log-decode", u"--json", Log}).Out);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0]["message"], Utf16ToUtf8(message));
}

TEST_F(LogDecode, ToleratesLineFeedsGarbageAndCutTags) {
  const std::string a = EncryptedLine(u"first");
  const std::string b = EncryptedLine(u"second");
  // LF line ends (a copy through a Unix tool), text outside entries, a stray control
  // character, and an entry cut inside its end tag.
  WriteBytes(Log, "collected by support\n[2026/12/16 10:15:00] \nErrorMsgST/\n" + a + "\n/ErrorMsgED\n\n" +
                      "junk \x1b[31mred\n\n[2026/12/16 10:15:01] \r\nInfoMsgST/\r\n" + b + "\r\n/InfoMs");
  const TRun run = Admin({u"log-decode", u"--json", Log});
  ASSERT_EQ(run.Code, 0) << run.Err;
  const std::vector<json> e = JsonLines(run.Out);
  ASSERT_EQ(e.size(), 4u) << run.Out;
  EXPECT_EQ(e[0]["status"], "unrecognised");
  EXPECT_EQ(e[0]["message"], "collected by support");
  EXPECT_TRUE(e[0]["timestamp"].is_null());
  EXPECT_EQ(e[1]["message"], "first");
  EXPECT_EQ(e[2]["status"], "unrecognised");
  EXPECT_EQ(e[2]["line"], 7);
  EXPECT_EQ(e[3]["kind"], "info");
  EXPECT_EQ(e[3]["message"], "second");
  EXPECT_EQ(e[3]["status"], "ok");
  EXPECT_EQ(e[3]["truncated"], true);

  // For people the escape sequence is shown, not obeyed.
  const TRun text = Admin({u"log-decode", Log});
  EXPECT_NE(text.Out.find("(unrecognised text) junk \\x1B[31mred\n"), std::string::npos) << text.Out;
  EXPECT_EQ(text.Out.find('\x1b'), std::string::npos);

  // A file cut right after a head line, or inside the start tag.
  for (const std::string cut : {"[2026/12/16 10:15:00] \r\n", "[2026/12/16 10:15:00] \r\nExcept"}) {
    WriteBytes(Log, cut);
    const std::vector<json> c = JsonLines(Admin({u"log-decode", u"--json", Log}).Out);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0]["truncated"], true);
    EXPECT_EQ(c[0]["status"], "empty");
    EXPECT_EQ(c[0]["kind"], cut.ends_with("Except") ? "exception" : "unknown");
  }
}

TEST_F(LogDecode, KeysAndUnreadableFiles) {
  // Without check data a wrong key passes the padding check now and then (more often
  // under wine): take a body that the log key really refuses.
  std::string body;
  std::u16string ignored;
  do body = EncryptedLine(u"secret", u"other key");
  while (TZRCON64Util::Decrypt(Utf8ToUtf16(body), config::kLogKey, ignored));
  WriteBytes(Log, AppEntry("2026/12/16 10:15:00", "Error", body));
  // The log key by default: the body does not decrypt, and is shown as found.
  std::vector<json> e = JsonLines(Admin({u"log-decode", u"--json", Log}).Out);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0]["status"], "undecryptable");
  e = JsonLines(Admin({u"log-decode", u"--json", u"--key", u"other key", Log}).Out);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0]["message"], "secret");

  // A missing file and a folder: a message each, exit 1, the readable file still shown.
  const std::u16string missing = Join(FDir.Path(), u"missing.log");
  const TRun run = Admin({u"log-decode", missing, Log, FDir.Path()});
  EXPECT_EQ(run.Code, 1);
  EXPECT_NE(run.Out.find("== " + Utf16ToUtf8(Log)), std::string::npos);
  EXPECT_NE(run.Err.find(Utf16ToUtf8(missing)), std::string::npos) << run.Err;
  EXPECT_NE(run.Err.find("it is a folder"), std::string::npos) << run.Err;

  for (const std::vector<std::u16string>& args :
       std::vector<std::vector<std::u16string>>{{u"log-decode"},
                                                {u"log-decode", u"--key", u"k", u"--key-name", u"log", Log},
                                                {u"log-decode", u"--key-name", u"nope", Log},
                                                {u"log-decode", u"--json=yes", Log},
                                                {u"log-decode", Log, u"--threads"}}) {
    const TRun bad = Admin(args);
    EXPECT_EQ(bad.Code, 1);
    EXPECT_EQ(bad.Out, "");
    EXPECT_NE(bad.Err.find("Try 'zrkqadmin log-decode --help'"), std::string::npos) << bad.Err;
  }
  // --threads takes a whole number from 1 to 256.
  for (const std::u16string value :
       {u"0", u"-1", u"-0", u"abc", u"", u"2x", u" 2", u"+2", u"257", u"99999", u"4294967297", u"1.5", u"１"}) {
    SCOPED_TRACE(Utf16ToUtf8(value));
    const TRun bad = Admin({u"log-decode", u"--threads=" + value, Log});
    EXPECT_EQ(bad.Code, 1);
    EXPECT_EQ(bad.Out, "");
    EXPECT_NE(bad.Err.find("zrkqadmin: log-decode: bad --threads '" + Utf16ToUtf8(value) +
                           "' (a number of threads from 1 to 256)\nTry 'zrkqadmin log-decode --help'"),
              std::string::npos)
        << bad.Err;
  }
  for (const std::u16string value : {u"1", u"256", u"007"})
    EXPECT_EQ(Admin({u"log-decode", u"--threads", value, Log}).Code, 0);
  EXPECT_EQ(Admin({u"log-decode", u"--help"}).Out.rfind("Usage: zrkqadmin log-decode", 0), 0u);
}

TEST(AdminParams, PackAndUnpackAcrossTheMinute) {
  const std::vector<std::u16string> values = {u"C:\\Users\\Taro Yamada\\ZRCON7.pbk", u"ZRCLVPN", u"user01", u"p\"w,d",
                                              u""};
  std::vector<std::u16string> args = {u"params-pack", u"--at", u"2026/12/31 23:59:59", u"--"};
  args.insert(args.end(), values.begin(), values.end());
  const TRun pack = Admin(args);
  ASSERT_EQ(pack.Code, 0) << pack.Err;
  ASSERT_TRUE(pack.Out.ends_with("\n"));
  const std::string packed = pack.Out.substr(0, pack.Out.size() - 1);
  EXPECT_EQ(packed.find_first_of(" \r\n"), std::string::npos);

  const TRun next = Admin({u"params-unpack", u"--at", u"2027/01/01 00:00:30", Utf8ToUtf16(packed)});
  EXPECT_EQ(next.Code, 0) << next.Err;
  EXPECT_EQ(next.Out, "C:\\Users\\Taro Yamada\\ZRCON7.pbk\nZRCLVPN\nuser01\np\"w,d\n\n");
  EXPECT_EQ(next.Err, "");

  const TRun late = Admin({u"params-unpack", u"--at", u"2027/01/01 00:01:00", Utf8ToUtf16(packed)});
  EXPECT_EQ(late.Code, 1);
  EXPECT_EQ(late.Out, "");
  EXPECT_EQ(late.Err, "zrkqadmin: params-unpack: 下記文字列の復号化に失敗\r\n" + packed + "\n");

  // Without --at: now, on both sides.
  const TRun now = Admin({u"params-pack", u"a", u"b", u"c", u"d", u"e"});
  ASSERT_EQ(now.Code, 0);
  EXPECT_EQ(Admin({u"params-unpack", Utf8ToUtf16(now.Out.substr(0, now.Out.size() - 1))}).Out, "a\nb\nc\nd\ne\n");
}

TEST(AdminParams, KeyPiecesAndTheirSecrecy) {
  const std::u16string k1 = u"Support-One-1", k2 = u"Support-Two-2";
  const TRun pack = Admin(
      {u"params-pack", u"--at", u"2026/12/16 10:15:00", u"--key1", k1, u"--key2", k2, u"a", u"b", u"c", u"d", u"e"});
  ASSERT_EQ(pack.Code, 0) << pack.Err;
  const std::u16string packed = Utf8ToUtf16(pack.Out.substr(0, pack.Out.size() - 1));
  EXPECT_EQ(Admin({u"params-unpack", u"--at", u"2026/12/16 10:15:00", u"--key1", k1, u"--key2", k2, packed}).Out,
            "a\nb\nc\nd\ne\n");
  // The deployment pieces refuse it.
  EXPECT_EQ(Admin({u"params-unpack", u"--at", u"2026/12/16 10:15:00", packed}).Code, 1);

  // Fewer than five values arrive, with a note.
  TManualClock clock(TLocalTime{2026, 12, 16, 10, 15, 0, 0});
  std::u16string four;
  TZRCON64Util::EncryptParams({u"a", u"b", u"c", u"d"}, four, clock, TParamKeyPieces::Deployment());
  const TRun short4 = Admin({u"params-unpack", u"--at", u"2026/12/16 10:15:00", four});
  EXPECT_EQ(short4.Code, 0);
  EXPECT_EQ(short4.Out, "a\nb\nc\nd\n");
  EXPECT_NE(short4.Err.find("4 values"), std::string::npos);

  const std::vector<std::vector<std::u16string>> usage = {
      {u"params-pack", u"--at", u"2026/02/29 10:00:00", u"a", u"b", u"c", u"d", u"e"},  // no such day
      {u"params-pack", u"--at", u"2026-12-16 10:15:00", u"a", u"b", u"c", u"d", u"e"},
      {u"params-pack", u"--at", u"2026/12/16 24:00:00", u"a", u"b", u"c", u"d", u"e"},
      {u"params-pack", u"a", u"b", u"c", u"d"},
      {u"params-pack", u"a", u"b", u"c", u"d", u"e", u"f"},
      {u"params-pack", u"--key1", k1, u"a", u"b", u"c", u"d", u"e"},
      {u"params-pack", u"--key1", u"Support-One", u"--key2", k2, u"a", u"b", u"c", u"d", u"e"},
      {u"params-unpack", u"--key1", k1, u"--key2", u"Support-Two-2x", u"x"},
      {u"params-unpack"},
      {u"params-pack", u"--variant", u"3", u"a", u"b", u"c", u"d", u"e"},
      {u"params-unpack", u"--variant", u"utf8", u"x"},
  };
  for (const auto& args : usage) {
    const TRun bad = Admin(args);
    EXPECT_EQ(bad.Code, 1) << Utf16ToUtf8(args.back());
    EXPECT_EQ(bad.Out, "");
    EXPECT_NE(bad.Err.find("--help"), std::string::npos) << bad.Err;
    for (const std::u16string& secret : {k1, k2, std::u16string(u"Support-One"), std::u16string(config::kParamKey1),
                                         std::u16string(config::kParamKey2)})
      EXPECT_EQ(bad.Err.find(Utf16ToUtf8(secret)), std::string::npos) << bad.Err;
  }
}
