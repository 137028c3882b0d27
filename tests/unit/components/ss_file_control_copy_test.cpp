// TssFileControl: copies (update rule, CopyFiles, name mapping, folders), moves and the
// trash folder, on real files.
#include <gtest/gtest.h>

#include "components/ss_file_control.h"
#include "components/ss_file_control_impl.h"
#include "platform/file_system.h"
#include "unit/components/ss_file_control_test_util.h"
#include "unit/test_process.h"

using namespace zrkq;
using test::kD;

namespace {

// Exercises TssFileControl's copy, move and recycle operations against real files in a scratch
// folder. Each test builds files with chosen contents, write times and attributes through
// TScratch, sets options on the scripted control (CopyMode, CopyFiles, Attribute), runs one
// operation and checks the resulting files with FileCount, ErrorCode and ErrorFile. Options stay
// set on the control between calls within a test, so later steps of a test depend on settings made
// earlier. The recycle test installs a manual clock so that the day folder name and the age of old
// day folders are fixed.
constexpr int64_t kBase = 1700000000;  // an even second: the start of a two-second step

// gtest builds a fresh fixture for every test, so each test starts with an empty scratch folder
// and a control with its default options.
class FileControlCopy : public ::testing::Test {
 protected:
  test::TScratch dir;
  test::TScriptedControl fc;
};

// The log rotation: copy the log over the backup; a missing log copies nothing.
TEST_F(FileControlCopy, SingleFileCopyAndMissingSource) {
  const auto log = dir.File({u"ErrorLog", u"ZRKQConnect.log"}, "entry\r\n");
  // A fixed write time on the source lets the copy's time be compared with a known value below.
  test::SetWriteTime(log, kBase);
  const auto old = dir({u"ErrorLog", u"ZR3CLDError.old"});
  fc->CopyMode = TssCopyMode::cmOverwrite;
  EXPECT_TRUE(fc->ssCopyFile(log, old));
  EXPECT_EQ(fc->FileCount(), 1);
  EXPECT_EQ(test::ReadText(old), "entry\r\n");
  TFileDetails d;
  ASSERT_EQ(GetFileDetails(old, d), kErrorSuccess);
  TFileDetails s;
  ASSERT_EQ(GetFileDetails(log, s), kErrorSuccess);
  EXPECT_EQ(d.LastWriteTime, s.LastWriteTime);  // the copy keeps the source's time

  // A source that does not exist is not an error: the call returns true and counts no file.
  EXPECT_TRUE(fc->ssCopyFile(dir({u"ErrorLog", u"absent.log"}), dir({u"out", u"absent.log"})));
  EXPECT_EQ(fc->FileCount(), 0);
  EXPECT_FALSE(DirectoryExists(dir({u"out"})));  // nothing to copy: no folder made either
}

TEST_F(FileControlCopy, CreatesMissingDestinationFolders) {
  const auto src = dir.File({u"a.txt"}, "A");
  EXPECT_TRUE(fc->ssCopyFile(src, dir({u"x", u"y", u"z", u"a.txt"})));
  EXPECT_EQ(test::ReadText(dir({u"x", u"y", u"z", u"a.txt"})), "A");
}

// cmUpdate at the two-second resolution of the old file date.
TEST_F(FileControlCopy, UpdateRule) {
  struct Case {
    int64_t source, destination;
    bool replaced;
  };
  // kBase and kBase + 1 both divide by two to 850000000, the same step, so the source is not
  // newer; kBase + 2 gives step 850000001 and wins.
  const Case cases[] = {
      {kBase + 1, kBase, false},     // older by a second, but in the same two-second step
      {kBase + 2, kBase, true},      // an earlier step
      {kBase, kBase + 3600, false},  // a newer destination stays
      {kBase, kBase, false},
  };
  fc->CopyMode = TssCopyMode::cmUpdate;
  // Every pass writes both files again, so each case starts from an "old" destination whatever the
  // previous case did.
  for (const Case& c : cases) {
    const auto src = dir.File({u"s", u"f.txt"}, "new");
    const auto dst = dir.File({u"d", u"f.txt"}, "old");
    test::SetWriteTime(src, c.source);
    test::SetWriteTime(dst, c.destination);
    EXPECT_TRUE(fc->ssCopyFile(src, dst));
    EXPECT_EQ(test::ReadText(dst), c.replaced ? "new" : "old") << c.source << " over " << c.destination;
    EXPECT_EQ(fc->FileCount(), c.replaced ? 1 : 0);
  }
}

TEST_F(FileControlCopy, OverwriteReplacesANewerReadOnlyHiddenDestination) {
  const auto src = dir.File({u"s", u"f.txt"}, "new");
  const auto dst = dir.File({u"d", u"f.txt"}, "old");
  test::SetWriteTime(src, kBase);
  test::SetWriteTime(dst, kBase + 3600);
  SetAttributesOf(dst, kFileAttributeReadOnly | kFileAttributeHidden);
  fc->CopyMode = TssCopyMode::cmOverwrite;
  EXPECT_TRUE(fc->ssCopyFile(src, dst));
  EXPECT_EQ(test::ReadText(dst), "new");
}

TEST_F(FileControlCopy, CopyFilesModes) {
  struct Case {
    TssCopyFiles mode;
    bool a, bNew, c;
    int count;
  };
  // a.txt exists only in the source, b.txt in both with the newer source, and c.txt only in the
  // destination; count is the number of files copied, so at most a and b.
  const Case cases[] = {
      {TssCopyFiles::cfAllFiles, true, true, true, 2},
      {TssCopyFiles::cfExistFiles, false, true, true, 1},
      {TssCopyFiles::cfNotExistFiles, true, false, true, 1},
      {TssCopyFiles::cfRestFilesDelete, true, true, false, 2},
  };
  fc->CopyMode = TssCopyMode::cmUpdate;
  for (const Case& c : cases) {
    // Each mode gets its own scratch folder because cfRestFilesDelete removes c.txt and earlier
    // modes add a.txt.
    test::TScratch d;
    test::SetWriteTime(d.File({u"src", u"a.txt"}, "A"), kBase + 10);
    test::SetWriteTime(d.File({u"src", u"b.txt"}, "B-new"), kBase + 10);
    test::SetWriteTime(d.File({u"dst", u"b.txt"}, "B-old"), kBase);
    d.File({u"dst", u"c.txt"}, "C");
    fc->CopyFiles = c.mode;
    SCOPED_TRACE(static_cast<int>(c.mode));
    EXPECT_TRUE(fc->ssCopyFile(d({u"src", u"*.*"}), d({u"dst", u"*.*"})));
    EXPECT_EQ(FileExists(d({u"dst", u"a.txt"})), c.a);
    EXPECT_EQ(test::ReadText(d({u"dst", u"b.txt"})), c.bNew ? "B-new" : "B-old");
    EXPECT_EQ(FileExists(d({u"dst", u"c.txt"})), c.c);
    EXPECT_EQ(fc->FileCount(), c.count);
  }
}

TEST_F(FileControlCopy, ExistFilesWithoutDestinationFolderDoesNothing) {
  dir.File({u"src", u"a.txt"});
  fc->CopyFiles = TssCopyFiles::cfExistFiles;
  // The trailing separator marks the destination as a folder; with cfExistFiles a folder that is
  // absent means no file qualifies, and no folder is made.
  EXPECT_TRUE(fc->ssCopyFile(dir({u"src", u"*.*"}), dir({u"dst"}) + kD));
  EXPECT_FALSE(DirectoryExists(dir({u"dst"})));
}

TEST_F(FileControlCopy, DestinationNameMapping) {
  dir.File({u"src", u"a.txt"}, "A");
  dir.File({u"src", u"b.txt"}, "B");
  dir.File({u"src", u"c.log"}, "C");
  // The source's * part is put into the destination pattern: a.txt gives a_old.bak; c.log does not
  // match *.txt and is not copied.
  EXPECT_TRUE(fc->ssCopyFile(dir({u"src", u"*.txt"}), dir({u"out", u"*_old.bak"})));
  EXPECT_EQ(fc->FileCount(), 2);
  EXPECT_EQ(test::ReadText(dir({u"out", u"a_old.bak"})), "A");
  EXPECT_EQ(test::ReadText(dir({u"out", u"b_old.bak"})), "B");
  EXPECT_FALSE(FileExists(dir({u"out", u"c_old.bak"})));
}

TEST_F(FileControlCopy, ReadOnlySourcesNeedAtReadOnly) {
  dir.File({u"src", u"ro.txt"}, "R", kFileAttributeReadOnly);
  dir.File({u"src", u"rw.txt"}, "W");
  // Attribute has no atReadOnly here, so the read-only source is skipped while the writable one is
  // copied.
  fc->Attribute = {TssFileAttr::atHidden, TssFileAttr::atSystem};
  EXPECT_TRUE(fc->ssCopyFile(dir({u"src", u"*.*"}), dir({u"out"}) + kD));
  EXPECT_FALSE(FileExists(dir({u"out", u"ro.txt"})));
  EXPECT_TRUE(FileExists(dir({u"out", u"rw.txt"})));
  fc->Attribute = {TssFileAttr::atReadOnly};
  EXPECT_TRUE(fc->ssCopyFile(dir({u"src", u"*.*"}), dir({u"out"}) + kD));
  EXPECT_EQ(test::ReadText(dir({u"out", u"ro.txt"})), "R");
}

TEST_F(FileControlCopy, SubfoldersCopiedRecursivelyWithAtDirectory) {
  dir.File({u"src", u"top.txt"});
  dir.File({u"src", u"sub", u"inner.txt"}, "I");
  // Without atDirectory a folder copy takes only the files directly inside it.
  EXPECT_TRUE(fc->ssCopyFile(dir({u"src"}) + kD, dir({u"out"}) + kD));
  EXPECT_FALSE(DirectoryExists(dir({u"out", u"sub"})));
  fc->Attribute = {TssFileAttr::atReadOnly, TssFileAttr::atDirectory};
  EXPECT_TRUE(fc->ssCopyFile(dir({u"src"}) + kD, dir({u"out"}) + kD));
  EXPECT_EQ(test::ReadText(dir({u"out", u"sub", u"inner.txt"})), "I");
  // A destination inside the source is not copied into itself.
  EXPECT_TRUE(fc->ssCopyFile(dir({u"src", u"*.*"}), dir({u"src", u"sub", u"*.*"})));
  // Had the copy descended into its own output, sub would hold a nested sub.
  EXPECT_FALSE(DirectoryExists(dir({u"src", u"sub", u"sub"})));
}

TEST_F(FileControlCopy, WildcardFolderPartsMapToTheDestination) {
  dir.File({u"src", u"2023-01", u"x.log"}, "X");
  dir.File({u"src", u"2023-02", u"y.log"}, "Y");
  dir.File({u"src", u"other", u"z.log"});
  // Folder parts map like file names: 2023-01 becomes 2023-01.bak, and "other" does not match
  // 2023* and gets no folder.
  EXPECT_TRUE(fc->ssCopyFile(dir({u"src", u"2023*", u"*.log"}), dir({u"dst", u"*.bak", u"*.*"})));
  EXPECT_EQ(fc->FileCount(), 2);
  EXPECT_EQ(test::ReadText(dir({u"dst", u"2023-01.bak", u"x.log"})), "X");
  EXPECT_EQ(test::ReadText(dir({u"dst", u"2023-02.bak", u"y.log"})), "Y");
  EXPECT_FALSE(DirectoryExists(dir({u"dst", u"other.bak"})));
}

TEST_F(FileControlCopy, BadArgumentsAreError50) {
  const auto src = dir.File({u"a.txt"});
  struct Case {
    std::u16string src, dst;
  };
  // The three cases are an empty source, an empty destination and a folder source with a file
  // destination; each is refused with code 50 and no file named.
  const Case cases[] = {{u"", src}, {src, u""}, {dir({u"folder"}) + kD, dir({u"file.txt"})}};
  for (const Case& c : cases) {
    // Reset the counter so each case is checked for exactly one reported error.
    fc.Errors = 0;
    EXPECT_FALSE(fc->ssCopyFile(c.src, c.dst));
    EXPECT_EQ(fc->ErrorCode(), 50u);
    EXPECT_TRUE(fc->ErrorFile().empty());
    EXPECT_EQ(fc.Errors, 1);
  }
}

// A file copied onto itself must not lose its content on the way.
TEST_F(FileControlCopy, CopyOntoItselfFailsAndKeepsTheFile) {
  const auto f = dir.File({u"self.txt"}, "content");
  fc->CopyMode = TssCopyMode::cmOverwrite;
  // Source and destination are the same path; the copy must fail before the file is opened for
  // writing.
  EXPECT_FALSE(fc->ssCopyFile(f, f));
  EXPECT_NE(fc->ErrorCode(), 0u);
  EXPECT_EQ(fc->ErrorFile(), f);
  EXPECT_EQ(test::ReadText(f), "content");
}

TEST_F(FileControlCopy, SourceHeldWithoutReadSharingFails) {
  const auto held = dir({u"busy.log"});
  const auto marker = dir({u"ready"});
  // A child program keeps the file open without sharing and creates the marker once it holds it;
  // the wait gives it up to 20 seconds.
  test::TChildProcess holder(test::TestProgramPath(u"zrkq_test_holdfile"), {held, u"none", marker, u"20000"});
  ASSERT_TRUE(test::WaitForFile(marker, 20000));
  EXPECT_FALSE(fc->ssCopyFile(held, dir({u"copy.log"})));
  EXPECT_EQ(fc->ErrorCode(), kErrorSharingViolation);
  EXPECT_EQ(fc->ErrorFile(), held);
  // A file whose copy was attempted counts even though the copy failed.
  EXPECT_EQ(fc->FileCount(), 1);  // the attempt counts
  EXPECT_FALSE(FileExists(dir({u"copy.log"})));
}

// ---- move and trash ---------------------------------------------------------------------

TEST_F(FileControlCopy, MoveIntoAFolder) {
  dir.File({u"w", u"a.log"}, "A");
  dir.File({u"w", u"b.log"}, "B", kFileAttributeReadOnly);
  dir.File({u"w", u"c.txt"}, "C");
  // The destination a.log is read-only, yet the move replaces it with the source's content.
  dir.File({u"out", u"a.log"}, "old A", kFileAttributeReadOnly);
  // A destination without a trailing separator is still taken as the folder to move into.
  EXPECT_TRUE(fc->ssMoveFile(dir({u"w", u"*.log"}), dir({u"out"})));
  EXPECT_EQ(fc->FileCount(), 2);
  EXPECT_EQ(test::ReadText(dir({u"out", u"a.log"})), "A");
  EXPECT_EQ(test::ReadText(dir({u"out", u"b.log"})), "B");
  EXPECT_FALSE(FileExists(dir({u"w", u"a.log"})));
  EXPECT_TRUE(FileExists(dir({u"w", u"c.txt"})));

  // A folder path moves its files and removes the emptied folder; with atDirectory its
  // subfolders go along.
  dir.File({u"w", u"sub", u"d.txt"}, "D");
  fc->Attribute = {TssFileAttr::atReadOnly, TssFileAttr::atDirectory};
  EXPECT_TRUE(fc->ssMoveFile(dir({u"w"}) + kD, dir({u"out"}) + kD));
  EXPECT_FALSE(DirectoryExists(dir({u"w"})));
  EXPECT_EQ(test::ReadText(dir({u"out", u"sub", u"d.txt"})), "D");
  EXPECT_EQ(test::ReadText(dir({u"out", u"c.txt"})), "C");
}

TEST_F(FileControlCopy, RecycleDeleteMovesIntoADayFolderAndDropsOldDays) {
  // The clock fixes today as 2024-05-01, which names the day folder 20240501 and dates the old day
  // folders.
  TManualClock clock({2024, 5, 1, 9, 30, 0, 0});
  TssFileControlAccess::Of(fc.Control).Clock = &clock;
  const auto work = dir.Folder({u"work"});
  dir.File({u"work", u"a.txt"}, "A", kFileAttributeReadOnly);
  dir.File({u"work", u"h.txt"}, "H", kFileAttributeHidden);
  dir.File({u"work", u"sub", u"b.txt"}, "B");
  const auto trash = dir.Folder({u"trash"});
  dir.File({u"trash", u"20240330", u"old.txt"});     // 32 days before: dropped
  dir.File({u"trash", u"20240402", u"recent.txt"});  // 29 days before: kept
  dir.File({u"trash", u"keep", u"x.txt"});           // not a day folder: kept
  // Attribute is empty, yet the read-only and hidden files are moved and counted (three files),
  // because the recycle uses its own settings for the call and restores the caller's afterwards.
  fc->Attribute = {};
  fc->CopyMode = TssCopyMode::cmUpdate;

  EXPECT_TRUE(fc->ssRecycleDelete(work + kD, trash));
  EXPECT_EQ(fc->RecycleRootPath(), trash);
  EXPECT_EQ(fc->FileCount(), 3);
  EXPECT_FALSE(DirectoryExists(work));
  // The trash path is the day folder followed by a sub-path derived from the full path of the
  // deleted folder, so different folders deleted on one day do not collide.
  const std::u16string day = trash + kD + u"20240501" + kD + ssfc::RecycleSubPath(FullPathName(work + kD));
  EXPECT_EQ(test::ReadText(day + u"a.txt"), "A");
  EXPECT_EQ(test::ReadText(day + u"h.txt"), "H");
  EXPECT_EQ(test::ReadText(day + u"sub" + kD + u"b.txt"), "B");
  EXPECT_FALSE(DirectoryExists(dir({u"trash", u"20240330"})));
  EXPECT_TRUE(DirectoryExists(dir({u"trash", u"20240402"})));
  EXPECT_TRUE(DirectoryExists(dir({u"trash", u"keep"})));
  // The call's own settings are given back.
  EXPECT_TRUE(fc->Attribute == TssFileType{});
  EXPECT_EQ(fc->CopyMode, TssCopyMode::cmUpdate);
}

}  // namespace
