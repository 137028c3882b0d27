// zrkqadmin's messages in one voice: every command meets the same bad inputs (a missing
// file, a folder, an empty file, garbage, a wrong key, a file it may not read) with
// "zrkqadmin: COMMAND: " and one wording per kind of failure, and exit code 1; and the
// text at its edges: standard input that is not UTF-8, texts that variant 1 cannot
// carry, --json in ASCII, logs from another code page.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "crypto/hash_text.h"
#include "platform/file.h"
#include "platform/text.h"
#include "tools/admin_console.h"
#include "tools/admin_messages.h"
#include "unit/test_util.h"
#include "unit/tools/admin_capture.h"
#include "zrkq_config.h"

using namespace zrkq;

namespace {

using admin::kIsFolderReason;
using admin::SystemReason;
using test::Admin;

void Write(const std::u16string& path, const std::string& bytes) {
  std::ofstream(std::filesystem::path(path), std::ios::binary) << bytes;
}

std::string U8(const std::u16string& s) { return Utf16ToUtf8(s); }

// A log entry whose message is the encryption of these bytes under the log key, as a
// writer in another code page would leave it.
std::string LogEntry(const std::string& messageBytes) {
  const std::string stream = test::EncryptedStream(messageBytes, config::kLogKey);
  const std::u16string body = TCrypto::EncodeBase64(test::Bytes(stream), TBase64FormattingOptions::None);
  return "[2026/12/16 10:15:00] \r\nErrorMsgST/\r\n" + U8(body) + "\r\n/ErrorMsgED\r\n\r\n";
}

// Whether this process can still read a file whose permissions were taken away (it runs
// as root, or under wine as root): the "no permission" row then cannot be made.
bool CanReadAnyway(const std::u16string& path) {
  uint32_t error = 0;
  return TFile::Open(path, TFileAccess::Read, TFileShare::ReadWrite, TFileDisposition::OpenExisting, error).IsOpen();
}

TEST(AdminVoice, EveryCommandMeetsBadInputsInOneVoice) {
  test::TempDir dir;
  const std::u16string missing = dir / u"missing.bin";
  const std::u16string folder = dir / u"folder";
  std::filesystem::create_directories(std::filesystem::path(folder));
  const std::u16string empty = dir / u"empty.bin";
  Write(empty, "");
  const std::u16string garbage = dir / u"garbage.bin";
  Write(garbage, std::string("\x00\xFF garbage \x81\r\n\x1A", 14));
  // Encrypted, but under another key than the one each command is given.
  const std::u16string wrongKey = dir / u"wrong-key.bin";
  // Refused by decrypt-file's key "k" too: a wrong key passes the padding check now and then.
  Write(wrongKey,
        test::EncryptedUnderAnotherKey("<Settings/>", std::vector<std::u16string>{config::kClientSettingsKey, u"k"}));
  const std::u16string ini = dir / u"Setting.ini";
  ASSERT_EQ(Admin({u"settings-ini", u"--force", u"--out", ini, u"Info.AoCode=0001"}).Code, 0);
  const std::u16string locked = dir / u"locked.bin";
  Write(locked, "x");
  std::filesystem::permissions(std::filesystem::path(locked), std::filesystem::perms::none);
  const bool lockedReadable = CanReadAnyway(locked);
  const std::u16string out = dir / u"out.bin";

  // {} in args stands for the input. want: the message after "zrkqadmin: COMMAND: ",
  // or empty for a command that takes the input as it comes (exit 0).
  struct TCommandCase {
    std::vector<std::u16string> Args;
    std::u16string Input;
    std::string Want;
  };
  const std::string notFound = SystemReason(kErrorFileNotFound);
  const std::string denied = SystemReason(kErrorAccessDenied);
  auto read = [](const std::u16string& path, const std::string& reason) {
    return "cannot read \"" + U8(path) + "\": " + reason;
  };
  auto undecryptable = [](const std::u16string& path) {
    return "cannot decrypt \"" + U8(path) + "\": wrong key, or not an encrypted file";
  };
  const std::vector<std::vector<std::u16string>> readers = {
      {u"decrypt-file", u"--key", u"k", u"{}", out},
      {u"encrypt-file", u"--key", u"k", u"{}", out},
      {u"log-decode", u"{}"},
      {u"settings-ini", u"--read", u"{}"},
      {u"client-settings", u"--read", u"{}"},
      {u"service-check", u"--settings", u"{}"},
  };
  std::vector<TCommandCase> cases;
  for (const auto& args : readers) {
    cases.push_back({args, missing, read(missing, notFound)});
    cases.push_back({args, folder, read(folder, kIsFolderReason)});
    if (!lockedReadable) cases.push_back({args, locked, read(locked, denied)});
  }
  // Inputs that open: each command's own verdict on them.
  for (const std::u16string& input : {empty, garbage, wrongKey}) {
    cases.push_back({readers[0], input, undecryptable(input)});
    cases.push_back({readers[4], input, undecryptable(input)});
    cases.push_back({readers[5], input, undecryptable(input)});
    cases.push_back({readers[1], input, ""});  // anything can be encrypted
    cases.push_back({readers[2], input, ""});  // shown with its marks, not refused
  }
  cases.push_back(
      {{u"settings-ini", u"--key", u"another key", u"--read", u"{}"}, ini, "1 of 1 values failed their check"});
  // Outputs: a folder, and a file in a folder that is not there.
  const std::u16string nowhere = dir / u"no-folder/out.bin";
  for (const std::u16string& target : {folder, nowhere}) {
    const std::string reason = target == folder
                                   ? std::string(kIsFolderReason)
                                   : "cannot create a file in its folder: " + SystemReason(kErrorPathNotFound);
    const std::string want = "cannot write \"" + U8(target) + "\": " + reason;
    cases.push_back({{u"encrypt-file", u"--key", u"k", ini, u"{}"}, target, want});
    cases.push_back({{u"settings-ini", u"--out", u"{}", u"Info.AoCode=1", u"Info.ConnectionTimeOut=30",
                      u"KQ.CpnyCode=C02", u"KQ.VpnName=KQCLVPN", u"KQ.CDProductSys=KQ3", u"KQ.CDProductKQ=KQ"},
                     target,
                     want});
    cases.push_back({{u"client-settings", u"--url", u"https://example.invalid/", u"--out", u"{}"}, target, want});
  }

  for (const TCommandCase& c : cases) {
    std::vector<std::u16string> args = c.Args;
    for (std::u16string& a : args)
      if (a == u"{}") a = c.Input;
    const test::TAdminRun r = Admin(args);
    const std::string what = U8(args[0]) + " " + U8(c.Input);
    if (c.Want.empty()) {
      EXPECT_EQ(r.Code, 0) << what << "\n" << r.Err;
      std::filesystem::remove(std::filesystem::path(out));
      continue;
    }
    EXPECT_EQ(r.Code, 1) << what;
    EXPECT_EQ(r.Err, "zrkqadmin: " + U8(args[0]) + ": " + c.Want + "\n") << what;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(out))) << what << ": nothing half-written";
  }
  if (lockedReadable) std::cout << "[ NOTE     ] no-permission rows not run: this process reads any file (root)\n";
  std::filesystem::permissions(std::filesystem::path(locked), std::filesystem::perms::owner_all);

  // Nothing but the inputs and the settings file is left in the folder.
  size_t left = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(dir.Path()))) {
    (void)entry;
    ++left;
  }
  EXPECT_EQ(left, 6u);
}

TEST(AdminVoice, SystemReasonIsTheSystemsOwnText) {
#ifdef _WIN32
  // Windows' text and its number; under wine the text is wine's.
  EXPECT_TRUE(SystemReason(kErrorFileNotFound).ends_with("(error 2)")) << SystemReason(kErrorFileNotFound);
  EXPECT_GT(SystemReason(kErrorAccessDenied).size(), std::string("(error 5)").size());
#else
  // strerror's, never a Windows number.
  EXPECT_EQ(SystemReason(kErrorFileNotFound), "No such file or directory");
  EXPECT_EQ(SystemReason(kErrorAccessDenied), "Permission denied");
#endif
}

TEST(AdminVoice, UsageErrorsNameTheCommand) {
  const std::vector<std::vector<std::u16string>> cases = {
      {u"encrypt-text", u"--variant", u"3", u"--key", u"k", u"x"},
      {u"log-decode", u"--codepage", u"12345", u"f"},
      {u"log-decode", u"--codepage", u"cp932", u"f"},
      {u"settings-ini", u"--read", u"-"},
      {u"client-settings", u"--read", u"-"},
      {u"hash-text"},
  };
  for (const auto& args : cases) {
    const test::TAdminRun r = Admin(args);
    const std::string command = U8(args[0]);
    EXPECT_EQ(r.Code, 1) << command;
    EXPECT_TRUE(r.Err.starts_with("zrkqadmin: " + command + ": ")) << r.Err;
    EXPECT_TRUE(r.Err.ends_with("Try 'zrkqadmin " + command + " --help'.\n")) << r.Err;
  }
  EXPECT_EQ(Admin({u"no-such-command"}).Err, "zrkqadmin: unknown command 'no-such-command'\nTry 'zrkqadmin --help'.\n");
}

TEST(AdminVoice, StandardInputMustBeUtf8) {
  const std::string japanese = "接続";
  const std::string cp932 = "\x90\xda\x91\xb1";  // the same in code page 932
  const std::string hash = U8(HashTextOf(Utf8ToUtf16(japanese)));
  EXPECT_EQ(Admin({u"hash-text", u"-"}, japanese + "\r\n").Out, hash);
  EXPECT_EQ(Admin({u"hash-text", Utf8ToUtf16(japanese)}).Out, hash);
  for (const std::u16string command : {u"hash-text", u"setting-encode", u"encrypt-text", u"decrypt-text"}) {
    std::vector<std::u16string> args = {command};
    if (command == u"encrypt-text" || command == u"decrypt-text") args.insert(args.end(), {u"--key", u"k"});
    args.emplace_back(u"-");
    for (const std::string& bad :
         {cp932, std::string("ab\xC0\x80"), std::string("\xED\xA0\x80"), std::string("a\xE3\x81")}) {
      const test::TAdminRun r = Admin(args, bad);
      EXPECT_EQ(r.Code, 1) << U8(command);
      EXPECT_EQ(r.Out, "");
      EXPECT_EQ(r.Err, "zrkqadmin: " + U8(command) +
                           ": standard input is not UTF-8 text: give the text as UTF-8 (or type it at the console)\n");
    }
  }
}

TEST(AdminVoice, EncryptTextRefusesWhatVariantOneCannotCarry) {
  for (const std::u16string& text : {std::u16string(u"😀"), std::u16string(u"a\uFFFDb")}) {
    const test::TAdminRun refused = Admin({u"encrypt-text", u"--key", u"k", text});
    EXPECT_EQ(refused.Code, 1);
    EXPECT_EQ(refused.Out, "");
    EXPECT_TRUE(
        refused.Err.starts_with("zrkqadmin: encrypt-text: the text has characters that the ANSI code page lacks"))
        << refused.Err;
    // Variant 2 carries it, and it comes back whole.
    const test::TAdminRun encrypted = Admin({u"encrypt-text", u"--key", u"k", u"--variant", u"2", text});
    ASSERT_EQ(encrypted.Code, 0) << encrypted.Err;
    EXPECT_EQ(Admin({u"decrypt-text", u"--key", u"k", u"--variant", u"2", Utf8ToUtf16(encrypted.Out)}).Out, U8(text));
  }
}

TEST(AdminVoice, JsonIsAscii) {
  test::TempDir dir;
  const std::u16string log = dir / u"ZRKQConnect.log";
  // A Japanese message in the clear (the shared log's fallback), in the ANSI code page.
  Write(log,
        "[2026/12/16 10:15:00] \r\nErrorMsgST/\r\n" + Utf16ToAnsi(u"【暗号化に失敗】") + "\r\n/ErrorMsgED\r\n\r\n");
  const test::TAdminRun r = Admin({u"log-decode", u"--json", log});
  ASSERT_EQ(r.Code, 0) << r.Err;
  for (const char c : r.Out) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << r.Out;
  const std::u16string message = AnsiToUtf16(Utf16ToAnsi(u"【暗号化に失敗】"));
  EXPECT_EQ(nlohmann::json::parse(r.Out)["message"], U8(message));
  if (message == u"【暗号化に失敗】") {
    EXPECT_NE(r.Out.find("\\u3010\\u6697"), std::string::npos) << r.Out;
  }
}

// Logs written under 932 and under 1252, each read with its --codepage whatever this
// system's ANSI code page is (CP932 on the host, 1252 in the test's wine prefix): each is
// also read on a system of the other code page.
TEST(AdminVoice, LogDecodeReadsTheCodePageItIsGiven) {
  test::TempDir dir;
  struct TCase {
    std::u16string CodePage;
    std::string Bytes;  // the message in that code page
    std::string Want;   // as UTF-8
    std::u16string Other;
  };
  const std::vector<TCase> cases = {
      {u"932", "\x90\xda\x91\xb1\x8e\xb8\x94s", "接続失敗", u"1252"},
      {u"1252",
       "Connexion \xe9"
       "chou\xe9"
       "e",
       "Connexion échouée", u"932"},
  };
  for (const TCase& c : cases) {
    const std::u16string log = dir / (c.CodePage + u".log");
    // An encrypted message, then the same in the clear (a writer's fallback).
    Write(log, LogEntry(c.Bytes) + "[2026/12/16 10:16:00] \r\nErrorMsgST/\r\n" + c.Bytes + "\r\n/ErrorMsgED\r\n\r\n");
    const test::TAdminRun r = Admin({u"log-decode", u"--json", u"--codepage", c.CodePage, log});
    ASSERT_EQ(r.Code, 0) << r.Err;
    std::vector<nlohmann::json> entries;
    size_t start = 0;
    for (size_t end; (end = r.Out.find('\n', start)) != std::string::npos; start = end + 1)
      entries.push_back(nlohmann::json::parse(r.Out.substr(start, end - start)));
    ASSERT_EQ(entries.size(), 2u) << r.Out;
    EXPECT_EQ(entries[0]["status"], "ok");
    EXPECT_EQ(entries[0]["message"], c.Want);
    EXPECT_EQ(entries[1]["status"], "plain");
    EXPECT_EQ(entries[1]["message"], c.Want);
    // Read in the other code page, the text is not what was written.
    const test::TAdminRun other = Admin({u"log-decode", u"--json", u"--codepage", c.Other, log});
    EXPECT_EQ(other.Out.find(nlohmann::json(c.Want).dump(-1, ' ', true)), std::string::npos) << other.Out;
  }
}

TEST(AdminVoice, DashIsStandardInputAndOutputForFiles) {
  // encrypt-file - - and decrypt-file - - round trip through the standard streams.
  const std::string plain("binary\r\n\x00\xFF text\x00", 16);
  const test::TAdminRun encrypted = Admin({u"encrypt-file", u"--key", u"k", u"-", u"-"}, plain);
  ASSERT_EQ(encrypted.Code, 0) << encrypted.Err;
  EXPECT_EQ(encrypted.Out.size(), TCrypto::kSaltHeaderSize + 16 * (plain.size() / 16 + 1));
  const test::TAdminRun decrypted = Admin({u"decrypt-file", u"--key", u"k", u"-", u"-"}, encrypted.Out);
  EXPECT_EQ(decrypted.Code, 0) << decrypted.Err;
  EXPECT_EQ(decrypted.Out, plain);
  // A wrong key writes nothing to standard output.
  const test::TAdminRun wrong =
      Admin({u"decrypt-file", u"--key", u"k", u"-", u"-"}, test::EncryptedUnderAnotherKey(plain, u"k"));
  EXPECT_EQ(wrong.Code, 1);
  EXPECT_EQ(wrong.Out, "");
  EXPECT_EQ(wrong.Err, "zrkqadmin: decrypt-file: cannot decrypt \"-\": wrong key, or not an encrypted file\n");
  // log-decode - reads the log from standard input.
  const test::TAdminRun log = Admin({u"log-decode", u"--json", u"-"}, LogEntry("plain ascii"));
  EXPECT_EQ(log.Code, 0) << log.Err;
  EXPECT_NE(log.Out.find("\"message\":\"plain ascii\""), std::string::npos) << log.Out;
  // settings-ini --out - writes the file's text to standard output.
  const test::TAdminRun ini = Admin({u"settings-ini", u"--force", u"--out", u"-", u"Info.AoCode=1"});
  EXPECT_EQ(ini.Code, 0) << ini.Err;
  EXPECT_TRUE(ini.Out.starts_with("[Info]\r\nAoCode=")) << ini.Out;
}

// The console layer writes whole characters only: a character split between two writes
// waits for its end.
TEST(AdminVoice, WholeUtf8Prefix) {
  const struct {
    std::string Text;
    size_t Whole;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"a\xE6\x8E\xA5", 4},      // 接 complete
      {"a\xE6\x8E", 1},          // cut after two of three bytes
      {"a\xE6", 1},              // cut after the lead byte
      {"a\xF0\x9F\x98", 1},      // 😀 cut short
      {"a\xF0\x9F\x98\x80", 5},  // 😀 whole
      {"a\xC3", 1},
      {"a\x80\x80", 3},  // stray continuation bytes: nothing to wait for
      {"a\xFF", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(admin::WholeUtf8Prefix(c.Text), c.Whole) << c.Text.size();
}

}  // namespace
