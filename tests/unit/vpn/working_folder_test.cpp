// The dial's working folder against what an unelevated user can put into the temporary
// folder: links at the folder, inside it and at the temporary folder itself (symbolic
// links on the host; junctions and symbolic links under wine64 where wine makes them),
// the folder's protection, and the removal of the copy that a dial ended from outside
// leaves behind.
#include "vpn/working_folder.h"

#include <gtest/gtest.h>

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
const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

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
  HANDLE h = CreateFileW(W(at), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "CreateFileW " + std::to_string(GetLastError());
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
  const BOOL ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, r, r->ReparseDataLength + 8, nullptr, 0, &returned, nullptr);
  const DWORD error = GetLastError();
  CloseHandle(h);
  return ok ? "" : "FSCTL_SET_REPARSE_POINT " + std::to_string(error);
}

std::string MakeSymlink(const std::u16string& at, const std::u16string& target, bool folder) {
  constexpr DWORD kAllowUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  const DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | kAllowUnprivileged;
  return CreateSymbolicLinkW(W(at), W(target), flags) ? "" : "CreateSymbolicLinkW " + std::to_string(GetLastError());
}

// The security descriptor of a file or folder as SDDL (owner and DACL), not following a link.
std::string Sddl(const std::u16string& path) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetNamedSecurityInfoW(W(path), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, nullptr, nullptr, &sd) != ERROR_SUCCESS)
    return "<unreadable>";
  LPWSTR text = nullptr;
  std::string out = "<unconvertible>";
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1,
                                                           OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                                           &text, nullptr)) {
    out = Utf16ToUtf8(reinterpret_cast<const char16_t*>(text));
    LocalFree(text);
  }
  LocalFree(sd);
  return out;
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

// DialVPN on the direct path with the program folder of folders, below its TEMP or temp.
int DirectDial(const test::TDialFolders& folders, ras::TRasApi& ras, const std::u16string& temp = {}) {
  TDialContext c;
  c.ProgramFolder = folders.ProgramFolder;
  c.TempFolder = temp.empty() ? folders.TempFolder : temp;
  c.Version = {6, 1};
  c.Ras = &ras;
  return DialVPN(u"ZRCLVPN", u"ws0001", u"S3cret", u"vpn01.example.jp", true, c);
}

// Makes a link at `at` to `target`; empty on success, else why not (the platform or wine
// cannot make it). The link must then show the target's files.
std::string MakeLink(TLinkKind kind, const std::u16string& at, const std::u16string& target, bool folder) {
#ifdef _WIN32
  const std::string why = kind == TLinkKind::Junction ? MakeJunction(at, target) : MakeSymlink(at, target, folder);
#else
  (void)kind;
  std::error_code ec;
  if (folder)
    fs::create_directory_symlink(fs::path(target), fs::path(at), ec);
  else
    fs::create_symlink(fs::path(target), fs::path(at), ec);
  const std::string why = ec ? ec.message() : "";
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
  for (const std::u16string name : {u"{0f1e2d3c-4b5a-4978-8796-a5b4c3d2e1f0}", u"{0F1E2D3C-4B5A-4978-8796-A5B4C3D2E1F0",
                                    u"{0F1E2D3C-4B5A-4978-8796-A5B4C3D2E1FG}", u"{0F1E2D3C+4B5A-4978-8796-A5B4C3D2E1F0}",
                                    u"keep.txt", u""})
    EXPECT_FALSE(IsGuidName(name)) << Utf16ToUtf8(name);
}

class WorkingFolderLinks : public ::testing::Test {
 protected:
  std::u16string WorkingFolderPath() const {
    return WithoutTrailingDelimiters(zrkq::DialWorkingFolder(Folders.TempFolder, true));
  }
  int Dial() { return DirectDial(Folders, Ras); }

  test::TDialFolders Folders;
  test::TPhonebookReadingRas Ras;
};

// Links at the working folder, inside it and at the temporary folder: the dial is refused
// with the folder's message, and the linked folder keeps every file.
TEST_F(WorkingFolderLinks, LinksAreRefusedAndTheirTargetsUntouched) {
  Folders.PutProgramFile(u"CON7", u"ZRCON7", test::EncryptPhonebook(test::kPhonebookTemplate));
  struct Case {
    const char* Name;
    bool FolderLink;  // a folder link, else a file link
    std::function<std::u16string(const std::u16string& victim)> LinkAt;  // makes what is needed, returns the link's path
    std::function<std::u16string()> Message;
  };
  const std::u16string folder = WorkingFolderPath();
  const std::u16string inside = JoinPath(folder, u"inside");
  const std::u16string insideGuid = JoinPath(folder, kVictimGuid);
  const Case cases[] = {
      {"at the working folder", true, [&](const std::u16string&) { return folder; },
       [&] { return WorkingFolderLinkMessage(folder); }},
      {"inside, another name", true, [&](const std::u16string&) { ForceDirectories(folder); return inside; },
       [&] { return WorkingFolderForeignMessage(folder); }},
      {"inside, a GUID name", true, [&](const std::u16string&) { ForceDirectories(folder); return insideGuid; },
       [&] { return WorkingFolderForeignMessage(folder); }},
      {"file link inside, a GUID name", false, [&](const std::u16string&) { ForceDirectories(folder); return insideGuid; },
       [&] { return WorkingFolderForeignMessage(folder); }},
  };
  for (TLinkKind kind : LinkKinds()) {
    for (const Case& c : cases) {
      if (kind == TLinkKind::Junction && !c.FolderLink) continue;  // junctions lead to folders only
      SCOPED_TRACE(std::string(KindName(kind)) + ", " + c.Name);
      std::error_code ec;
      fs::remove_all(fs::path(Folders.TempFolder), ec);
      ForceDirectories(Folders.TempFolder);
      TVictim victim(Folders.Root());
      const std::u16string at = c.LinkAt(victim.Folder);
      const std::string why =
          MakeLink(kind, at, c.FolderLink ? victim.Folder : JoinPath(victim.Folder, kVictimGuid), c.FolderLink);
      if (!why.empty()) {
        std::cout << "[ NOTE     ] " << KindName(kind) << " " << c.Name << ": cannot be made here (" << why << ")\n";
        continue;
      }
      auto e = test::Catch<EWorkingFolderRefused>([&] { Dial(); });
      ASSERT_TRUE(e);
      EXPECT_EQ(e->Message(), c.Message());
      EXPECT_TRUE(victim.Intact());
      EXPECT_EQ(Ras.Count("RasDialW"), 0u);
      // Whatever the run leaves, the link still stands and leads where it did.
      EXPECT_TRUE(c.FolderLink ? FileExists(JoinPath(at, u"keep.txt")) : FileExists(at));
      // Removing the test's link must not reach the victim either.
#ifdef _WIN32
      if (c.FolderLink) RemoveDirectoryW(W(at)); else DeleteFileW(W(at));
#else
      fs::remove(fs::path(at), ec);
#endif
      EXPECT_TRUE(victim.Intact());
    }
  }
}

TEST_F(WorkingFolderLinks, TemporaryFolderThatIsALinkIsRefused) {
  Folders.PutProgramFile(u"CON7", u"ZRCON7", test::EncryptPhonebook(test::kPhonebookTemplate));
  for (TLinkKind kind : LinkKinds()) {
    SCOPED_TRACE(KindName(kind));
    std::error_code ec;
    fs::remove_all(fs::path(Folders.TempFolder), ec);
    TVictim victim(Folders.Root());
    // The victim holds a folder of the working folder's name with a file in it.
    ForceDirectories(JoinPath(victim.Folder, kZoraWorkingFolderName));
    test::WriteFileBytes(JoinPath(JoinPath(victim.Folder, kZoraWorkingFolderName), kVictimGuid), "x");
    const std::string why = MakeLink(kind, Folders.TempFolder, victim.Folder, true);
    if (!why.empty()) {
      std::cout << "[ NOTE     ] " << KindName(kind) << " at TEMP: cannot be made here (" << why << ")\n";
      continue;
    }
    auto e = test::Catch<EWorkingFolderRefused>([&] { Dial(); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Message(), WorkingFolderLinkMessage(Folders.TempFolder));
    EXPECT_TRUE(victim.Intact());
    EXPECT_EQ(test::ReadFileBytes(JoinPath(JoinPath(victim.Folder, kZoraWorkingFolderName), kVictimGuid)), "x");
    // RemoveLeftoverWorkingFolders does not go through it either.
    RemoveLeftoverWorkingFolders(Folders.TempFolder);
    EXPECT_EQ(test::ReadFileBytes(JoinPath(JoinPath(victim.Folder, kZoraWorkingFolderName), kVictimGuid)), "x");
#ifdef _WIN32
    RemoveDirectoryW(W(Folders.TempFolder));
#else
    fs::remove(fs::path(Folders.TempFolder), ec);
#endif
  }
}

// Unix symbolic links made on the Linux side (tests/unit/vpn/make_unix_links.sh; the
// CTest run working_folder_unix_links): what wine shows of them is refused, or, for a
// link to a file (which wine shows as a plain file), only the link goes.
TEST(WorkingFolderUnixLinks, RefusedAndTheirTargetsUntouched) {
  const char* root = std::getenv("ZRKQ_TEST_UNIX_LINKS");
  if (root == nullptr) GTEST_SKIP() << "needs the links of the CTest run working_folder_unix_links";
  const std::u16string r = Utf8ToUtf16(root);
  test::TDialFolders folders;
  folders.PutProgramFile(u"CON7", u"ZRCON7", test::EncryptPhonebook(test::kPhonebookTemplate));
  auto victimIntact = [&] {
    const std::u16string v = JoinPath(r, u"victim");
    return test::ReadFileBytes(JoinPath(v, u"keep.txt")) == "keep" &&
           test::ReadFileBytes(JoinPath(v, kVictimGuid)) == "guid-named, not the tool's" && test::FilesIn(v).size() == 2 &&
           test::ReadFileBytes(JoinPath(JoinPath(JoinPath(r, u"victim2"), kZoraWorkingFolderName), kVictimGuid)) == "x";
  };
  ASSERT_TRUE(victimIntact());
  struct Case {
    const char16_t* Temp;
    std::u16string Message;  // empty: the dial may go ahead
  };
  const auto w = [&](const char16_t* t) { return JoinPath(JoinPath(r, t), kZoraWorkingFolderName); };
  const Case cases[] = {
      {u"t1", WorkingFolderLinkMessage(w(u"t1"))},
      {u"t2", WorkingFolderForeignMessage(w(u"t2"))},
      {u"t3", WorkingFolderForeignMessage(w(u"t3"))},
      {u"t4", u""},
      {u"t5", WorkingFolderLinkMessage(JoinPath(r, u"t5"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Temp));
    test::TPhonebookReadingRas ras;
    std::u16string message;
    try {
      EXPECT_EQ(DirectDial(folders, ras, JoinPath(r, c.Temp)), 0);
    } catch (const Exception& e) {
      message = e.Message();
    }
    if (!c.Message.empty()) {
      EXPECT_EQ(message, c.Message);
      EXPECT_EQ(ras.Count("RasDialW"), 0u);
    } else {
      std::cout << "[ NOTE     ] GUID-named unix link to a file: "
                << (message.empty() ? "only the link was deleted, the dial went ahead" : Utf16ToUtf8(message)) << "\n";
    }
    EXPECT_TRUE(victimIntact());
  }
}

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
    struct stat st{};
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
  // A folder of the user's with an old copy in it: the copy goes, the folder is made anew.
  const std::u16string folder = WithoutTrailingDelimiters(zrkq::DialWorkingFolder(folders.TempFolder, true));
  ForceDirectories(folder);
  test::WriteFileBytes(JoinPath(folder, kVictimGuid), "old copy");
  if (!UserFoldersPassAsTheTools()) {
    EXPECT_FALSE(TWorkingFolder::IsPrivateFolder(folder));
  }

  TProtectionReadingRas ras;
  EXPECT_EQ(DirectDial(folders, ras), 0);
  ASSERT_TRUE(ras.PhonebookBytes);
  EXPECT_TRUE(ras.FolderPrivate);
#ifdef _WIN32
  std::cout << "[ NOTE     ] folder " << ras.FolderSddl << ", copy " << ras.CopySddl << "\n";
  const std::regex folderSddl(R"(O:BAD:PA?I?(\(A;OICI;FA;;;BA\)\(A;OICI;FA;;;SY\)|\(A;OICI;FA;;;SY\)\(A;OICI;FA;;;BA\)))");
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
}

// Runs a dial (zrkq_test_dial_hold, whose RAS never answers) in another process below
// folders and ends that process while the copy is in the working folder.
void DialEndedFromOutside(const test::TDialFolders& folders) {
  folders.PutProgramFile(u"CON7", u"ZRCON7", test::EncryptPhonebook(test::kPhonebookTemplate));
  const std::u16string folder = WithoutTrailingDelimiters(zrkq::DialWorkingFolder(folders.TempFolder, true));
  test::TChildProcess dial(test::TestProgramPath(u"zrkq_test_dial_hold"), {folders.ProgramFolder, folders.TempFolder});
  for (int i = 0; i < 600 && test::FilesIn(folder).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(test::FilesIn(folder).size(), 1u) << "the dial did not get to RAS";
}  // ended here, in the middle of its dial

// A dial ended from outside (the process killed while RAS has the copy) leaves the copy;
// the clean-up that the tool runs at its start removes it, and only what the tool made.
TEST(DialLeftovers, CopyOfAnEndedDialIsRemovedByTheNextStart) {
  test::TDialFolders folders;
  const std::u16string folder = WithoutTrailingDelimiters(zrkq::DialWorkingFolder(folders.TempFolder, true));
  ASSERT_NO_FATAL_FAILURE(DialEndedFromOutside(folders));
  const std::vector<std::u16string> left = test::FilesIn(folder);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(IsGuidName(left[0]));
  EXPECT_TRUE(TWorkingFolder::IsPrivateFolder(folder));

  // A file that is not the tool's stays (and so does the folder that holds it).
  const std::u16string other = JoinPath(folder, u"other.txt");
  test::WriteFileBytes(other, "not the tool's");
  EXPECT_FALSE(TWorkingFolder::RemoveLeftover(folders.TempFolder, kZoraWorkingFolderName));
  EXPECT_TRUE(test::FilesIn(folder) == std::vector<std::u16string>{u"other.txt"});
  std::error_code ec;
  fs::remove(fs::path(other), ec);

  // A folder of the user's (not the tool's protection) is left alone, copy and all
  // (under wine every folder of the process's user passes as the tool's).
  const std::u16string kq = WithoutTrailingDelimiters(zrkq::DialWorkingFolder(folders.TempFolder, false));
  ForceDirectories(kq);
  test::WriteFileBytes(JoinPath(kq, kVictimGuid), "user's");
  RemoveLeftoverWorkingFolders(folders.TempFolder);
  EXPECT_FALSE(fs::exists(fs::path(folder)));
  if (!UserFoldersPassAsTheTools()) {
    EXPECT_EQ(test::ReadFileBytes(JoinPath(kq, kVictimGuid)), "user's");
  }
}

// Ended during the dial again, and the next dial also removes the copy first.
TEST(DialLeftovers, NextDialRemovesTheCopyOfAnEndedOne) {
  test::TDialFolders folders;
  const std::u16string folder = WithoutTrailingDelimiters(zrkq::DialWorkingFolder(folders.TempFolder, true));
  ASSERT_NO_FATAL_FAILURE(DialEndedFromOutside(folders));
  const std::u16string old = test::FilesIn(folder)[0];
  test::TPhonebookReadingRas ras;
  EXPECT_EQ(DirectDial(folders, ras), 0);
  EXPECT_NE(ras.Phonebook.find(u"{"), std::u16string::npos);
  EXPECT_EQ(ras.Phonebook.find(old), std::u16string::npos);
  EXPECT_FALSE(fs::exists(fs::path(folder)));
}

}  // namespace
}  // namespace zrkq
