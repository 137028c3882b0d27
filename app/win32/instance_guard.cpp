#include "app/win32/instance_guard.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <utility>

#include "platform/handle_win32.h"

#include "platform/number_text.h"
#include "platform/wide_text.h"

namespace zrkq {
namespace {

struct TWindowSearch {
  const wchar_t* Class;  // nullptr: any class
  std::wstring Caption;
  HWND Found = nullptr;
};

BOOL CALLBACK MatchTopLevelWindow(HWND h, LPARAM p) {
  auto* search = reinterpret_cast<TWindowSearch*>(p);
  if (search->Class) {
    // Class names are compared without regard to case, as the system does everywhere.
    wchar_t cls[257];
    const int n = GetClassNameW(h, cls, 257);
    if (n <= 0 || lstrcmpiW(cls, search->Class) != 0) return TRUE;
  }
  // The caption must be the whole text in the same letter case: FindWindowW would
  // also take "zrkqconnect". One character more than searched tells a longer caption.
  std::wstring caption(search->Caption.size() + 2, L'\0');
  const int n = GetWindowTextW(h, caption.data(), static_cast<int>(caption.size()));
  if (n < 0 || static_cast<size_t>(n) != search->Caption.size()) return TRUE;
  caption.resize(static_cast<size_t>(n));
  if (caption != search->Caption) return TRUE;
  search->Found = h;
  return FALSE;
}

// The top-level window classes of the tool's forms (app/win32/select_system.cpp,
// app/win32/monitoring_window.cpp).
constexpr const wchar_t* kToolWindowClasses[] = {L"TFMZRKQSelectSystem", L"TFMZRKQMonitoringMain"};

BOOL CALLBACK MatchToolWindow(HWND h, LPARAM p) {
  wchar_t cls[257];
  const int n = GetClassNameW(h, cls, 257);
  if (n <= 0) return TRUE;
  for (const wchar_t* tool : kToolWindowClasses) {
    if (lstrcmpiW(cls, tool) == 0) {
      *reinterpret_cast<bool*>(p) = true;
      return FALSE;
    }
  }
  return TRUE;
}

// The owner SID as the log shows it: its string form and, when it resolves, the account.
std::u16string DescribeOwner(PSID owner) {
  if (owner == nullptr) return u"なし";
  std::u16string text;
  TLocalMemory<LPWSTR> sid;
  if (ConvertSidToStringSidW(owner, sid.Put())) text = U(sid.Get());
  wchar_t name[256], domain[256];
  DWORD nameSize = 256, domainSize = 256;
  SID_NAME_USE use;
  if (LookupAccountSidW(nullptr, owner, name, &nameSize, domain, &domainSize, &use))
    text += u" (" + (domain[0] ? U(domain) + u"\\" : std::u16string()) + U(name) + u")";
  return text.empty() ? u"不明" : text;
}

// Fills holder for a name that this copy could not take: `existing` is the handle that
// CreateMutexW returned for a mutex that existed (nullptr when it failed with
// createError). A mutex this process may not open at all is opened for its owner only.
void ExamineHolder(HANDLE existing, DWORD createError, const std::wstring& name, TInstanceHolder& holder) {
  holder.MutexName = U(name.c_str());
  THandle opened;
  if (!existing && createError == ERROR_ACCESS_DENIED) opened.Reset(OpenMutexW(READ_CONTROL, FALSE, name.c_str()));
  HANDLE h = existing ? existing : opened.Get();
  TLocalMemory<PSECURITY_DESCRIPTOR> sd;
  PSID owner = nullptr;
  DWORD error = createError;
  if (h) {
    error =
        GetSecurityInfo(h, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, sd.Put());
  } else if (createError == ERROR_ACCESS_DENIED) {
    error = GetLastError();
  }
  const bool read = h && error == ERROR_SUCCESS;
  holder.Kind = JudgeInstanceHolder(read ? sd.Get() : nullptr, ToolWindowExists());
  if (read) {
    holder.Owner = DescribeOwner(owner);
  } else if (createError == ERROR_INVALID_HANDLE) {
    holder.Owner = u"不明 (ミューテックスではないオブジェクトがこの名前を使っています)";
  } else {
    holder.Owner = u"不明 (ReturnCode = " + Decimal(error) + u")";
  }
}

}  // namespace

TInstanceHolderKind JudgeInstanceHolder(const void* securityDescriptor, bool toolWindowExists) {
  if (toolWindowExists) return TInstanceHolderKind::RunningCopy;
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (securityDescriptor == nullptr ||
      !GetSecurityDescriptorOwner(const_cast<PSECURITY_DESCRIPTOR>(securityDescriptor), &owner, &defaulted) ||
      owner == nullptr || !IsValidSid(owner))
    return TInstanceHolderKind::Squatter;
  if (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) || IsWellKnownSid(owner, WinLocalSystemSid))
    return TInstanceHolderKind::RunningCopy;
  return TInstanceHolderKind::Squatter;
}

bool ToolWindowExists() {
  bool found = false;
  EnumWindows(MatchToolWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

std::u16string SquattedMutexLogText(const TInstanceHolder& holder) {
  return std::u16string(kSquattedMutexLabel) + kSquattedMutexText + u"  Mutex = " + holder.MutexName + u", Owner = " +
         holder.Owner;
}

void TInstanceHandle::Reset() {
  // The value is handed to the handle owner, which closes it.
  const THandle closing(reinterpret_cast<HANDLE>(std::exchange(FHandle, 0)));
}

TInstanceHandle CreateInstanceMutex(const std::u16string& name) { return CreateInstanceMutex(name, GetOsVersion()); }

TInstanceHandle CreateInstanceMutex(const std::u16string& name, OsVersion version, TInstanceHolder* holder) {
  if (version.Major >= 5) {
    // Windows 2000 and later: the global namespace, so that a copy in another logon
    // session (another user, a remote desktop) counts as well.
    const std::u16string global = u"Global\\" + name;
    THandle h(CreateMutexW(nullptr, FALSE, W(global)));
    // Read at once: closing the handle would overwrite it.
    const DWORD error = GetLastError();
    if (!h || error == ERROR_ALREADY_EXISTS) {
      // Who holds the name is read through the handle of the mutex that existed, before
      // it is closed (nothing else is done with it).
      if (holder) ExamineHolder(h.Get(), h ? ERROR_SUCCESS : error, std::wstring(W(global)), *holder);
      return {};
    }
    return TInstanceHandle(reinterpret_cast<TInstanceHandleValue>(h.Release()));
  }
  // Older systems know no namespaces: look for the plain name first.
  if (const THandle existing{OpenMutexW(MUTEX_ALL_ACCESS, FALSE, W(name))}) {
    if (holder) ExamineHolder(existing.Get(), ERROR_SUCCESS, std::wstring(W(name)), *holder);
    return {};
  }
  HANDLE created = CreateMutexW(nullptr, FALSE, W(name));
  if (!created && holder) ExamineHolder(nullptr, GetLastError(), std::wstring(W(name)), *holder);
  return TInstanceHandle(reinterpret_cast<TInstanceHandleValue>(created));
}

TInstanceHandleValue ActivateWindow(const char16_t* windowClass, const std::u16string& caption) {
  // The top-level windows in Z order, the topmost first, as FindWindowW searches them.
  TWindowSearch search{reinterpret_cast<const wchar_t*>(windowClass), std::wstring(W(caption))};
  EnumWindows(MatchTopLevelWindow, reinterpret_cast<LPARAM>(&search));
  HWND h = search.Found;
  if (!h) return 0;
  if (IsIconic(h)) ShowWindow(h, SW_RESTORE);
  SetForegroundWindow(h);
  return reinterpret_cast<TInstanceHandleValue>(h);
}

bool IsAlreadyRunning(TInstanceHandle& held, TInstanceHolder* holder) {
  TInstanceHandle h = CreateInstanceMutex(kInstanceMutexName, GetOsVersion(), holder);
  if (h) {
    held = std::move(h);
    return false;
  }
  ActivateWindow(nullptr, kActivateCaption);
  return true;
}

}  // namespace zrkq
