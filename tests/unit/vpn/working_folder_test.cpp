// The dial's working folder below the program folder: what is found at its name (links
// at the folder and inside it, a file, a foreign folder; symbolic links on the host,
// junctions and symbolic links under wine64 where wine makes them) stays as it is and the
// dial goes on beside it; TEMP and the folders above it (links re-pointed during the run,
// the Windows folder's Temp of a run as SYSTEM) play no part; the folder's protection;
// and the removal of the copy that a dial ended from outside leaves behind.
#include "vpn/working_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "platform/text.h"
#include "unit/test_process.h"
#include "unit/test_util.h"
#include "unit/vpn/dial_test_support.h"
#include "unit/vpn/test_env.h"
#include "vpn/vpn_connect_manager.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first: these need its types.
#include <aclapi.h>
#include <sddl.h>
#include <winioctl.h>

#include "platform/handle_win32.h"
#include "platform/wide_text.h"
#else
#include <sys/stat.h>
#endif

namespace zrkq {
namespace {

using test::JoinPath;
namespace fs = std::filesystem;

constexpr char16_t kVictimGuid[] = u"{0F1E2D3C-4B5A-4978-8796-A5B4C3D2E1F0}";

enum class TLinkKind { Junction, Symlink };
const char* KindName(TLinkKind k) { return k == TLinkKind::Junction ? "junction" : "symbolic link"; }

// The kinds of folder link this platform makes.
std::vector<TLinkKind> LinkKinds() {
#ifdef _WIN32
  return {TLinkKind::Junction, TLinkKind::Symlink};
#else
  return {TLinkKind::Symlink};
#endif
}

#ifdef _WIN32
bool OnWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// The mount point form of REPARSE_DATA_BUFFER (declared here: it lives in the DDK's headers).
struct TMountPointReparse {
  DWORD ReparseTag;
  WORD ReparseDataLength;
  WORD Reserved;
  WORD SubstituteNameOffset;
  WORD SubstituteNameLength;
  WORD PrintNameOffset;
  WORD PrintNameLength;
  WCHAR PathBuffer[1];
};

std::string MakeJunction(const std::u16string& at, const std::u16string& target) {
  if (!CreateDirectoryW(W(at), nullptr)) return "CreateDirectoryW " + std::to_string(GetLastError());
  const THandle h(CreateFileW(W(at), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.Valid()) return "CreateFileW " + std::to_string(GetLastError());
  const std::u16string substitute = u"\\??\\" + target;
  std::vector<char> buffer(sizeof(TMountPointReparse) + (substitute.size() + target.size() + 2) * 2);
  auto* r = reinterpret_cast<TMountPointReparse*>(buffer.data());
  r->ReparseTag = IO_REPARSE_TAG_MOUNT_POINT;
  r->SubstituteNameOffset = 0;
  r->SubstituteNameLength = static_cast<WORD>(substitute.size() * 2);
  r->PrintNameOffset = static_cast<WORD>((substitute.size() + 1) * 2);
  r->PrintNameLength = static_cast<WORD>(target.size() * 2);
  std::copy(substitute.begin(), substitute.end(), reinterpret_cast<char16_t*>(r->PathBuffer));
  std::copy(target.begin(), target.end(), reinterpret_cast<char16_t*>(r->PathBuffer) + substitute.size() + 1);
  r->ReparseDataLength = static_cast<WORD>(8 + (substitute.size() + target.size() + 2) * 2);
  DWORD returned = 0;
  const BOOL ok =
      DeviceIoControl(h.Get(), FSCTL_SET_REPARSE_POINT, r, r->ReparseDataLength + 8, nullptr, 0, &returned, nullptr);
  const DWORD error = GetLastError();
  return ok ? "" : "FSCTL_SET_REPARSE_POINT " + std::to_string(error);
}

std::string MakeSymlink(const std::u16string& at, const std::u16string& target, bool folder) {
  constexpr DWORD kAllowUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  const DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | kAllowUnprivileged;
  return CreateSymbolicLinkW(W(at), W(target), flags) ? "" : "CreateSymbolicLinkW " + std::to_string(GetLastError());
}

// The security descriptor of a file or folder as SDDL (owner and DACL), not following a link.
std::string Sddl(const std::u16string& path) {
  TLocalMemory<PSECURITY_DESCRIPTOR> sd;
  if (GetNamedSecurityInfoW(W(path), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, nullptr, nullptr, sd.Put()) != ERROR_SUCCESS)
    return "<unreadable>";
  TLocalMemory<LPWSTR> text;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
          sd.Get(), SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, text.Put(), nullptr))
    return "<unconvertible>";
  return Utf16ToUtf8(reinterpret_cast<const char16_t*>(text.Get()));
}
#endif

// Under wine every folder of the process's user passes as the tool's own (wine keeps no
// security descriptor on files).
bool UserFoldersPassAsTheTools() {
#ifdef _WIN32
  return OnWine();
#else
  return false;
#endif
}

// DialVPN on the direct path from programFolder (the process's values otherwise, TEMP
// included); found receives what the dial found at the working folder's name.
int DirectDial(const std::u16string& programFolder, ras::TRasApi& ras, std::u16string* found = nullptr) {
  TDialContext c = TDialContext::OfProcess();
  c.ProgramFolder = programFolder;
  c.Version = {6, 1};
  c.Is64bitOS = false;
  c.Ras = &ras;
  if (found != nullptr) c.OnWorkingFolderFound = [found](const std::u16string& f) { *found = f; };
  return DialVPN(u"ZRCLVPN", u"ws0001", u"S3cret", u"vpn01.example.jp", true, c);
}

// The folder of the copy RAS was given (without the trailing delimiter).
std::u16string FolderOf(const std::u16string& copy) {
  return copy.size() > 39 ? copy.substr(0, copy.size() - 39) : u"";
}

// The names in a folder, files and folders (none when it does not exist).
std::vector<std::u16string> EntriesIn(const std::u16string& folder) {
  std::vector<std::u16string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fs::path(folder), ec)) out.push_back(e.path().filename().u16string());
  std::sort(out.begin(), out.end());
  return out;
}

// The phonebook as RAS must read it: the template with the entry name in line 1.
std::string ExpectedCopy() {
  std::string expected = test::kPhonebookTemplate;
  expected.replace(0, 4, "[ZRCLVPN]");
  return expected;
}

// Makes a link at `at` to `target`; empty on success, else why not (the platform or wine
// cannot make it). The link must then show the target's files.
std::string MakeLink(TLinkKind kind, const std::u16string& at, const std::u16string& target, bool folder) {
#ifdef _WIN32
  std::string why = kind == TLinkKind::Junction ? MakeJunction(at, target) : MakeSymlink(at, target, folder);
#else
  (void)kind;
  std::error_code ec;
  if (folder) fs::create_directory_symlink(fs::path(target), fs::path(at), ec);
  else
    fs::create_symlink(fs::path(target), fs::path(at), ec);
  std::string why = ec ? ec.message() : "";
#endif
  if (!why.empty()) return why;
  const bool works = folder ? FileExists(JoinPath(at, u"keep.txt")) : FileExists(at);
  return works ? "" : "made, but it does not lead to its target";
}

// A folder outside the temporary folder whose files must survive whatever the dial does.
class TVictim {
 public:
  explicit TVictim(const std::u16string& root) : Folder(JoinPath(root, u"victim")) {
    ForceDirectories(Folder);
    test::WriteFileBytes(JoinPath(Folder, u"keep.txt"), "keep");
    test::WriteFileBytes(JoinPath(Folder, kVictimGuid), "guid-named, not the tool's");
  }
  bool Intact() const {
    return test::ReadFileBytes(JoinPath(Folder, u"keep.txt")) == "keep" &&
           test::ReadFileBytes(JoinPath(Folder, kVictimGuid)) == "guid-named, not the tool's" &&
           test::FilesIn(Folder).size() == 2;
  }
  std::u16string Folder;
};

TEST(WorkingFolderNames, GuidNamesOnly) {
  EXPECT_TRUE(IsGuidName(kVictimGuid));
  EXPECT_TRUE(IsGuidName(NewGuidText()));
  for (const std::u16string name :
       {u"{0f1e2d3c-4b5a-4978-8796-a5b4c3d2e1f0}", u"{0F1E2D3C-4B5A-4978-8796-A5B4C3D2E1F0",
        u"{0F1E2D3C-4B5A-4978-8796-A5B4C3D2E1FG}", u"{0F1E2D3C+4B5A-4978-8796-A5B4C3D2E1F0}", u"keep.txt", u""})
    EXPECT_FALSE(IsGuidName(name)) << Utf16ToUtf8(name);
  // The folders the leftover clean-up may look at: the line's name, or it + "." + a GUID.
  const std::u16string base = kZoraWorkingFolderName;
  EXPECT_TRUE(IsWorkingFolderName(base, base));
  EXPECT_TRUE(IsWorkingFolderName(base + u"." + kVictimGuid, base));
  for (const std::u16string& name : {base + u".", base + u"." + kVictimGuid + u"x", base + u"x" + kVictimGuid,
                                     base + u".keep", std::u16string(kKqWorkingFolderName), base.substr(1)})
    EXPECT_FALSE(IsWorkingFolderName(name, base)) << Utf16ToUtf8(name);
}

class WorkingFolderPlanted : public ::testing::Test {
 protected:
  std::u16string WorkingFolderPath() const {
    return WithoutTrailingDelimiters(zrkq::DialWorkingFolder(Folders.ProgramFolder, true));
  }

  test::TDialFolders Folders;
};

// Whatever is found at the working folder's name (a link at it or inside it, a file, a
// folder with something else in it) stays as it is, the victim a link leads to keeps
// every file, and the dial goes ahead in a folder of its own beside it, which goes again.
TEST_F(WorkingFolderPlanted, LeftAsItIsAndTheDialGoesAheadBesideIt) {
  Folders.PutProgramFile(u"CON7", u"ZRCON7", test::EncryptPhonebook(test::kPhonebookTemplate));
  enum class TPlant { FolderLink, FileLink, File, Folder };
  struct Case {
    const char* Name;
    TPlant Plant;
    std::function<std::u16string()> At;  // makes what is needed, returns where the plant goes
  };
  const std::u16string folder = WorkingFolderPath();
  const auto inside = [&](const std::u16string& name) {
    return [&folder, name] {
      ForceDirectories(folder);
      return JoinPath(folder, name);
    };
  };
  const auto at = [&] { return folder; };  // NOLINT(performance-no-automatic-move): a copy of the captured path
  const Case cases[] = {
      {"link at the working folder", TPlant::FolderLink, at},
      {"link inside, another name", TPlant::FolderLink, inside(u"inside")},
      {"link inside, a GUID name", TPlant::FolderLink, inside(kVictimGuid)},
      {"file link inside, a GUID name", TPlant::FileLink, inside(kVictimGuid)},
      {"file at the working folder's name", TPlant::File, at},
      {"folder at the working folder's name with a file", TPlant::File, inside(u"other.txt")},
      {"folder inside", TPlant::Folder, inside(u"sub")},
  };
  for (TLinkKind kind : LinkKinds()) {
    for (const Case& c : cases) {
      const bool link = c.Plant == TPlant::FolderLink || c.Plant == TPlant::FileLink;
      if (!link && kind != LinkKinds().front()) continue;                        // once is enough
      if (kind == TLinkKind::Junction && c.Plant == TPlant::FileLink) continue;  // junctions lead to folders only
      SCOPED_TRACE(link ? std::string(KindName(kind)) + ", " + c.Name : c.Name);
      std::error_code ec;
      fs::remove_all(fs::path(folder), ec);
      fs::remove(fs::path(folder), ec);
      TVictim victim(Folders.Root());
      const std::u16string plant = c.At();
      if (c.Plant == TPlant::File) {
        test::WriteFileBytes(plant, "planted");
      } else if (c.Plant == TPlant::Folder) {
        ForceDirectories(plant);
      } else {
        const bool toFolder = c.Plant == TPlant::FolderLink;
        const std::string why =
            MakeLink(kind, plant, toFolder ? victim.Folder : JoinPath(victim.Folder, kVictimGuid), toFolder);
        if (!why.empty()) {
          std::cout << "[ NOTE     ] " << KindName(kind) << " " << c.Name << ": cannot be made here (" << why << ")\n";
          continue;
        }
      }
      test::TPhonebookReadingRas ras;
      std::u16string found;
      EXPECT_EQ(DirectDial(Folders.ProgramFolder, ras, &found), 0);
      ASSERT_EQ(ras.Count("RasDialW"), 1u);
      // Beside the planted folder: the working folder's name, "." and the copy's GUID.
      const std::u16string used = FolderOf(ras.Phonebook);
      EXPECT_EQ(used, folder + u"." + ras.Phonebook.substr(ras.Phonebook.size() - 38)) << Utf16ToUtf8(ras.Phonebook);
      EXPECT_EQ(ras.PhonebookBytes, std::optional(ExpectedCopy()));
      EXPECT_EQ(found, WorkingFolderFoundMessage(folder, used + kPathDelim));
      EXPECT_FALSE(fs::exists(fs::path(used)));
      EXPECT_TRUE(victim.Intact());
      // The plant still stands (a link still leads where it did).
      switch (c.Plant) {
        case TPlant::FolderLink: EXPECT_TRUE(FileExists(JoinPath(plant, u"keep.txt"))); break;
        case TPlant::FileLink: EXPECT_TRUE(FileExists(plant)); break;
        case TPlant::File: EXPECT_EQ(test::ReadFileBytes(plant), "planted"); break;
        case TPlant::Folder: EXPECT_TRUE(DirectoryExists(plant)); break;
      }
      // The clean-up at the tool's start and end leaves it too.
      RemoveLeftoverWorkingFolders(Folders.ProgramFolder);
      EXPECT_TRUE(victim.Intact());
      EXPECT_TRUE(fs::exists(fs::symlink_status(fs::path(plant))));
      // Removing the test's link must not reach the victim either.
      if (link) {
#ifdef _WIN32
        if (c.Plant == TPlant::FolderLink) RemoveDirectoryW(W(plant));
        else
          DeleteFileW(W(plant));
#else
        fs::remove(fs::path(plant), ec);
#endif
      }
      EXPECT_TRUE(victim.Intact());
    }
  }
}

// A run as SYSTEM has TEMP = the Windows folder's Temp, where any user can make files
// and folders; a user's TEMP may be anything. The dial never looks there: what is
// planted at the working folders' names in TEMP stays, and the dial goes ahead.
TEST_F(WorkingFolderPlanted, TempPlaysNoPart) {
  Folders.PutProgramFile(u"CON7", u"ZRCON7", test::EncryptPhonebook(test::kPhonebookTemplate));
#ifdef _WIN32
  wchar_t windows[MAX_PATH];
  const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
  ASSERT_TRUE(n > 0 && n < MAX_PATH);
  // Under wine the prefix is the test's own; on Windows this needs an elevated run.
  const std::u16string temp = std::u16string(reinterpret_cast<const char16_t*>(windows), n) + u"\\Temp";
#else
  const std::u16string temp = Folders.TempFolder;  // /tmp is shared with other runs
#endif
  ForceDirectories(temp);
  const std::u16string zora = JoinPath(temp, kZoraWorkingFolderName);
  const std::u16string kq = JoinPath(temp, kKqWorkingFolderName);
  std::error_code ec;
  fs::remove_all(fs::path(zora), ec);
  fs::remove_all(fs::path(kq), ec);
  ForceDirectories(zora);
  test::WriteFileBytes(JoinPath(zora, kVictimGuid), "planted");
  test::WriteFileBytes(kq, "planted");
  test::TEnvScope tempScope(u"TEMP", temp);
  test::TEnvScope tmpScope(u"TMP", temp);

  test::TPhonebookReadingRas ras;
  std::u16string found;
  EXPECT_EQ(DirectDial(Folders.ProgramFolder, ras, &found), 0);
  EXPECT_EQ(FolderOf(ras.Phonebook), WorkingFolderPath());
  EXPECT_EQ(ras.PhonebookBytes, std::optional(ExpectedCopy()));
  EXPECT_TRUE(found.empty()) << Utf16ToUtf8(found);
  RemoveLeftoverWorkingFolders(Folders.ProgramFolder);
  EXPECT_EQ(EntriesIn(zora), std::vector<std::u16string>{kVictimGuid});
  EXPECT_EQ(test::ReadFileBytes(JoinPath(zora, kVictimGuid)), "planted");
  EXPECT_EQ(test::ReadFileBytes(kq), "planted");
  fs::remove_all(fs::path(zora), ec);
  fs::remove(fs::path(kq), ec);
}

// TEMP below a link two levels above it (TEMP = <root>/user/AppData/Local/Temp, with
// user/AppData a link), re-pointed twice during the run: to a folder of the attacker's
// that holds a phonebook at the working folder's place just before RAS reads the copy,
// and back right after. RAS reads the tool's copy from the program folder, and nothing
// is made, read or deleted in either folder the link leads to. root holds the link and
// the folders "real" and "attacker"; the re-pointing renames the folders the link leads
// through, which is what re-pointing the link does to every path through it.
void RepointedAboveTemp(const std::u16string& root) {
  test::TDialFolders folders;
  folders.PutProgramFile(u"CON7", u"ZRCON7", test::EncryptPhonebook(test::kPhonebookTemplate));
  const std::u16string target = JoinPath(root, u"target");  // where user/AppData leads
  const std::u16string attacker = JoinPath(root, u"attacker");
  const std::u16string real = JoinPath(root, u"real");
  const std::u16string temp = JoinPath(JoinPath(JoinPath(JoinPath(root, u"user"), u"AppData"), u"Local"), u"Temp");
  const std::u16string planted =
      JoinPath(JoinPath(JoinPath(JoinPath(attacker, u"Local"), u"Temp"), kZoraWorkingFolderName), kVictimGuid);
  ASSERT_TRUE(FileExists(JoinPath(JoinPath(JoinPath(root, u"user"), u"AppData"), u"keep.txt")))
      << "the link does not lead to target";
  ASSERT_EQ(test::ReadFileBytes(planted), "[ZRCLVPN]\r\nPhoneNumber=attacker.example\r\n");
  const auto snapshot = [&] {
    std::vector<std::u16string> all;
    for (const std::u16string& top : {target, attacker, real}) {
      std::error_code ec;
      for (const auto& e : fs::recursive_directory_iterator(fs::path(top), ec)) all.push_back(e.path().u16string());
    }
    std::sort(all.begin(), all.end());
    return all;
  };
  const auto move = [](const std::u16string& from, const std::u16string& to) {
    std::error_code ec;
    fs::rename(fs::path(from), fs::path(to), ec);
    return !ec;
  };

  class TRepointingRas : public test::TPhonebookReadingRas {
   public:
    std::function<void()> Before, After;
    uint32_t RasDialW(ras::RASDIALEXTENSIONS* extensions, const char16_t* phonebook, ras::RASDIALPARAMSW* params,
                      uint32_t notifierType, void* notifier, ras::HRasConn* connection) override {
      Before();
      const uint32_t r =
          TPhonebookReadingRas::RasDialW(extensions, phonebook, params, notifierType, notifier, connection);
      After();
      return r;
    }
  } ras;
  bool repointed = false, back = false;
  // target is the user's real AppData until the attacker swaps folders under the link.
  const auto before = snapshot();
  ras.Before = [&] { repointed = move(target, real) && move(attacker, target); };
  ras.After = [&] { back = move(target, attacker) && move(real, target); };

  test::TEnvScope tempScope(u"TEMP", temp);
  test::TEnvScope tmpScope(u"TMP", temp);
  EXPECT_EQ(DirectDial(folders.ProgramFolder, ras), 0);
  EXPECT_TRUE(repointed);
  EXPECT_TRUE(back);
  EXPECT_EQ(FolderOf(ras.Phonebook), WithoutTrailingDelimiters(DialWorkingFolder(folders.ProgramFolder, true)));
  EXPECT_EQ(ras.PhonebookBytes, std::optional(ExpectedCopy()));
  RemoveLeftoverWorkingFolders(folders.ProgramFolder);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(test::ReadFileBytes(planted), "[ZRCLVPN]\r\nPhoneNumber=attacker.example\r\n");
  EXPECT_TRUE(test::FilesIn(DialWorkingFolder(folders.ProgramFolder, true)).empty());
}

// Unix symbolic links made on the Linux side (tests/unit/vpn/make_unix_links.sh; the
// CTest run working_folder_unix_links): what wine shows of them at the working folder's
// name stays, and the dial goes ahead beside it; TEMP below a link re-pointed during the
// run plays no part.
TEST(WorkingFolderUnixLinks, LeftAsTheyAreAndTempPlaysNoPart) {
  const char* root = std::getenv("ZRKQ_TEST_UNIX_LINKS");
  if (root == nullptr) GTEST_SKIP() << "needs the links of the CTest run working_folder_unix_links";
  const std::u16string r = Utf8ToUtf16(root);
  auto victimIntact = [&] {
    const std::u16string v = JoinPath(r, u"victim");
    return test::ReadFileBytes(JoinPath(v, u"keep.txt")) == "keep" &&
           test::ReadFileBytes(JoinPath(v, kVictimGuid)) == "guid-named, not the tool's" &&
           test::FilesIn(v).size() == 2;
  };
  ASSERT_TRUE(victimIntact());
  for (const char16_t* program : {u"p1", u"p2", u"p3", u"p4"}) {
    SCOPED_TRACE(Utf16ToUtf8(program));
    const std::u16string folder = JoinPath(r, program);
    const std::u16string phonebook = JoinPath(JoinPath(folder, u"CON7"), u"ZRCON7");
    ForceDirectories(JoinPath(folder, u"CON7"));
    test::WriteFileBytes(phonebook, test::EncryptPhonebook(test::kPhonebookTemplate));
    const std::vector<std::u16string> planted = EntriesIn(JoinPath(folder, kZoraWorkingFolderName));
    test::TPhonebookReadingRas ras;
    std::u16string found;
    EXPECT_EQ(DirectDial(folder, ras, &found), 0);
    const std::u16string used = FolderOf(ras.Phonebook);
    EXPECT_EQ(used.substr(0, used.size() - 39), JoinPath(folder, kZoraWorkingFolderName)) << Utf16ToUtf8(ras.Phonebook);
    EXPECT_EQ(ras.PhonebookBytes, std::optional(ExpectedCopy()));
    EXPECT_FALSE(found.empty());
    RemoveLeftoverWorkingFolders(folder);
    EXPECT_EQ(EntriesIn(JoinPath(folder, kZoraWorkingFolderName)), planted);
    EXPECT_EQ(EntriesIn(folder), (std::vector<std::u16string>{u"CON7", kZoraWorkingFolderName}));
    EXPECT_TRUE(victimIntact());
    std::error_code ec;
    fs::remove_all(fs::path(JoinPath(folder, u"CON7")), ec);
  }
  RepointedAboveTemp(JoinPath(r, u"above"));
}

#ifndef _WIN32
// The same re-pointing with a link the host test makes itself.
TEST(WorkingFolderLinksAboveTemp, RepointedDuringTheRunPlaysNoPart) {
  test::TempDir dir(u"zrkq_above");
  const std::u16string root = dir.Path();
  for (const char16_t* f :
       {u"user", u"target/Local/Temp", u"attacker/Local/Temp/{527A491C-F5C5-43DC-99B7-251EB04769EE}"})
    ForceDirectories(JoinPath(root, f));
  test::WriteFileBytes(JoinPath(JoinPath(root, u"target"), u"keep.txt"), "keep");
  test::WriteFileBytes(
      JoinPath(JoinPath(JoinPath(JoinPath(JoinPath(root, u"attacker"), u"Local"), u"Temp"), kZoraWorkingFolderName),
               kVictimGuid),
      "[ZRCLVPN]\r\nPhoneNumber=attacker.example\r\n");
  fs::create_directory_symlink(fs::path(JoinPath(root, u"target")),
                               fs::path(JoinPath(JoinPath(root, u"user"), u"AppData")));
  RepointedAboveTemp(root);
}
#endif

// Reads what RAS would see during the dial: the folder's and the copy's protection.
class TProtectionReadingRas : public test::TPhonebookReadingRas {
 public:
  uint32_t RasDialW(ras::RASDIALEXTENSIONS* extensions, const char16_t* phonebook, ras::RASDIALPARAMSW* params,
                    uint32_t notifierType, void* notifier, ras::HRasConn* connection) override {
    const std::u16string copy = phonebook;
    const std::u16string folder = copy.substr(0, copy.size() - 39);
    FolderPrivate = TWorkingFolder::IsPrivateFolder(folder);
#ifdef _WIN32
    FolderSddl = Sddl(folder);
    CopySddl = Sddl(copy);
#else
    struct stat st {};
    FolderMode = ::stat(Utf16ToUtf8(folder).c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
    CopyMode = ::stat(Utf16ToUtf8(copy).c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
#endif
    return TPhonebookReadingRas::RasDialW(extensions, phonebook, params, notifierType, notifier, connection);
  }
  bool FolderPrivate = false;
  std::string FolderSddl, CopySddl;
  unsigned FolderMode = 0, CopyMode = 0;
};

TEST(DialWorkingFolderProtection, FolderAndCopyAdmitOnlyAdministratorsAndSystem) {
  test::TDialFolders folders;
  folders.PutProgramFile(u"CON7", u"ZRCON7", test::EncryptPhonebook(test::kPhonebookTemplate));
  const std::u16string folder = WithoutTrailingDelimiters(zrkq::DialWorkingFolder(folders.ProgramFolder, true));

  TProtectionReadingRas ras;
  EXPECT_EQ(DirectDial(folders.ProgramFolder, ras), 0);
  ASSERT_TRUE(ras.PhonebookBytes);
  EXPECT_EQ(FolderOf(ras.Phonebook), folder);
  EXPECT_TRUE(ras.FolderPrivate);
#ifdef _WIN32
  std::cout << "[ NOTE     ] folder " << ras.FolderSddl << ", copy " << ras.CopySddl << "\n";
  const std::regex folderSddl(
      R"(O:BAD:PA?I?(\(A;OICI;FA;;;BA\)\(A;OICI;FA;;;SY\)|\(A;OICI;FA;;;SY\)\(A;OICI;FA;;;BA\)))");
  const std::regex copySddl(R"(O:BAD:PA?I?(\(A;;FA;;;BA\)\(A;;FA;;;SY\)|\(A;;FA;;;SY\)\(A;;FA;;;BA\)))");
  if (OnWine()) {
    // wine 8 keeps no security descriptor on files: what reads back is made from the
    // unix mode (owner the process's user, SYSTEM and the user with full access).
    EXPECT_FALSE(std::regex_match(ras.FolderSddl, folderSddl)) << "wine keeps descriptors now: drop this branch";
  } else {
    EXPECT_TRUE(std::regex_match(ras.FolderSddl, folderSddl)) << ras.FolderSddl;
    EXPECT_TRUE(std::regex_match(ras.CopySddl, copySddl)) << ras.CopySddl;
  }
#else
  EXPECT_EQ(ras.FolderMode, 0700u);
  EXPECT_EQ(ras.CopyMode, 0600u);
#endif
  EXPECT_FALSE(fs::exists(fs::path(folder)));

  // A folder without the tool's protection (made by someone else) is not the tool's to
  // empty, even of GUID-named files (under wine every folder of the process's user
  // passes as the tool's).
  if (!UserFoldersPassAsTheTools()) {
    ForceDirectories(folder);
    test::WriteFileBytes(JoinPath(folder, kVictimGuid), "someone's");
    EXPECT_FALSE(TWorkingFolder::IsPrivateFolder(folder));
    EXPECT_EQ(DirectDial(folders.ProgramFolder, ras), 0);
    EXPECT_NE(FolderOf(ras.Phonebook), folder);
    EXPECT_EQ(test::ReadFileBytes(JoinPath(folder, kVictimGuid)), "someone's");
  }
}

// Runs a dial (zrkq_test_dial_hold, whose RAS never answers) in another process below
// folders and ends that process while the copy is in the working folder.
// folder: the working folder the dial is expected to use.
void DialEndedFromOutside(const test::TDialFolders& folders, const std::u16string& folder) {
  folders.PutProgramFile(u"CON7", u"ZRCON7", test::EncryptPhonebook(test::kPhonebookTemplate));
  test::TChildProcess dial(test::TestProgramPath(u"zrkq_test_dial_hold"), {folders.ProgramFolder});
  for (int i = 0; i < 600 && test::FilesIn(folder).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(test::FilesIn(folder).size(), 1u) << "the dial did not get to RAS";
}  // ended here, in the middle of its dial

// A dial ended from outside (the process killed while RAS has the copy) leaves the copy;
// the clean-up that the tool runs at its start removes it, and only what the tool made.
TEST(DialLeftovers, CopyOfAnEndedDialIsRemovedByTheNextStart) {
  test::TDialFolders folders;
  const std::u16string folder = WithoutTrailingDelimiters(zrkq::DialWorkingFolder(folders.ProgramFolder, true));
  ASSERT_NO_FATAL_FAILURE(DialEndedFromOutside(folders, folder));
  const std::vector<std::u16string> left = test::FilesIn(folder);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(IsGuidName(left[0]));
  EXPECT_TRUE(TWorkingFolder::IsPrivateFolder(folder));

  // A file that is not the tool's stays (and so does the folder that holds it).
  const std::u16string other = JoinPath(folder, u"other.txt");
  test::WriteFileBytes(other, "not the tool's");
  EXPECT_FALSE(TWorkingFolder::RemoveLeftover(folders.ProgramFolder, kZoraWorkingFolderName));
  EXPECT_TRUE(test::FilesIn(folder) == std::vector<std::u16string>{u"other.txt"});
  std::error_code ec;
  fs::remove(fs::path(other), ec);

  // A folder of the user's (not the tool's protection) is left alone, copy and all
  // (under wine every folder of the process's user passes as the tool's).
  const std::u16string kq = WithoutTrailingDelimiters(zrkq::DialWorkingFolder(folders.ProgramFolder, false));
  ForceDirectories(kq);
  test::WriteFileBytes(JoinPath(kq, kVictimGuid), "user's");
  RemoveLeftoverWorkingFolders(folders.ProgramFolder);
  EXPECT_FALSE(fs::exists(fs::path(folder)));
  if (!UserFoldersPassAsTheTools()) {
    EXPECT_EQ(test::ReadFileBytes(JoinPath(kq, kVictimGuid)), "user's");
  }
}

// Ended during the dial again, and the next dial also removes the copy first.
TEST(DialLeftovers, NextDialRemovesTheCopyOfAnEndedOne) {
  test::TDialFolders folders;
  const std::u16string folder = WithoutTrailingDelimiters(zrkq::DialWorkingFolder(folders.ProgramFolder, true));
  ASSERT_NO_FATAL_FAILURE(DialEndedFromOutside(folders, folder));
  const std::u16string old = test::FilesIn(folder)[0];
  test::TPhonebookReadingRas ras;
  EXPECT_EQ(DirectDial(folders.ProgramFolder, ras), 0);
  EXPECT_NE(ras.Phonebook.find(u'{'), std::u16string::npos);
  EXPECT_EQ(ras.Phonebook.find(old), std::u16string::npos);
  EXPECT_FALSE(fs::exists(fs::path(folder)));
}

// A dial that went beside a planted file and was ended there: the clean-up removes its
// folder and copy, and leaves the planted file.
TEST(DialLeftovers, CopyBesideAPlantedFileIsRemovedAndThePlantStays) {
  test::TDialFolders folders;
  const std::u16string planted = WithoutTrailingDelimiters(zrkq::DialWorkingFolder(folders.ProgramFolder, true));
  test::WriteFileBytes(planted, "planted");
  folders.PutProgramFile(u"CON7", u"ZRCON7", test::EncryptPhonebook(test::kPhonebookTemplate));
  const auto beside = [&] {
    std::vector<std::u16string> out;
    for (const std::u16string& name : EntriesIn(folders.ProgramFolder))
      if (name.size() > 39 && IsWorkingFolderName(name, kZoraWorkingFolderName))
        out.push_back(JoinPath(folders.ProgramFolder, name));
    return out;
  };
  {
    test::TChildProcess dial(test::TestProgramPath(u"zrkq_test_dial_hold"), {folders.ProgramFolder});
    for (int i = 0; i < 600 && (beside().empty() || test::FilesIn(beside()[0]).empty()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(beside().size(), 1u);
    ASSERT_EQ(test::FilesIn(beside()[0]).size(), 1u) << "the dial did not get to RAS";
  }  // ended here, in the middle of its dial
  RemoveLeftoverWorkingFolders(folders.ProgramFolder);
  EXPECT_TRUE(beside().empty());
  EXPECT_EQ(test::ReadFileBytes(planted), "planted");
}

}  // namespace
}  // namespace zrkq
