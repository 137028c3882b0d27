// TssFileControl: path splitting, name mapping, wildcards, and deletion on real files
// with real attributes (under wine64: read-only, hidden and system set by the system).
#include <gtest/gtest.h>

#include "components/ss_file_control.h"
#include "components/ss_file_control_impl.h"
#include "platform/file_system.h"
#include "unit/components/ss_file_control_test_util.h"
#include "unit/test_process.h"

using namespace zrkq;
using namespace zrkq::ssfc;
using test::kD;

namespace {

// Checks the ssfc path helpers as pure functions (splitting a target into folder and name, finding
// a wildcard folder component, mapping names through a pattern, matching masks, the
// protected-target rule and the recycle sub-path), then deletion through TssFileControl on real
// files in a scratch folder. Each deletion test gets a fresh scratch folder and scripted control
// from the fixture, whose SetUp fixes the copy mode and the attribute kinds that may be deleted.
// After each ssDeleteFile the tests read FileCount, ErrorCode and ErrorFile, and the control's
// Errors count of reported errors. kD is the host's path delimiter, so the same cases run on
// Windows and elsewhere.
TEST(FileControlPaths, SplitPath) {
  struct Case {
    std::u16string path, folder, name;
    bool namesFolder;
  };
  // A trailing delimiter names the folder itself and gets the name "*.*"; a wildcard name without
  // a dot gains ".*" ("log?" becomes "log?.*"); a name without a wildcard stays as given, and a
  // bare name has an empty Folder.
  const Case cases[] = {
      {u"a" + kD + u"b.txt", u"a" + kD, u"b.txt", false},
      {u"a" + kD + u"RouteLog" + kD + u"*.*", u"a" + kD + u"RouteLog" + kD, u"*.*", false},
      {u"a" + kD + u"ErrorLog" + kD, u"a" + kD + u"ErrorLog" + kD, u"*.*", true},  // the folder itself
      {u"a" + kD + u"*", u"a" + kD, u"*.*", false},                                // wildcard without extension
      {u"a" + kD + u"log?", u"a" + kD, u"log?.*", false},
      {u"a" + kD + u"*.log", u"a" + kD, u"*.log", false},
      {u"a" + kD + u"plain", u"a" + kD, u"plain", false},  // no wildcard: unchanged
      {u"name.txt", u"", u"name.txt", false},
  };
  // Each field is checked on its own, with the path in UTF-8, so a failure names its case.
  for (const Case& c : cases) {
    const TSplitPath sp = SplitPath(c.path);
    EXPECT_EQ(sp.Folder, c.folder) << Utf16ToUtf8(c.path);
    EXPECT_EQ(sp.Name, c.name) << Utf16ToUtf8(c.path);
    EXPECT_EQ(sp.NamesFolder, c.namesFolder) << Utf16ToUtf8(c.path);
  }
}

TEST(FileControlPaths, WildcardFolderComponent) {
  std::u16string base, component, rest;
  // The split falls at the folder component holding the wildcard: base keeps everything before it
  // with its delimiter, and rest keeps what follows, trailing delimiter included.
  ASSERT_TRUE(SplitWildFolder(u"r" + kD + u"logs" + kD + u"2024*" + kD + u"x" + kD, base, component, rest));
  EXPECT_EQ(base, u"r" + kD + u"logs" + kD);
  EXPECT_EQ(component, u"2024*");
  EXPECT_EQ(rest, u"x" + kD);
  // With no wildcard in any folder component the split reports false.
  EXPECT_FALSE(SplitWildFolder(u"r" + kD + u"logs" + kD, base, component, rest));
  if (test::kWindows) {  // the long-path prefix holds no wildcard
    // The "?" in the "\\?\" prefix must not count as a wildcard.
    EXPECT_FALSE(SplitWildFolder(u"\\\\?\\C:\\logs\\", base, component, rest));
  }
}

TEST(FileControlPaths, NameMapping) {
  struct Case {
    const char16_t* source;
    const char16_t* pattern;
    const char16_t* expected;
  };
  // Pattern characters are applied in turn: for "xyz.txt" and "a?c.*", "a" replaces "x", "?" keeps
  // "y", "c" replaces "z", and "*" keeps "txt", giving "ayc.txt".
  const Case cases[] = {
      {u"data.txt", u"*.bak", u"data.bak"},
      {u"xyz.txt", u"a?c.*", u"ayc.txt"},  // literal characters replace, "?" keeps
      {u"x.txt", u"a?c.*", u"ac.txt"},     // a shorter source: literals appended, "?" adds nothing
      {u"data.txt", u"*.", u"data"},       // an extension mapped to nothing loses its dot
      {u"README", u"*.*", u"README"},      // no extension stays without one
      {u"archive.tar.gz", u"*.*", u"archive.tar.gz"},
      {u"data.txt", u"*_old.*", u"data_old.txt"},  // after "*" the source is used up: appended
      {u"ab.txt", u"?.log", u"a.log"},
      {u"data.txt", u"*.?", u"data.t"},
      {u"a.txt", u"b*.*", u"b.txt"},
      {u"data.txt", u"fixed.log", u"fixed.log"},  // no wildcard: the name itself
  };
  for (const Case& c : cases)
    EXPECT_EQ(MapName(c.source, c.pattern), c.expected) << Utf16ToUtf8(c.source) << " / " << Utf16ToUtf8(c.pattern);
}

TEST(FileControlPaths, HostWildcardRules) {
  struct Case {
    const char16_t* name;
    const char16_t* mask;
    bool match;
  };
  // "a*.*" matches "abc" because a ".*" tail also matches a name without a dot, yet "a." rejects
  // "a.b". The last case has a name of many a's and a final b against a mask that ends in "c", so
  // it cannot match, and it must be answered rather than hang.
  const Case cases[] = {
      {u"abc", u"*.*", true},
      {u"abc", u"a*.*", true},  // "x.*" also matches "x"
      {u"abc", u"abc.", true},
      {u"a.b", u"a.", false},
      {u"abc.txt", u"*.log", false},
      {u"abc.txt", u"a?c.txt", true},
      {u"ac.txt", u"a?c.txt", false},
      {u"x.txt.bak", u"*.txt", false},
      {u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", u"*a*a*a*a*a*a*a*a*a*a*a*a*c", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << Utf16ToUtf8(c.name) << " / " << Utf16ToUtf8(c.mask);
}

TEST(FileControlPaths, ProtectedTargetRule) {
  const std::u16string root = test::kWindows ? u"C:\\" : u"/";
  // The folder set is built by hand so the rule is tested apart from the machine's real folders:
  // FixedRoots, Folders protected only in themselves, and Trees protected at any depth below.
  TProtectedFolders folders;
  folders.FixedRoots = {root};
  folders.Folders = {root + u"Windows", root + u"Morvane" + kD + u"Common"};
  folders.Trees = {root + u"Windows" + kD + u"System32"};
  struct Case {
    std::u16string target;
    uint32_t code;
  };
  // The cases show that only an "all files" target is refused: 5 in a fixed root, 19 in a
  // protected folder or anywhere under a tree, and 0 for a narrower mask or a subfolder of a plain
  // protected folder.
  const Case cases[] = {
      {root + u"*.*", 5},
      {root + u"*.log", 0},                   // only "all files" is refused
      {root + u"windows" + kD + u"*.*", 19},  // without regard to case
      {root + u"Morvane" + kD + u"Common" + kD + u"*.*", 19},
      {root + u"Morvane" + kD + u"Common" + kD + u"ErrorLog" + kD + u"*.*", 0},
      {root + u"Windows" + kD + u"System32" + kD + u"drivers" + kD + u"etc" + kD + u"*.*", 19},
      {root + u"Windows" + kD + u"System32" + kD + u"drivers" + kD + u"*.sys", 0},
      {root + u"Windows" + kD + u"Temp" + kD + u"*.*", 0},
      {root + u"data" + kD + u"*.*", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ProtectedTargetCode(c.target, folders), c.code) << Utf16ToUtf8(c.target);
}

// The drive's colon is dropped, a share gains a "UNC" part, the long-path prefix is stripped, and
// on the host the leading "/" goes.
TEST(FileControlPaths, RecycleSubPath) {
  if (test::kWindows) {
    EXPECT_EQ(RecycleSubPath(u"C:\\work\\data\\"), u"C\\work\\data\\");
    EXPECT_EQ(RecycleSubPath(u"\\\\server\\share\\x\\"), u"UNC\\server\\share\\x\\");
    EXPECT_EQ(RecycleSubPath(u"\\\\?\\D:\\x\\"), u"D\\x\\");
  } else {
    EXPECT_EQ(RecycleSubPath(u"/work/data/"), u"work/data/");
  }
}

// ---- deletion -------------------------------------------------------------------------

class FileControlDelete : public ::testing::Test {
 protected:
  test::TScratch dir;
  test::TScriptedControl fc;
  void SetUp() override {
    // The tool's instance: overwrite, all files, read-only, hidden and system included.
    fc->CopyMode = TssCopyMode::cmOverwrite;
    // Files carrying read-only, hidden or system attributes are deleted only when their kind is in
    // this set; the tests below narrow it to show files being passed over.
    fc->Attribute = {TssFileAttr::atReadOnly, TssFileAttr::atHidden, TssFileAttr::atSystem};
  }
};

TEST_F(FileControlDelete, RouteLogFolderLosesItsFilesButKeepsSubfolders) {
  const auto ro = dir.File({u"RouteLog", u"route1.log"}, "1", kFileAttributeReadOnly);
  const auto hidden = dir.File({u"RouteLog", u"route2.log"}, "2", kFileAttributeHidden);
  const auto system = dir.File({u"RouteLog", u"netsh.log"}, "3", kFileAttributeSystem | kFileAttributeHidden);
  const auto inner = dir.File({u"RouteLog", u"sub", u"keep.log"});
  if (test::kWindows) {
    ASSERT_EQ(test::AttributesOf(hidden) & kFileAttributeHidden, kFileAttributeHidden);
  }
  ASSERT_EQ(test::AttributesOf(ro) & kFileAttributeReadOnly, kFileAttributeReadOnly);

  // A mask in a folder deletes only the files in it: three here, with the subfolder, its file and
  // the folder itself kept.
  EXPECT_TRUE(fc->ssDeleteFile(dir({u"RouteLog", u"*.*"})));
  EXPECT_EQ(fc->FileCount(), 3);
  EXPECT_EQ(fc->ErrorCode(), 0u);
  EXPECT_FALSE(FileExists(ro));
  EXPECT_FALSE(FileExists(hidden));
  EXPECT_FALSE(FileExists(system));
  EXPECT_TRUE(FileExists(inner));
  EXPECT_TRUE(DirectoryExists(dir({u"RouteLog"})));
  EXPECT_EQ(fc.Errors, 0);
}

// A missing folder, a missing file or a mask with no match all count as success with no files and
// no error.
TEST_F(FileControlDelete, MissingFolderOrNoMatchIsSuccess) {
  EXPECT_TRUE(fc->ssDeleteFile(dir({u"missing", u"*.*"})));
  EXPECT_EQ(fc->FileCount(), 0);
  EXPECT_TRUE(fc->ssDeleteFile(dir({u"missing"}) + kD));
  EXPECT_TRUE(fc->ssDeleteFile(dir({u"missing.log"})));
  dir.File({u"a.txt"});
  EXPECT_TRUE(fc->ssDeleteFile(dir({u"*.log"})));
  EXPECT_EQ(fc->FileCount(), 0);
  EXPECT_EQ(fc.Errors, 0);
}

TEST_F(FileControlDelete, TrailingDelimiterRemovesTheFolderAfterItsFiles) {
  dir.File({u"ErrorLog", u"ZRKQConnect.log"});
  dir.File({u"ErrorLog", u"ZR3CLDError.old"}, "x", kFileAttributeReadOnly);
  // With the trailing delimiter the folder's files go first and then the folder; the read-only one
  // counts because atReadOnly is set.
  EXPECT_TRUE(fc->ssDeleteFile(dir({u"ErrorLog"}) + kD));
  EXPECT_EQ(fc->FileCount(), 2);
  EXPECT_FALSE(DirectoryExists(dir({u"ErrorLog"})));
}

TEST_F(FileControlDelete, SubfolderKeepsTheFolderAndFailsTheRemoval) {
  dir.File({u"ErrorLog", u"ZRKQConnect.log"});
  dir.Folder({u"ErrorLog", u"sub"});
  // Without atDirectory the subfolder stays, so removing the folder fails with the
  // directory-not-empty code after its file has already gone.
  EXPECT_FALSE(fc->ssDeleteFile(dir({u"ErrorLog"}) + kD));
  EXPECT_EQ(fc->FileCount(), 1);
  EXPECT_EQ(fc->ErrorCode(), kErrorDirNotEmpty);
  // ErrorFile names the folder without its trailing delimiter.
  EXPECT_EQ(fc->ErrorFile(), dir({u"ErrorLog"}));
  EXPECT_FALSE(FileExists(dir({u"ErrorLog", u"ZRKQConnect.log"})));
  EXPECT_TRUE(DirectoryExists(dir({u"ErrorLog", u"sub"})));
  EXPECT_EQ(fc.Errors, 1);
}

TEST_F(FileControlDelete, ReadOnlyFilesArePassedOverWithoutAtReadOnly) {
  fc->Attribute = {TssFileAttr::atHidden, TssFileAttr::atSystem};
  const auto ro = dir.File({u"w", u"locked.txt"}, "x", kFileAttributeReadOnly);
  const auto plain = dir.File({u"w", u"plain.txt"});
  EXPECT_TRUE(fc->ssDeleteFile(dir({u"w", u"*.*"})));
  EXPECT_EQ(fc->FileCount(), 1);
  EXPECT_TRUE(FileExists(ro));
  EXPECT_FALSE(FileExists(plain));
  // Named alone it is passed over too, without an error.
  EXPECT_TRUE(fc->ssDeleteFile(ro));
  EXPECT_EQ(fc->FileCount(), 0);
  EXPECT_TRUE(FileExists(ro));
}

TEST_F(FileControlDelete, HiddenAndSystemFilesNeedTheirKinds) {
  // Hidden and system attributes are set only on Windows, so elsewhere there is nothing to pass
  // over.
  if (!test::kWindows) GTEST_SKIP() << "the host has no hidden or system files";
  fc->Attribute = {TssFileAttr::atReadOnly};
  const auto hidden = dir.File({u"w", u"h.txt"}, "x", kFileAttributeHidden);
  const auto system = dir.File({u"w", u"s.txt"}, "x", kFileAttributeSystem);
  const auto plain = dir.File({u"w", u"p.txt"});
  EXPECT_TRUE(fc->ssDeleteFile(dir({u"w", u"*.*"})));
  EXPECT_EQ(fc->FileCount(), 1);
  EXPECT_TRUE(FileExists(hidden));
  EXPECT_TRUE(FileExists(system));
  EXPECT_FALSE(FileExists(plain));

  // With only atSystem the system file goes while the hidden one still stays.
  fc->Attribute = {TssFileAttr::atSystem};
  EXPECT_TRUE(fc->ssDeleteFile(dir({u"w", u"*.*"})));
  EXPECT_TRUE(FileExists(hidden));
  EXPECT_FALSE(FileExists(system));
}

TEST_F(FileControlDelete, SubfoldersOnlyWithAtDirectoryAndAWildcard) {
  dir.File({u"t", u"a.log"});
  dir.File({u"t", u"sub", u"b.log"});
  dir.File({u"t", u"sub", u"deeper", u"c.log"}, "x", kFileAttributeReadOnly);
  fc->Attribute = {TssFileAttr::atReadOnly, TssFileAttr::atDirectory};
  // The subfolder's own name without a wildcard: found, not touched.
  EXPECT_TRUE(fc->ssDeleteFile(dir({u"t", u"sub"})));
  EXPECT_TRUE(DirectoryExists(dir({u"t", u"sub"})));
  // With atDirectory and a wildcard, subfolders are emptied and removed in full, read-only deeper
  // file included: a.log, b.log and c.log make 3.
  EXPECT_TRUE(fc->ssDeleteFile(dir({u"t", u"*.*"})));
  EXPECT_EQ(fc->FileCount(), 3);
  EXPECT_FALSE(DirectoryExists(dir({u"t", u"sub"})));
  EXPECT_TRUE(DirectoryExists(dir({u"t"})));
}

TEST_F(FileControlDelete, WildcardFolderPartRunsForEachMatchingFolder) {
  dir.File({u"logs", u"2023-01", u"x.log"});
  dir.File({u"logs", u"2023-02", u"y.log"});
  dir.File({u"logs", u"2023-02", u"keep.txt"});
  dir.File({u"logs", u"other", u"z.log"});
  // The file mask runs in each folder matching "2023*": two .log files go, while keep.txt and the
  // non-matching folder stay.
  EXPECT_TRUE(fc->ssDeleteFile(dir({u"logs", u"2023*", u"*.log"})));
  EXPECT_EQ(fc->FileCount(), 2);
  EXPECT_FALSE(FileExists(dir({u"logs", u"2023-01", u"x.log"})));
  EXPECT_FALSE(FileExists(dir({u"logs", u"2023-02", u"y.log"})));
  EXPECT_TRUE(FileExists(dir({u"logs", u"2023-02", u"keep.txt"})));
  EXPECT_TRUE(FileExists(dir({u"logs", u"other", u"z.log"})));
}

// A file that another program holds open stops the deletion at that file.
TEST_F(FileControlDelete, HeldFileFailsWithItsCodeAndPath) {
  const auto held = dir({u"held", u"busy.log"});
  dir.Folder({u"held"});
  const auto marker = dir({u"ready"});
  // A helper program opens the file and then writes the marker; the test waits for the marker so
  // the file is surely held before deleting.
  test::TChildProcess holder(test::TestProgramPath(u"zrkq_test_holdfile"), {held, u"none", marker, u"20000"});
  ASSERT_TRUE(test::WaitForFile(marker, 20000));
  // The deletion stops with the sharing-violation code and the held file's path, and the file
  // remains.
  EXPECT_FALSE(fc->ssDeleteFile(held));
  EXPECT_EQ(fc->ErrorCode(), kErrorSharingViolation);
  EXPECT_EQ(fc->ErrorFile(), held);
  EXPECT_EQ(fc->FileCount(), 0);
  EXPECT_EQ(fc.Errors, 1);
  EXPECT_TRUE(FileExists(held));
}

// An empty path is refused with code 50, no ErrorFile and one reported error.
TEST_F(FileControlDelete, EmptyPathIsError50) {
  EXPECT_FALSE(fc->ssDeleteFile(u""));
  EXPECT_EQ(fc->ErrorCode(), 50u);
  EXPECT_TRUE(fc->ErrorFile().empty());
  EXPECT_EQ(fc.Errors, 1);
  // The next operation starts clean.
  EXPECT_TRUE(fc->ssDeleteFile(dir({u"none.txt"})));
  EXPECT_EQ(fc->ErrorCode(), 0u);
}

TEST_F(FileControlDelete, PendingMessagesAreProcessedAfterEachFile) {
  TManualClock clock({2024, 5, 1, 12, 0, 0, 0});
  // The manual clock takes the control's clock, so its message pumps can be counted.
  TssFileControlAccess::Of(fc.Control).Clock = &clock;
  for (const char16_t* n : {u"1.txt", u"2.txt", u"3.txt"}) dir.File({u"m", n});
  EXPECT_TRUE(fc->ssDeleteFile(dir({u"m", u"*.txt"})));
  // One pump after each deleted file: three files, three pumps.
  EXPECT_EQ(clock.MessagePumps, 3);
}

}  // namespace
