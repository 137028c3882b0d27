// The judgement of a folder an elevated program reads settings from, starts programs
// from or writes logs into: security descriptors as Windows gives them (from SDDL, since
// wine keeps none on files), the host's unix owner and mode, and real folders (links on
// the way, a folder anyone may write to).
#include "platform/folder_trust.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "platform/text.h"
#include "unit/test_util.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zrkq {
namespace {

namespace fs = std::filesystem;

constexpr char16_t kTi[] = u"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
constexpr char16_t kUser[] = u"S-1-5-21-1004336348-1177238915-682003330-1001";

TEST(FolderTrustSddl, OwnerAndEntries) {
  if (!JudgeFolderSddl(u"O:BAD:").has_value()) GTEST_SKIP() << "no security descriptors on this platform";
  const std::u16string ti(kTi), user(kUser);
  struct Case {
    const char* Name;
    std::u16string Sddl;
    TFolderTrust Expected;
  };
  const Case cases[] = {
      // What Windows gives Program Files, and the install folder as the MSI sets it.
      {"Program Files",
       u"O:" + ti + u"D:P(A;;FA;;;" + ti + u")(A;CIIO;GA;;;" + ti +
           u")(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)(A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)"
           u"(A;;0x1200a9;;;BU)(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)(A;;0x1200a9;;;AC)(A;OICIIO;GXGR;;;AC)",
       TFolderTrust::Trusted},
      {"install folder of the MSI", u"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)",
       TFolderTrust::Trusted},
      {"owner SYSTEM", u"O:SYD:P(A;OICI;FA;;;SY)", TFolderTrust::Trusted},
      {"owner TrustedInstaller", u"O:" + ti + u"D:P(A;OICI;FA;;;BA)", TFolderTrust::Trusted},
      {"empty DACL", u"O:BAD:P", TFolderTrust::Trusted},
      {"deny entries only take away", u"O:BAD:(D;;FA;;;WD)(A;OICI;FA;;;BA)", TFolderTrust::Trusted},
      {"OWNER RIGHTS", u"O:BAD:(A;OICI;FA;;;OW)", TFolderTrust::Trusted},
      // Made by an administrator below C:\, inheriting "Authenticated Users: Modify".
      {"C:\\X inheriting from C:\\",
       u"O:BAD:AI(A;ID;FA;;;BA)(A;OICIIOID;GA;;;BA)(A;ID;FA;;;SY)(A;OICIIOID;GA;;;SY)(A;OICIID;0x1200a9;;;BU)"
       u"(A;ID;0x1301bf;;;AU)(A;OICIIOID;SDGXGWGR;;;AU)",
       TFolderTrust::WritableByOthers},
      {"Users add files", u"O:BAD:(A;;FA;;;BA)(A;;0x2;;;BU)", TFolderTrust::WritableByOthers},
      {"Everyone adds folders", u"O:BAD:(A;;FA;;;BA)(A;;0x4;;;WD)", TFolderTrust::WritableByOthers},
      {"INTERACTIVE generic write", u"O:BAD:(A;;FA;;;BA)(A;;GW;;;IU)", TFolderTrust::WritableByOthers},
      {"Authenticated Users generic all", u"O:BAD:(A;;GA;;;AU)", TFolderTrust::WritableByOthers},
      {"a user's full control", u"O:BAD:(A;;FA;;;BA)(A;;FA;;;" + user + u")", TFolderTrust::WritableByOthers},
      {"Users change the DACL", u"O:BAD:(A;;0x40000;;;BU)", TFolderTrust::WritableByOthers},
      {"Users take ownership", u"O:BAD:(A;;0x80000;;;BU)", TFolderTrust::WritableByOthers},
      {"Users delete the folder", u"O:BAD:(A;;SD;;;BU)", TFolderTrust::WritableByOthers},
      {"Users delete children", u"O:BAD:(A;;0x40;;;BU)", TFolderTrust::WritableByOthers},
      {"Users write attributes", u"O:BAD:(A;;0x100;;;BU)", TFolderTrust::WritableByOthers},
      // Inherit-only: not the folder itself, but every file and folder in it.
      {"Users write what it holds", u"O:BAD:(A;;FA;;;BA)(A;OICIIO;GW;;;BU)", TFolderTrust::WritableByOthers},
      {"CREATOR OWNER inherit-only", u"O:BAD:(A;OICI;FA;;;BA)(A;OICIIO;GA;;;CO)", TFolderTrust::Trusted},
      {"no DACL at all", u"O:BAD:NO_ACCESS_CONTROL", TFolderTrust::WritableByOthers},
      // A folder a user made under ProgramData: the user owns it.
      {"made by a user under ProgramData",
       u"O:" + user +
           u"D:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIIOID;GA;;;CO)(A;OICIID;0x1200a9;;;BU)(A;CIID;DCLCRPCR;;;"
           u"BU)",
       TFolderTrust::ForeignOwner},
      {"owner a user", u"O:" + user + u"D:P(A;OICI;FA;;;BA)", TFolderTrust::ForeignOwner},
      {"owner Users", u"O:BUD:P(A;OICI;FA;;;BA)", TFolderTrust::ForeignOwner},
      {"owner Everyone", u"O:WDD:P(A;OICI;FA;;;BA)", TFolderTrust::ForeignOwner},
      {"no owner", u"D:P(A;OICI;FA;;;BA)", TFolderTrust::ForeignOwner},
  };
  for (const Case& c : cases) {
#ifdef _WIN32
    // wine 8's SDDL reader makes an empty DACL of NO_ACCESS_CONTROL, not the NULL DACL.
    if (c.Sddl.ends_with(u"NO_ACCESS_CONTROL") && GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) {
      std::cout << "[ NOTE     ] " << c.Name << ": not read as Windows reads it under wine\n";
      continue;
    }
#endif
    EXPECT_EQ(JudgeFolderSddl(c.Sddl), c.Expected) << c.Name << ": " << Utf16ToUtf8(c.Sddl);
  }
}

TEST(FolderTrustUnixMode, OwnerAndMode) {
  struct Case {
    unsigned Owner, Mode;
    TFolderTrust Expected;
  };
  const Case cases[] = {
      {0, 040755, TFolderTrust::Trusted},          {1000, 040700, TFolderTrust::Trusted},
      {1001, 040755, TFolderTrust::ForeignOwner},  {0, 040775, TFolderTrust::WritableByOthers},
      {0, 040757, TFolderTrust::WritableByOthers}, {0, 041777, TFolderTrust::WritableByOthers},
      {0, 0100644, TFolderTrust::Missing},         {0, 0120777, TFolderTrust::Missing},
  };
  for (const Case& c : cases)
    EXPECT_EQ(JudgeUnixFolderMode(c.Owner, c.Mode, 1000), c.Expected) << std::oct << c.Owner << " " << c.Mode;
}

TEST(FolderTrustFolders, MadeFolderMissingPathAndFile) {
  test::TempDir dir(u"zrkq_trust");
  EXPECT_EQ(JudgeFolderTrust(dir.Path()), TFolderTrust::Trusted);
  EXPECT_EQ(JudgeFolderTrust(dir.Path() + u"/"), TFolderTrust::Trusted);
  EXPECT_EQ(JudgeFolderTrust(dir / u"missing"), TFolderTrust::Missing);
  std::ofstream(fs::path(dir / u"file")) << "x";
  EXPECT_EQ(JudgeFolderTrust(dir / u"file"), TFolderTrust::Missing);
}

#ifndef _WIN32
TEST(FolderTrustFolders, LinksOnThePathAndOpenModes) {
  test::TempDir dir(u"zrkq_trust");
  const fs::path root(Utf16ToUtf8(dir.Path()));
  fs::create_directories(root / "real" / "inner");
  fs::create_directory_symlink(root / "real", root / "link");
  EXPECT_EQ(JudgeFolderTrust(Utf8ToUtf16((root / "link").string())), TFolderTrust::Link);
  EXPECT_EQ(JudgeFolderTrust(Utf8ToUtf16((root / "link" / "inner").string())), TFolderTrust::Link);
  EXPECT_EQ(JudgeFolderTrust(Utf8ToUtf16((root / "real" / "inner").string())), TFolderTrust::Trusted);
  ::chmod((root / "real").c_str(), 0777);
  EXPECT_EQ(JudgeFolderTrust(Utf8ToUtf16((root / "real").string())), TFolderTrust::WritableByOthers);
  ::chmod((root / "real").c_str(), 0775);
  EXPECT_EQ(JudgeFolderTrust(Utf8ToUtf16((root / "real").string())), TFolderTrust::WritableByOthers);
}
#endif

// Folders made on the Linux side for the wine run (tests/unit/platform/make_trust_folders.sh,
// the CTest run folder_trust_unix): what wine makes of their unix mode and links.
TEST(FolderTrustUnixFolders, WineJudgesUnixModeAndLinks) {
  const char* root = std::getenv("ZRKQ_TEST_TRUST_FOLDERS");
  if (root == nullptr) GTEST_SKIP() << "needs the folders of the CTest run folder_trust_unix";
  const std::u16string r = Utf8ToUtf16(root);
  const auto at = [&](const char16_t* name) { return r + u"\\" + name; };
  EXPECT_EQ(JudgeFolderTrust(at(u"private")), TFolderTrust::Trusted);
  EXPECT_EQ(JudgeFolderTrust(at(u"everyone")), TFolderTrust::WritableByOthers);
  EXPECT_EQ(JudgeFolderTrust(at(u"link")), TFolderTrust::Link);
  EXPECT_EQ(JudgeFolderTrust(at(u"link\\inner")), TFolderTrust::Link);
  EXPECT_EQ(JudgeFolderTrust(at(u"private\\inner")), TFolderTrust::Trusted);
}

}  // namespace
}  // namespace zrkq
