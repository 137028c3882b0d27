/*
 * Tests of TFile share modes across processes and of the path helpers. A helper program
 * zrkq_test_holdfile gets the path, a share word, a marker path and 20000; the test waits for the
 * marker, then opens the same file itself and checks whether the open is refused.
 */
#include <gtest/gtest.h>

#include "platform/file.h"
#include "unit/test_process.h"
#include "unit/test_util.h"

using namespace zrkq;

// Share modes hold between processes: on Windows as the system enforces them, on the
// host through the lock emulation.
TEST(File, ShareModesHoldAgainstAnotherProcess) {
  test::TempDir dir;
  const std::u16string path = dir.Path() + kPathDelim + u"held.ini";
  const std::u16string marker = dir.Path() + kPathDelim + u"ready";
  test::TChildProcess holder(test::TestProgramPath(u"zrkq_test_holdfile"), {path, u"none", marker, u"20000"});
  // The holder is only known to have the file open once the marker appears; probing earlier would
  // race the child's start.
  ASSERT_TRUE(test::WaitForFile(marker, 20000));

  uint32_t error = 0;
  // With the holder sharing "none", even a read-only open that shares reading must fail with
  // kErrorSharingViolation.
  TFile probe = TFile::Open(path, TFileAccess::Read, TFileShare::Read, TFileDisposition::OpenExisting, error);
  EXPECT_FALSE(probe.IsOpen());
  EXPECT_EQ(error, kErrorSharingViolation);
}

TEST(File, ReadersShareWithReaders) {
  test::TempDir dir;
  const std::u16string path = dir.Path() + kPathDelim + u"shared.ini";
  const std::u16string marker = dir.Path() + kPathDelim + u"ready";
  test::TChildProcess holder(test::TestProgramPath(u"zrkq_test_holdfile"), {path, u"readwrite", marker, u"20000"});
  ASSERT_TRUE(test::WaitForFile(marker, 20000));

  uint32_t error = 0;
  // Here the holder shares read and write, so a reader that shares reading is let in; on failure
  // the error code is printed.
  TFile reader = TFile::Open(path, TFileAccess::Read, TFileShare::Read, TFileDisposition::OpenExisting, error);
  EXPECT_TRUE(reader.IsOpen()) << error;
}

TEST(File, PathParts) {
  // Paths are built with kPathDelim so the same cases hold with either platform's separator.
  const std::u16string d(1, kPathDelim);
  EXPECT_EQ(ExtractFileName(u"a" + d + u"b" + d + u"ZRCON64.exe"), u"ZRCON64.exe");
  EXPECT_EQ(ExtractFileDir(u"a" + d + u"b" + d + u"c.txt"), u"a" + d + u"b");
  EXPECT_EQ(ChangeFileExt(u"a" + d + u"ZRCON64.exe", u".log"), u"a" + d + u"ZRCON64.log");
  // The dot in the folder name a.b is no extension: the new extension is appended to name.
  EXPECT_EQ(ChangeFileExt(u"a.b" + d + u"name", u".old"), u"a.b" + d + u"name.old");
}
