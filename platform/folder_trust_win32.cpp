// The folder judgement on Windows: the folder is opened itself (never a link's target),
// its final path must be the path given, and its owner and DACL are judged.
#include <windows.h>
// windows.h first: the security headers need its types.
#include <aclapi.h>
#include <sddl.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/folder_trust.h"
#include "platform/handle_path.h"
#include "platform/handle_win32.h"
#include "platform/process_identity.h"
#include "platform/wide_text.h"

namespace zrkq {
namespace {

// Every right that changes the folder, what it holds or who may do so. For a folder
// FILE_WRITE_DATA adds files, FILE_APPEND_DATA adds folders.
constexpr ACCESS_MASK kChangingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
                                        FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                        GENERIC_ALL | MAXIMUM_ALLOWED;

bool IsSid(PSID sid, WELL_KNOWN_SID_TYPE type) { return IsWellKnownSid(sid, type) != FALSE; }

bool IsTrustedInstaller(PSID sid) {
  // NT SERVICE\TrustedInstaller: S-1-5-80 and the hash of the service name.
  static const DWORD kSubAuthorities[] = {80, 956008885, 3418522649, 1831038044, 1853292631, 2271478464};
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  if (!IsValidSid(sid) || *GetSidSubAuthorityCount(sid) != 6 ||
      memcmp(GetSidIdentifierAuthority(sid), &nt, sizeof nt) != 0)
    return false;
  for (DWORD i = 0; i < 6; ++i)
    if (*GetSidSubAuthority(sid, i) != kSubAuthorities[i]) return false;
  return true;
}

bool IsAdministratorLike(PSID sid) {
  return IsValidSid(sid) &&
         (IsSid(sid, WinBuiltinAdministratorsSid) || IsSid(sid, WinLocalSystemSid) || IsTrustedInstaller(sid));
}

// The judgement of owner and DACL; ownerLikeAdministrators admits one more owner SID
// (wine's process user).
TFolderTrust JudgeDescriptor(PSECURITY_DESCRIPTOR sd, bool wineMapping) {
  PSID owner = nullptr;
  BOOL ownerDefaulted = FALSE;
  if (!GetSecurityDescriptorOwner(sd, &owner, &ownerDefaulted)) return TFolderTrust::Unreadable;
  if (owner == nullptr) return TFolderTrust::ForeignOwner;
  const bool ownerOk = IsAdministratorLike(owner) || (wineMapping && IsProcessUser(owner));
  if (!ownerOk) return TFolderTrust::ForeignOwner;

  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted)) return TFolderTrust::Unreadable;
  if (!present || dacl == nullptr) return TFolderTrust::WritableByOthers;  // no DACL: full access for everyone
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) return TFolderTrust::Unreadable;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    switch (header->AceType) {
      case ACCESS_DENIED_ACE_TYPE:
      case ACCESS_DENIED_OBJECT_ACE_TYPE:
      case ACCESS_DENIED_CALLBACK_ACE_TYPE:
      case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
      case SYSTEM_AUDIT_ACE_TYPE:
      case SYSTEM_ALARM_ACE_TYPE:
      case SYSTEM_MANDATORY_LABEL_ACE_TYPE: continue;  // they grant nothing
      default: break;
    }
    // Every granting entry keeps its mask right after the header.
    const ACCESS_MASK mask = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(ace)->Mask;
    if ((mask & kChangingRights) == 0) continue;
    // Only the plain layouts name their SID at SidStart; an object entry that grants a
    // change cannot be read here and is refused.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE && header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE)
      return TFolderTrust::WritableByOthers;
    PSID sid = const_cast<DWORD*>(&reinterpret_cast<const ACCESS_ALLOWED_ACE*>(ace)->SidStart);
    if (!IsValidSid(sid)) return TFolderTrust::Unreadable;
    if (IsAdministratorLike(sid) || (wineMapping && IsProcessUser(sid))) continue;
    // OWNER RIGHTS stands for the owner, who is one of the above.
    if (IsSid(sid, WinCreatorOwnerRightsSid)) continue;
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0 &&
        (IsSid(sid, WinCreatorOwnerSid) || IsSid(sid, WinCreatorGroupSid)))
      continue;
    return TFolderTrust::WritableByOthers;
  }
  return TFolderTrust::Trusted;
}

std::u16string WithoutTrailingDelimiters(std::u16string p) {
  while (p.size() > 3 && (p.back() == u'\\' || p.back() == u'/')) p.pop_back();
  return p;
}

}  // namespace

TFolderTrust JudgeFolderTrust(const std::u16string& path) {
  const std::u16string full = WithoutTrailingDelimiters(FullPathOrEmpty(path));
  if (full.empty()) return TFolderTrust::Missing;
  THandle h(CreateFileW(W(full), READ_CONTROL | FILE_READ_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.Valid()) return TFolderTrust::Missing;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h.Get(), &info)) return TFolderTrust::Unreadable;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return TFolderTrust::Link;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return TFolderTrust::Missing;
  // A link above the folder is resolved by the open: the final path then differs (an
  // 8.3 short name in the path is refused the same way).
  const std::u16string final = WithoutTrailingDelimiters(FinalPathOfHandle(h.Get()));
  if (final.empty()) return TFolderTrust::Unreadable;
  if (!SameFileName(final, full)) return TFolderTrust::Link;

  TLocalMemory<PSECURITY_DESCRIPTOR> sd;
  if (GetSecurityInfo(h.Get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                      nullptr, nullptr, sd.Put()) != ERROR_SUCCESS)
    return TFolderTrust::Unreadable;
  return JudgeDescriptor(sd.Get(), KeepsNoSecurityDescriptors());
}

std::optional<TFolderTrust> JudgeFolderSddl(const std::u16string& sddl) {
  TLocalMemory<PSECURITY_DESCRIPTOR> sd;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(W(sddl), SDDL_REVISION_1, sd.Put(), nullptr))
    return TFolderTrust::Unreadable;
  return JudgeDescriptor(sd.Get(), false);
}

bool IsProcessUser(const void* sid) {
  THandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Put())) return false;
  std::vector<uint8_t> buffer(256);
  DWORD size = 0;
  bool same = false;
  if (!GetTokenInformation(token.Get(), TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size) &&
      GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    buffer.resize(size);
    if (!GetTokenInformation(token.Get(), TokenUser, buffer.data(), size, &size)) buffer.clear();
  }
  if (!buffer.empty())
    same = EqualSid(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, const_cast<PSID>(sid)) != 0;
  return same;
}

bool KeepsNoSecurityDescriptors() {
  static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return wine;
}

}  // namespace zrkq
