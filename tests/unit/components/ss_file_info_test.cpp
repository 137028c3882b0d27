// TssFileInfo on real files, including one that another process holds without read
// sharing (the log rotation must then see size 0 and leave the log alone).
#include <gtest/gtest.h>

#include "components/ss_file_control.h"
#include "platform/file_system.h"
#include "unit/components/ss_file_control_test_util.h"
#include "unit/test_process.h"

using namespace zrkq;

namespace {

// The file gets 65537 bytes and a fixed write time before SetFileName is called, so each getter
// shows the file as it was at that call. The test never sets the creation or access times, so for
// those it only checks that they are nonzero.
TEST(FileInfo, SizeTimesAndAttributesOfAFile) {
  test::TScratch dir;
  const auto path = dir.File({u"ZRKQConnect.log"}, std::string(65537, 'x'));
  test::SetWriteTime(path, 1700000000);
  TssFileInfo info;
  info.SetFileName(path);
  ASSERT_TRUE(info.IsOK());
  EXPECT_EQ(info.FileName(), path);
  EXPECT_EQ(info.FileSize(), 65537);
  // 1700000000 s after 1970 in 100 ns steps after 1601.
  EXPECT_EQ(info.LastWriteTime(), (1700000000ull + 11644473600ull) * 10000000ull);
  EXPECT_NE(info.CreationTime(), 0u);
  EXPECT_NE(info.LastAccessTime(), 0u);
  EXPECT_EQ(info.Attribute() & kFileAttributeReadOnly, 0u);
}

TEST(FileInfo, AttributePlusAndMinus) {
  test::TScratch dir;
  const auto path = dir.File({u"a.txt"});
  TssFileInfo info;
  info.SetFileName(path);
  ASSERT_TRUE(info.IsOK());
  // AttributePlus returns 0 when it succeeds. It changes both the attribute on disk, which
  // AttributesOf reads back, and the Attribute value that the instance keeps.
  EXPECT_EQ(info.AttributePlus(kFileAttributeReadOnly), 0);
  EXPECT_NE(test::AttributesOf(path) & kFileAttributeReadOnly, 0u);
  EXPECT_NE(info.Attribute() & kFileAttributeReadOnly, 0u);
  // The hidden attribute is tried only where the path delimiter is a backslash. Elsewhere only the
  // read-only bit goes on and off.
  if (test::kWindows) {
    EXPECT_EQ(info.AttributePlus(kFileAttributeHidden), 0);
    EXPECT_EQ(test::AttributesOf(path) & (kFileAttributeHidden | kFileAttributeReadOnly),
              kFileAttributeHidden | kFileAttributeReadOnly);
    EXPECT_EQ(info.AttributeMinus(kFileAttributeHidden), 0);
  }
  EXPECT_EQ(info.AttributeMinus(kFileAttributeReadOnly), 0);
  EXPECT_EQ(test::AttributesOf(path) & (kFileAttributeHidden | kFileAttributeReadOnly), 0u);

  // A name that does not exist leaves IsOK false and the size 0, and both attribute calls return
  // -1 without touching anything.
  TssFileInfo missing;
  missing.SetFileName(dir({u"missing.txt"}));
  EXPECT_FALSE(missing.IsOK());
  EXPECT_EQ(missing.FileSize(), 0);
  EXPECT_EQ(missing.AttributePlus(kFileAttributeReadOnly), -1);
  EXPECT_EQ(missing.AttributeMinus(kFileAttributeReadOnly), -1);
}

TEST(FileInfo, FileHeldWithoutReadSharingReadsAsNotOk) {
  test::TScratch dir;
  const auto held = dir.File({u"ErrorLog", u"ZRKQConnect.log"}, std::string(70000, 'x'));
  const auto other = dir.File({u"other.log"}, std::string(100, 'y'));
  TssFileInfo info;
  info.SetFileName(other);
  ASSERT_EQ(info.FileSize(), 100);

  const auto marker = dir({u"ready"});
  // The helper opens the file with share mode none and creates the marker once it holds the file.
  // Waiting for the marker makes sure the file is already held when SetFileName runs.
  test::TChildProcess holder(test::TestProgramPath(u"zrkq_test_holdfile"), {held, u"none", marker, u"20000"});
  ASSERT_TRUE(test::WaitForFile(marker, 20000));
  info.SetFileName(held);  // the same instance: nothing of the earlier file remains
  // The file is held without read sharing, so it reads as not OK, with size and write time 0. This
  // holds even though the same instance had just read a size of 100.
  EXPECT_FALSE(info.IsOK());
  EXPECT_EQ(info.FileSize(), 0);
  EXPECT_EQ(info.LastWriteTime(), 0u);

  // Another program that lets others read does not stop it.
  const auto shared = dir.File({u"shared.log"}, "abc");
  const auto marker2 = dir({u"ready2"});
  // Run with share mode read, the same helper lets the file be opened, so its 3 bytes are counted.
  test::TChildProcess reader(test::TestProgramPath(u"zrkq_test_holdfile"), {shared, u"read", marker2, u"20000"});
  ASSERT_TRUE(test::WaitForFile(marker2, 20000));
  info.SetFileName(shared);
  EXPECT_TRUE(info.IsOK());
  EXPECT_EQ(info.FileSize(), 3);
}

}  // namespace
