// The dial's working folder on Windows. Every entry is opened with
// FILE_FLAG_OPEN_REPARSE_POINT (the link itself, never its target) and checked through
// its handle before anything is done with it; a file is deleted through that handle
// (FileDispositionInfo) and only when the path its handle resolves to is the entry of
// the working folder, never through a path that could be resolved again. The working
// folder is held open without FILE_SHARE_DELETE while it is in use, so it cannot be
// renamed away and replaced by a link. The folder above it is the tool's own folder,
// which only administrators can write to; it is trusted as the tool's programs there are.
#include <windows.h>
// windows.h first: the security headers need its types.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/handle_win32.h"
#include "platform/process_identity.h"
#include "platform/text.h"
#include "platform/wide_text.h"
#include "vpn/working_folder.h"

namespace zrkq {
namespace {

// Owner Administrators; DACL protected (nothing inherited from the user's TEMP), full
// access for Administrators and SYSTEM, inherited by what is created inside.
constexpr wchar_t kPrivateFolderSddl[] = L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
constexpr wchar_t kPrivateFileSddl[] = L"O:BAD:P(A;;FA;;;BA)(A;;FA;;;SY)";

class TSecurityDescriptor {
 public:
  explicit TSecurityDescriptor(const wchar_t* sddl) {
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, FSd.Put(), nullptr)) FSd.Reset();
    FAttributes.nLength = sizeof FAttributes;
    FAttributes.lpSecurityDescriptor = FSd.Get();
    FAttributes.bInheritHandle = FALSE;
  }
  TSecurityDescriptor(const TSecurityDescriptor&) = delete;
  TSecurityDescriptor& operator=(const TSecurityDescriptor&) = delete;
  bool Valid() const { return FSd.Valid(); }
  SECURITY_ATTRIBUTES* Attributes() { return &FAttributes; }

 private:
  TLocalMemory<PSECURITY_DESCRIPTOR> FSd;
  SECURITY_ATTRIBUTES FAttributes{};
};

bool IsLink(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// How a folder is opened: always the folder itself (not a link's target).
enum class TOpen {
  Hold,    // in use: others may read and write in it, nobody may delete or rename it
  Delete,  // to delete it (the same sharing as Hold)
  Look,    // a look at its protection, sharing everything
};

THandle OpenFolder(const std::u16string& path, TOpen how = TOpen::Delete) {
  const DWORD access =
      READ_CONTROL | FILE_READ_ATTRIBUTES | FILE_LIST_DIRECTORY | SYNCHRONIZE | (how == TOpen::Delete ? DELETE : 0);
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (how == TOpen::Look ? FILE_SHARE_DELETE : 0);
  THandle h(CreateFileW(W(path), access, share, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!h.Valid() || !GetFileInformationByHandle(h.Get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || IsLink(info.dwFileAttributes))
    return THandle();
  return h;
}

// The identity of an open file or folder (volume and file index).
struct TFileIdentity {
  DWORD Volume = 0, High = 0, Low = 0;
  bool operator==(const TFileIdentity&) const = default;
};
TFileIdentity IdentityOf(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return {};
  return {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

bool IsSid(PSID sid, WELL_KNOWN_SID_TYPE type) {
  return sid != nullptr && IsValidSid(sid) && IsWellKnownSid(sid, type);
}
bool IsAdministratorsOrSystem(PSID sid) {
  return IsSid(sid, WinBuiltinAdministratorsSid) || IsSid(sid, WinLocalSystemSid);
}

// Owner Administrators or SYSTEM (an unelevated user can make neither the owner), DACL
// protected and granting only those two.
bool IsPrivate(HANDLE folder) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  TLocalMemory<PSECURITY_DESCRIPTOR> sd;
  if (GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                      &dacl, nullptr, sd.Put()) != ERROR_SUCCESS)
    return false;
  if (KeepsNoSecurityDescriptors()) return owner != nullptr && IsProcessUser(owner);
  bool ok = IsAdministratorsOrSystem(owner) && dacl != nullptr;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ok = ok && GetSecurityDescriptorControl(sd.Get(), &control, &revision) && (control & SE_DACL_PROTECTED) != 0;
  for (DWORD i = 0; ok && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ok = GetAce(dacl, i, &ace) && static_cast<ACE_HEADER*>(ace)->AceType == ACCESS_ALLOWED_ACE_TYPE &&
         IsAdministratorsOrSystem(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart);
  }
  return ok;
}

bool MarkForDeletion(HANDLE h) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// The path the system resolved for an open handle (upper case, for comparing).
std::u16string FinalPath(HANDLE h) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD n =
        GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    if (n == 0) return {};
    if (n < buffer.size()) {
      CharUpperBuffW(buffer.data(), n);
      return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), n);
    }
    buffer.resize(n + 1);
  }
  return {};
}

// Deletes one of the tool's own files, name, in the folder held open as folderHandle: a
// plain file (no link, no folder) with one name only, and the very entry of that folder
// (wine shows a unix link to a file as a plain file and opens its target: the resolved
// path then differs). False for anything else, which stays untouched.
bool DeleteOwnFile(HANDLE folderHandle, const std::u16string& folder, const std::u16string& name) {
  THandle h(CreateFileW(W(folder + u"\\" + name), DELETE | FILE_READ_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                        FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!h.Valid() || !GetFileInformationByHandle(h.Get(), &info)) return false;
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      info.nNumberOfLinks != 1)
    return false;
  std::u16string expected = FinalPath(folderHandle);
  std::u16string upperName = name;
  CharUpperBuffW(reinterpret_cast<wchar_t*>(upperName.data()), static_cast<DWORD>(upperName.size()));
  expected += u"\\" + upperName;
  if (expected.size() <= name.size() + 1 || FinalPath(h.Get()) != expected) return false;
  return MarkForDeletion(h.Get());
}

// Deletes the tool's own files in the folder, listed through its handle (no second open
// of the folder, whose sharing would collide with ours); foreign is set when anything
// else is in it.
void DeleteOwnFiles(HANDLE handle, const std::u16string& folder, bool& foreign) {
  foreign = false;
  std::vector<std::u16string> own;
  alignas(8) uint8_t buffer[16384];
  FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
  while (GetFileInformationByHandleEx(handle, kind, buffer, sizeof buffer)) {
    kind = FileIdBothDirectoryInfo;
    for (size_t offset = 0;;) {
      const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + offset);
      const std::u16string name(reinterpret_cast<const char16_t*>(e->FileName), e->FileNameLength / sizeof(WCHAR));
      if (name != u"." && name != u"..") {
        const bool plain = (e->FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
        if (plain && IsGuidName(name)) own.push_back(name);
        else
          foreign = true;
      }
      if (e->NextEntryOffset == 0) break;
      offset += e->NextEntryOffset;
    }
  }
  for (const std::u16string& name : own)
    if (!DeleteOwnFile(handle, folder, name)) foreign = true;
}

}  // namespace

struct TWorkingFolder::Impl {
  std::u16string Folder;   // without the trailing delimiter
  THandle Handle;          // the working folder, held open while in use (TOpen::Hold)
  TFileIdentity Identity;  // of the folder made, so that its removal deletes nothing else
};

TWorkingFolder::~TWorkingFolder() { Remove(); }

namespace {

// Removes what is at folder when it is a working folder of the tool's (no link, the
// tool's protection, only its copies in it). Leaves anything else untouched and gives
// the refusal's message in why. True when the name is free now.
bool ClearOwnFolder(const std::u16string& folder, std::u16string& why) {
  const DWORD attributes = GetFileAttributesW(W(folder));
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  if (IsLink(attributes)) {
    why = WorkingFolderLinkMessage(folder);
    return false;
  }
  why = WorkingFolderForeignMessage(folder);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
  THandle old = OpenFolder(folder);
  if (!old.Valid()) {
    if (IsLink(GetFileAttributesW(W(folder)))) why = WorkingFolderLinkMessage(folder);
    return false;
  }
  if (!IsPrivate(old.Get())) return false;
  bool foreign = false;
  DeleteOwnFiles(old.Get(), folder, foreign);
  if (foreign || !MarkForDeletion(old.Get())) return false;
  old.Reset();  // deleted as it closes
  return GetFileAttributesW(W(folder)) == INVALID_FILE_ATTRIBUTES;
}

}  // namespace

TWorkingFolder::TWorkingFolder(const std::u16string& parentFolder, const std::u16string& name,
                               const std::u16string& alternate)
    : FImpl(std::make_unique<Impl>()) {
  const std::u16string parent = WithoutTrailingDelimiters(parentFolder);
  std::u16string folder = parent + u"\\" + name;
  std::u16string why;
  if (!ClearOwnFolder(folder, why)) {
    // Left as it is: the dial goes on in a folder of its own beside it.
    const std::u16string found = folder;
    folder = parent + u"\\" + name + u"." + alternate;
    std::u16string alsoWhy;
    if (!ClearOwnFolder(folder, alsoWhy)) throw EWorkingFolderRefused(alsoWhy);
    FFound = WorkingFolderFoundMessage(found, folder + u"\\");
  }
  FPath = folder + u"\\";
  FImpl->Folder = folder;

  TSecurityDescriptor sd(kPrivateFolderSddl);
  if (!sd.Valid()) {
    const DWORD error = GetLastError();
    throw EOSError(WorkingFolderCreateMessage(folder, error), error);
  }
  if (!CreateDirectoryW(W(folder), sd.Attributes())) {
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS) throw EWorkingFolderRefused(WorkingFolderForeignMessage(folder));
    throw EOSError(WorkingFolderCreateMessage(folder, error), error);
  }
  // Opened again by name: what is there now must be the folder just made, with its DACL.
  FImpl->Handle = OpenFolder(folder, TOpen::Hold);
  FImpl->Identity = FImpl->Handle.Valid() ? IdentityOf(FImpl->Handle.Get()) : TFileIdentity{};
  if (!FImpl->Handle.Valid()) throw EWorkingFolderRefused(WorkingFolderForeignMessage(folder));
  if (!IsPrivate(FImpl->Handle.Get())) {
    // A volume that keeps no security descriptor (FAT): the empty folder just made goes.
    Remove();
    throw EWorkingFolderRefused(WorkingFolderProtectionMessage(folder));
  }
}

void TWorkingFolder::WriteNewFile(const std::u16string& name, const uint8_t* data, size_t size) {
  const std::u16string path = FImpl->Folder + u"\\" + name;
  TSecurityDescriptor sd(kPrivateFileSddl);
  if (!sd.Valid()) throw EOSError(u"Cannot create file \"" + path + u"\"", GetLastError());
  THandle file(CreateFileW(W(path), GENERIC_WRITE | DELETE, FILE_SHARE_READ, sd.Attributes(), CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.Valid()) {
    const DWORD error = GetLastError();
    throw EOSError(u"Cannot create file \"" + path + u"\"", error);
  }
  size_t done = 0;
  while (done < size) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 20));
    DWORD written = 0;
    if (!WriteFile(file.Get(), data + done, chunk, &written, nullptr) || written == 0) {
      const DWORD error = GetLastError();
      MarkForDeletion(file.Get());
      throw EOSError(u"Stream write error", error);
    }
    done += written;
  }
}

void TWorkingFolder::Remove() noexcept {
  // Once removed, the folder is no longer held: a second call does nothing.
  if (!FImpl || !FImpl->Handle.Valid()) return;
  try {
    bool foreign = false;
    DeleteOwnFiles(FImpl->Handle.Get(), FImpl->Folder, foreign);
    // The held handle may not delete (a handle that may would keep others from listing
    // the folder): it is closed, and the folder opened again to delete it, only when it
    // is still the one made (it fails, and stays, when it is not empty).
    FImpl->Handle.Reset();
    THandle h = OpenFolder(FImpl->Folder, TOpen::Delete);
    if (h.Valid() && IdentityOf(h.Get()) == FImpl->Identity) MarkForDeletion(h.Get());
  } catch (...) {
  }
  FImpl->Handle.Reset();
}

bool TWorkingFolder::RemoveLeftover(const std::u16string& parentFolder, const std::u16string& name) noexcept {
  try {
    const std::u16string parent = WithoutTrailingDelimiters(parentFolder);
    // The folders of this name: name itself and the ones used beside something foreign.
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW found{};
    const TFindHandle find(
        FindFirstFileExW(W(parent + u"\\" + name + u"*"), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0));
    if (find.Valid()) {
      do {
        const std::u16string n(reinterpret_cast<const char16_t*>(found.cFileName));
        if (IsWorkingFolderName(n, name)) names.push_back(n);
      } while (FindNextFileW(find.Get(), &found));
    }
    bool removed = false;
    for (const std::u16string& n : names) {
      const std::u16string folder = parent + u"\\" + n;
      if (IsLink(GetFileAttributesW(W(folder)))) continue;
      THandle h = OpenFolder(folder);
      if (!h.Valid() || !IsPrivate(h.Get())) continue;
      bool foreign = false;
      DeleteOwnFiles(h.Get(), folder, foreign);
      if (!foreign && MarkForDeletion(h.Get())) removed = true;
    }
    return removed;
  } catch (...) {
    return false;
  }
}

bool TWorkingFolder::IsPrivateFolder(const std::u16string& path) {
  const std::u16string folder = WithoutTrailingDelimiters(path);
  if (IsLink(GetFileAttributesW(W(folder)))) return false;
  THandle h = OpenFolder(folder, TOpen::Look);
  return h.Valid() && IsPrivate(h.Get());
}

}  // namespace zrkq
