// The shared error log of the dial helper: its folder and fallback, the record layout
// to the byte, rotation, and the silent loss of a record that cannot be written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/param_channel.h"
#include "platform/file.h"
#include "platform/text.h"
#include "unit/test_process.h"
#include "unit/test_util.h"
#include "zrkq_config.h"

using namespace zrkq;

namespace {

std::u16string Join(const std::u16string& a, const std::u16string& b) { return a + kPathDelim + b; }

std::string ReadBytes(const std::u16string& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::u16string& path, const std::string& bytes) {
  std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string Record(const std::string& timestamp, const std::string& messageLine) {
  return "[" + timestamp + "] \r\nErrorMsgST/\r\n" + messageLine + "\r\n/ErrorMsgED\r\n";
}

// A program folder and a PROGRAMDATA folder in a fresh temporary folder; the shared
// log folder exists only when the test makes it.
class SharedErrorLog : public ::testing::Test {
 protected:
  SharedErrorLog() : FClock(TLocalTime{2026, 12, 16, 10, 15, 0, 0}) {
    std::filesystem::create_directories(std::filesystem::path(ProgramFolder()));
    Context.ProgramData = Join(FRoot.Path(), u"ProgramData");
    Context.ExecutablePath = Join(ProgramFolder(), u"ZRCON64.exe");
    Context.Clock = &FClock;
  }
  std::u16string ProgramFolder() const { return Join(FRoot.Path(), u"Program Files"); }
  std::u16string SharedFolder() const {
    return Join(Join(Join(Context.ProgramData, u"Morvane"), u"Common"), u"ErrorLog");
  }
  void MakeSharedFolder() { ASSERT_TRUE(ForceDirectories(SharedFolder())); }
  std::u16string SharedLog() const { return Join(SharedFolder(), u"ZRCON64.log"); }
  std::u16string FallbackLog() const { return Join(ProgramFolder(), u"ZRCON64.log"); }

  test::TempDir FRoot;
  TManualClock FClock;
  TErrorLogContext Context;
};

}  // namespace

TEST_F(SharedErrorLog, EncryptedRecordToTheByte) {
  MakeSharedFolder();
  const std::u16string message = u"下記文字列の復号化に失敗\r\nabc def";
  TZRCON64Util::WriteErrorLog(message, true, Context);

  const std::string bytes = ReadBytes(SharedLog());
  const std::string head = "[2026/12/16 10:15:00] \r\nErrorMsgST/\r\n";
  const std::string tail = "\r\n/ErrorMsgED\r\n";
  ASSERT_TRUE(bytes.starts_with(head)) << bytes;
  ASSERT_TRUE(bytes.ends_with(tail)) << bytes;
  const std::string line = bytes.substr(head.size(), bytes.size() - head.size() - tail.size());
  EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);

  std::u16string plain;
  ASSERT_TRUE(TZRCON64Util::Decrypt(AsciiToUtf16(line), config::kLogKey, plain));
  EXPECT_EQ(plain, TZRCON64Util::GetHashMD5String(message) + message);
  EXPECT_FALSE(FileExists(FallbackLog()));
}

TEST_F(SharedErrorLog, WithoutTheSharedFolderBesideTheExecutable) {
  TZRCON64Util::WriteErrorLog(u"fallback", false, Context);
  EXPECT_EQ(ReadBytes(FallbackLog()), Record("2026/12/16 10:15:00", "fallback"));
  // The shared folder is never created.
  EXPECT_FALSE(DirectoryExists(Context.ProgramData));
  EXPECT_EQ(TZRCON64Util::ErrorLogFolder(Context), ProgramFolder() + kPathDelim);
}

TEST_F(SharedErrorLog, RecordsOfOneSecondInTheOrderOfWriting) {
  MakeSharedFolder();
  TZRCON64Util::WriteErrorLog(u"first", false, Context);
  TZRCON64Util::WriteErrorLog(u"second", false, Context);
  EXPECT_EQ(ReadBytes(SharedLog()), Record("2026/12/16 10:15:00", "first") + Record("2026/12/16 10:15:00", "second"));
}

TEST_F(SharedErrorLog, UnencryptedTextInTheAnsiCodePage) {
  MakeSharedFolder();
  const std::u16string message = u"下記文字列の復号化に失敗\r\nＺＯＲＡ";
  TZRCON64Util::WriteErrorLog(message, false, Context);
  const std::string bytes = ReadBytes(SharedLog());
  EXPECT_EQ(bytes, Record("2026/12/16 10:15:00", Utf16ToAnsi(message)));
  if (test::AnsiIsCp932()) {
    EXPECT_TRUE(bytes.find("\x89\xba") != std::string::npos) << "下 in code page 932";
  }
  EXPECT_EQ(bytes.find("\xe4\xb8\x8b"), std::string::npos) << "下 in UTF-8";
}

TEST_F(SharedErrorLog, RotationAboveTheLimit) {
  MakeSharedFolder();
  const std::u16string old = Join(SharedFolder(), u"ZRCON64.old");
  const std::string record = Record("2026/12/16 10:15:00", "next");
  for (const int64_t size : {TZRCON64Util::kErrorLogLimit, TZRCON64Util::kErrorLogLimit + 1}) {
    const std::string full(static_cast<size_t>(size), 'x');
    WriteBytes(SharedLog(), full);
    WriteBytes(old, "an older backup");
    TZRCON64Util::WriteErrorLog(u"next", false, Context);
    if (size == TZRCON64Util::kErrorLogLimit) {
      EXPECT_EQ(ReadBytes(SharedLog()), full + record) << "exactly at the limit: appended";
      EXPECT_EQ(ReadBytes(old), "an older backup");
    } else {
      EXPECT_EQ(ReadBytes(old), full) << "above the limit: moved aside, the older backup gone";
      EXPECT_EQ(ReadBytes(SharedLog()), record);
    }
  }
}

TEST_F(SharedErrorLog, FailedRotationLosesTheRecordSilently) {
  MakeSharedFolder();
  const std::string full(static_cast<size_t>(TZRCON64Util::kErrorLogLimit) + 1, 'x');
  WriteBytes(SharedLog(), full);
  // A folder in the place of the backup: it can be neither deleted nor replaced.
  ASSERT_TRUE(ForceDirectories(Join(SharedFolder(), u"ZRCON64.old")));
  TZRCON64Util::WriteErrorLog(u"lost", false, Context);
  EXPECT_EQ(ReadBytes(SharedLog()), full);
}

TEST_F(SharedErrorLog, LogHeldByAnotherProcessLosesTheRecordSilently) {
  MakeSharedFolder();
  const std::u16string marker = Join(FRoot.Path(), u"holding");
  test::TChildProcess holder(test::TestProgramPath(u"zrkq_test_holdfile"), {SharedLog(), u"none", marker, u"3000"});
  ASSERT_TRUE(test::WaitForFile(marker, 20000));
  TZRCON64Util::WriteErrorLog(u"lost", true, Context);
  TZRCON64Util::WriteErrorLog(u"lost", false, Context);
  ASSERT_EQ(holder.Wait(30000), 0);
  EXPECT_EQ(ReadBytes(SharedLog()), "");
}

// The real process context: PROGRAMDATA from the environment, the file named after the
// running executable, its folder as the fallback.
TEST_F(SharedErrorLog, HelperProcessNamesTheFileAfterItself) {
  const std::u16string source = test::TestProgramPath(u"zrkq_test_errorlog");
#ifdef _WIN32
  const std::u16string helper = Join(ProgramFolder(), u"ZRCON64.exe");
#else
  const std::u16string helper = Join(ProgramFolder(), u"ZRCON64");
#endif
  std::filesystem::copy_file(std::filesystem::path(source), std::filesystem::path(helper));

  {
    test::TChildProcess run(helper, {u"no shared folder", u"plain", Context.ProgramData});
    ASSERT_EQ(run.Wait(30000), 0);
  }
  EXPECT_TRUE(ReadBytes(FallbackLog()).find("\r\nno shared folder\r\n") != std::string::npos);

  MakeSharedFolder();
  {
    test::TChildProcess run(helper, {u"下記文字列の復号化に失敗\\r\\n", u"encrypt", Context.ProgramData});
    ASSERT_EQ(run.Wait(30000), 0);
  }
  const std::string bytes = ReadBytes(SharedLog());
  ASSERT_TRUE(bytes.starts_with("[")) << bytes;
  const size_t start = bytes.find("ErrorMsgST/\r\n") + 13;
  const std::string line = bytes.substr(start, bytes.find("\r\n", start) - start);
  std::u16string plain;
  ASSERT_TRUE(TZRCON64Util::Decrypt(AsciiToUtf16(line), config::kLogKey, plain)) << line;
  const std::u16string message = u"下記文字列の復号化に失敗\r\n";
  EXPECT_EQ(plain, TZRCON64Util::GetHashMD5String(message) + message);
}

// A shared folder that the judgement refuses (a user made it: not owned by
// Administrators, or writable by others) is not used: the record goes beside the
// executable, as when the folder is missing.
TEST_F(SharedErrorLog, SharedFolderOthersCanChangeIsNotUsed) {
  MakeSharedFolder();
  for (const TFolderTrust trust : {TFolderTrust::ForeignOwner, TFolderTrust::WritableByOthers, TFolderTrust::Link}) {
    std::vector<std::u16string> judged;
    Context.FolderTrust = [&](const std::u16string& folder) {
      judged.push_back(folder);
      return trust;
    };
    TZRCON64Util::WriteErrorLog(u"beside", false, Context);
    ASSERT_EQ(judged.size(), 1u);
    EXPECT_EQ(judged[0], SharedFolder() + kPathDelim);
  }
  EXPECT_FALSE(FileExists(SharedLog()));
  const std::string one = Record("2026/12/16 10:15:00", "beside");
  EXPECT_EQ(ReadBytes(FallbackLog()), one + one + one);
}

// Links where the shared log goes (made on the Linux side for the wine run by
// tests/unit/platform/make_trust_folders.sh, in the test on the host), each with a full
// log and a backup of a victim's that the rotation would delete and replace:
//   pd1  ErrorLog is a link to victim1
//   pd2  Morvane (a folder above it) is a link to tree2, which holds Common\ErrorLog
//   pd3  ErrorLog is a real folder, its ZRCON64.log a link to victim3's log
// The first two go beside the executable; the third loses its record. No victim file
// changes.
TEST_F(SharedErrorLog, LinksOnTheWayAreNeverFollowed) {
  std::u16string root;
  const char* made = std::getenv("ZRKQ_TEST_TRUST_FOLDERS");
  if (made != nullptr) {
    root = Utf8ToUtf16(made) + u"\\errorlog";
  } else {
#ifdef _WIN32
    GTEST_SKIP() << "needs the links of the CTest run folder_trust_unix";
#else
    root = Join(FRoot.Path(), u"errorlog");
    namespace fs = std::filesystem;
    const fs::path r(Utf16ToUtf8(root));
    const std::string full(static_cast<size_t>(TZRCON64Util::kErrorLogLimit) + 10, 'v');
    for (const fs::path& victim : {r / "victim1", r / "tree2" / "Common" / "ErrorLog", r / "victim3"}) {
      fs::create_directories(victim);
      WriteBytes(Utf8ToUtf16((victim / "ZRCON64.log").string()), full);
      WriteBytes(Utf8ToUtf16((victim / "ZRCON64.old").string()), "victim's old");
    }
    fs::create_directories(r / "pd1" / "Morvane" / "Common");
    fs::create_directory_symlink(r / "victim1", r / "pd1" / "Morvane" / "Common" / "ErrorLog");
    fs::create_directories(r / "pd2");
    fs::create_directory_symlink(r / "tree2", r / "pd2" / "Morvane");
    fs::create_directories(r / "pd3" / "Morvane" / "Common" / "ErrorLog");
    fs::create_symlink(r / "victim3" / "ZRCON64.log", r / "pd3" / "Morvane" / "Common" / "ErrorLog" / "ZRCON64.log");
#endif
  }
  const std::u16string victims[] = {Join(root, u"victim1"), Join(Join(Join(root, u"tree2"), u"Common"), u"ErrorLog"),
                                    Join(root, u"victim3")};
  auto untouched = [&] {
    for (const std::u16string& v : victims) {
      if (ReadBytes(Join(v, u"ZRCON64.log")).size() != static_cast<size_t>(TZRCON64Util::kErrorLogLimit) + 10 ||
          ReadBytes(Join(v, u"ZRCON64.old")) != "victim's old")
        return false;
    }
    return true;
  };
  ASSERT_TRUE(untouched());
  const std::string record = Record("2026/12/16 10:15:00", "x");
  for (const char16_t* pd : {u"pd1", u"pd2"}) {
    SCOPED_TRACE(Utf16ToUtf8(pd));
    Context.ProgramData = Join(root, pd);
    std::filesystem::remove(std::filesystem::path(FallbackLog()));
    EXPECT_EQ(TZRCON64Util::ErrorLogFolder(Context), ProgramFolder() + kPathDelim);
    TZRCON64Util::WriteErrorLog(u"x", false, Context);
    EXPECT_EQ(ReadBytes(FallbackLog()), record);
    EXPECT_TRUE(untouched());
  }
  std::filesystem::remove(std::filesystem::path(FallbackLog()));
  Context.ProgramData = Join(root, u"pd3");
  TZRCON64Util::WriteErrorLog(u"x", false, Context);
  EXPECT_TRUE(untouched());
  EXPECT_FALSE(FileExists(FallbackLog()));
  // The rotation alone does not go through the link either.
  const std::u16string shared = Join(Join(Join(Join(root, u"pd3"), u"Morvane"), u"Common"), u"ErrorLog");
  EXPECT_FALSE(TZRCON64Util::RotateErrorLog(Join(shared, u"ZRCON64.log"), Join(shared, u"ZRCON64.old")));
  EXPECT_TRUE(untouched());
}
