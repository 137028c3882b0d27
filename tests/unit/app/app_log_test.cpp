// The application log: real files in a temporary program folder, a manual clock.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "unit/app/app_fixture.h"
#include "unit/test_process.h"

using namespace zrkq;
using test::DecryptBody;
using test::ParseLog;

namespace {

using TLogTest = test::TFormFixture;

const std::u16string kVpnFailed = u"【TFMZRKQMonitoringMain.ConnectVPN】FAILED";

// Another process that holds `path` open without sharing until the returned object goes.
std::unique_ptr<test::TChildProcess> HoldWithoutSharing(const std::u16string& path, const std::u16string& marker) {
  auto holder = std::make_unique<test::TChildProcess>(test::TestProgramPath(u"zrkq_test_holdfile"),
                                                      std::vector<std::u16string>{path, u"none", marker, u"60000"});
  EXPECT_TRUE(test::WaitForFile(marker, 20000)) << "the holder did not start";
  return holder;
}

// A log file of exactly `size` bytes (one line of filler, CR LF at the end).
std::string Filler(size_t size) { return std::string(size - 2, 'f') + "\r\n"; }

}  // namespace

TEST_F(TLogTest, Paths) {
  const std::u16string d(1, kPathDelim);
  EXPECT_EQ(form.GetLogFolderPath(), folder.Path() + d + u"ErrorLog");
  EXPECT_EQ(form.GetLogFilePath(), folder.Path() + d + u"ErrorLog" + d + u"ZRKQConnect.log");
  EXPECT_EQ(form.GetLogBackupPath(), folder.Path() + d + u"ErrorLog" + d + u"ZR3CLDError.old");
}

TEST_F(TLogTest, FirstEntryCreatesFolderAndFile) {
  ASSERT_FALSE(DirectoryExists(form.GetLogFolderPath()));
  form.WriteErrorEntry(kVpnFailed);
  const std::string log = Log();
  ASSERT_TRUE(log.starts_with("[2024/03/05 07:08:09] \r\nErrorMsgST/\r\n")) << log;
  ASSERT_TRUE(log.ends_with("\r\n/ErrorMsgED\r\n\r\n")) << log;
  const auto entries = ParseLog(log);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(DecryptBody(entries[0].Body), kVpnFailed);
  EXPECT_EQ(entries[0].Body.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos)
      << "the body is the encrypted text in one line";
}

TEST_F(TLogTest, EntriesOfEachKindFollowEachOther) {
  form.WriteErrorEntry(u"【TZRKQMonitoringMain.DisconnectVPN】ReturnCode = 623");
  clock.Set({2024, 12, 31, 23, 59, 58, 0});
  form.WriteExceptionEntry(u"TFMZRKQMonitoringMain.Execute", u"RasApi32.dllの呼び出しに失敗しました。");
  clock.Set({2025, 1, 1, 0, 0, 1, 0});
  form.WriteInfoEntry(u"サービスからのお知らせ");

  const auto entries = ParseLog(Log());
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].Timestamp, "2024/03/05 07:08:09");
  EXPECT_EQ(entries[0].StartTag, "ErrorMsgST/");
  EXPECT_EQ(entries[0].EndTag, "/ErrorMsgED");
  EXPECT_EQ(DecryptBody(entries[0].Body), u"【TZRKQMonitoringMain.DisconnectVPN】ReturnCode = 623");
  EXPECT_EQ(entries[1].Timestamp, "2024/12/31 23:59:58");
  EXPECT_EQ(entries[1].StartTag, "ExceptMsgST/");
  EXPECT_EQ(entries[1].EndTag, "/ExceptMsgED");
  EXPECT_EQ(DecryptBody(entries[1].Body),
            u"【TFMZRKQMonitoringMain.Execute】異常終了 E.Message=RasApi32.dllの呼び出しに失敗しました。");
  EXPECT_EQ(entries[2].Timestamp, "2025/01/01 00:00:01");
  EXPECT_EQ(entries[2].StartTag, "InfoMsgST/");
  EXPECT_EQ(entries[2].EndTag, "/InfoMsgED");
  EXPECT_EQ(DecryptBody(entries[2].Body), u"サービスからのお知らせ");
}

TEST_F(TLogTest, RotatesOnlyAboveTheLimit) {
  ASSERT_TRUE(ForceDirectories(form.GetLogFolderPath()));
  // Exactly at the limit: the entry is appended.
  test::WriteBytes(form.GetLogFilePath(), Filler(65536));
  form.WriteErrorEntry(u"at the limit");
  EXPECT_FALSE(FileExists(form.GetLogBackupPath()));
  std::string log = Log();
  ASSERT_GT(log.size(), 65536u);
  EXPECT_EQ(log.substr(0, 65536), Filler(65536));
  EXPECT_EQ(DecryptBody(ParseLog(log.substr(65536))[0].Body), u"at the limit");

  // One byte above: the log moves to the backup (replacing the old one), the entry
  // starts a new log.
  test::WriteBytes(form.GetLogBackupPath(), "old backup");
  test::WriteBytes(form.GetLogFilePath(), Filler(65537));
  form.WriteErrorEntry(kVpnFailed);
  EXPECT_EQ(test::ReadBytes(form.GetLogBackupPath()), Filler(65537));
  const auto entries = ParseLog(Log());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(DecryptBody(entries[0].Body), kVpnFailed);
}

// A backup that cannot be deleted (another process holds it) stops the rotation: the
// entry goes to the end of the over-size log and the backup stays as it was.
TEST_F(TLogTest, BackupThatCannotBeDeletedStopsTheRotation) {
  ASSERT_TRUE(ForceDirectories(form.GetLogFolderPath()));
  test::WriteBytes(form.GetLogBackupPath(), "old backup");
  test::WriteBytes(form.GetLogFilePath(), Filler(70000));
  {
    const auto holder = HoldWithoutSharing(form.GetLogBackupPath(), InFolder(u"holding"));
    form.WriteErrorEntry(kVpnFailed);
  }
  EXPECT_EQ(test::ReadBytes(form.GetLogBackupPath()), "old backup");
  const std::string log = Log();
  ASSERT_GT(log.size(), 70000u);
  EXPECT_EQ(log.substr(0, 70000), Filler(70000));
  EXPECT_EQ(DecryptBody(ParseLog(log.substr(70000))[0].Body), kVpnFailed);
}

TEST_F(TLogTest, FailedEncryptionWritesAnEmptyBody) {
  form.SetEncryptText([](const std::u16string&, const std::u16string&, std::u16string& out) {
    out = u"left behind";
    return false;
  });
  std::u16string encoded = u"x";
  EXPECT_FALSE(form.GetEncodeStr(u"text", config::kLogKey, encoded));
  EXPECT_EQ(encoded, u"");
  form.WriteErrorEntry(kVpnFailed);
  EXPECT_EQ(Log(), "[2024/03/05 07:08:09] \r\nErrorMsgST/\r\n\r\n/ErrorMsgED\r\n\r\n");
}

// An encryption that raises: GetEncodeStr reports it in an exception entry of its own
// (encrypted once more), then the caller's entry follows with an empty body.
TEST_F(TLogTest, EncryptionThatRaisesOnceIsReported) {
  int calls = 0;
  form.SetEncryptText([&](const std::u16string& text, const std::u16string& key, std::u16string& out) {
    if (++calls == 1) throw std::runtime_error("cipher broke");
    return TCrypto::GetEncryptedString(text, key, out);
  });
  form.WriteErrorEntry(kVpnFailed);
  const auto entries = ParseLog(Log());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].StartTag, "ExceptMsgST/");
  EXPECT_EQ(DecryptBody(entries[0].Body), u"【TFMZRKQMonitoringMain.GetEncodeStr】異常終了 E.Message=cipher broke");
  EXPECT_EQ(entries[1].StartTag, "ErrorMsgST/");
  EXPECT_EQ(entries[1].Body, "");
  EXPECT_EQ(calls, 2);
}

// When the encryption of that report raises as well, it is swallowed: no recursion, no
// report, only the caller's entry with an empty body.
TEST_F(TLogTest, EncryptionThatAlwaysRaisesDoesNotRecurse) {
  int calls = 0;
  form.SetEncryptText([&](const std::u16string&, const std::u16string&, std::u16string&) -> bool {
    ++calls;
    throw EOSError(u"provider gone", 0xC0000001);
  });
  form.WriteErrorEntry(kVpnFailed);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(Log(), "[2024/03/05 07:08:09] \r\nErrorMsgST/\r\n\r\n/ErrorMsgED\r\n\r\n");
  // The guard is released again: the next failure is reported.
  calls = 0;
  form.SetEncryptText([&](const std::u16string& text, const std::u16string& key, std::u16string& out) {
    if (++calls == 1) throw std::runtime_error("again");
    return TCrypto::GetEncryptedString(text, key, out);
  });
  form.WriteErrorEntry(kVpnFailed);
  EXPECT_EQ(ParseLog(Log()).size(), 3u);
}

// The log cannot be written: the entry is lost, nothing raises, the caller goes on.
TEST_F(TLogTest, LogHeldByAnotherProcessLosesTheEntrySilently) {
  ASSERT_TRUE(ForceDirectories(form.GetLogFolderPath()));
  test::WriteBytes(form.GetLogFilePath(), "earlier\r\n");
  {
    const auto holder = HoldWithoutSharing(form.GetLogFilePath(), InFolder(u"holding"));
    form.WriteErrorEntry(kVpnFailed);
    form.WriteLog(u"ErrorMsgST/\r\n\r\n/ErrorMsgED");
  }
  EXPECT_EQ(Log(), "earlier\r\n");
  form.WriteErrorEntry(kVpnFailed);  // free again: written
  EXPECT_EQ(ParseLog(Log().substr(9)).size(), 1u);
}

TEST_F(TLogTest, LogFolderThatCannotBeCreatedIsSilent) {
  test::WriteBytes(InFolder(u"ErrorLog"), "a file where the folder belongs");
  form.WriteErrorEntry(kVpnFailed);
  form.WriteExceptionEntry(u"TFMZRKQMonitoringMain.Execute", u"x");
  EXPECT_EQ(test::ReadBytes(InFolder(u"ErrorLog")), "a file where the folder belongs");
  EXPECT_FALSE(DirectoryExists(form.GetLogFolderPath()));
}

// Clearing removes the files of the log folder and the folder; a subfolder stays and
// keeps the folder. A missing folder is no error.
TEST_F(TLogTest, ClearLogFolder) {
  form.ClearLogFolder();
  form.WriteErrorEntry(kVpnFailed);
  test::WriteBytes(form.GetLogBackupPath(), "backup");
  form.ClearLogFolder();
  EXPECT_FALSE(DirectoryExists(form.GetLogFolderPath()));

  form.WriteErrorEntry(kVpnFailed);
  const std::u16string sub = form.GetLogFolderPath() + kPathDelim + u"keep";
  ASSERT_TRUE(ForceDirectories(sub));
  form.ClearLogFolder();
  EXPECT_FALSE(FileExists(form.GetLogFilePath()));
  EXPECT_TRUE(DirectoryExists(sub));
}
