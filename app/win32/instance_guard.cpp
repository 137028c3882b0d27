#include "app/win32/instance_guard.h"

#include <windows.h>

#include <string>

namespace zrkq {
namespace {

const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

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

}  // namespace

void TInstanceHandle::Reset() {
  if (FHandle) CloseHandle(reinterpret_cast<HANDLE>(FHandle));
  FHandle = 0;
}

TInstanceHandle CreateInstanceMutex(const std::u16string& name) { return CreateInstanceMutex(name, GetOsVersion()); }

TInstanceHandle CreateInstanceMutex(const std::u16string& name, OsVersion version) {
  if (version.Major >= 5) {
    // Windows 2000 and later: the global namespace, so that a copy in another logon
    // session (another user, a remote desktop) counts as well.
    const std::u16string global = u"Global\\" + name;
    HANDLE h = CreateMutexW(nullptr, FALSE, W(global));
    // Read at once: CloseHandle below would overwrite it.
    const DWORD error = GetLastError();
    if (!h) return {};
    if (error == ERROR_ALREADY_EXISTS) {
      CloseHandle(h);
      return {};
    }
    return TInstanceHandle(reinterpret_cast<TInstanceHandleValue>(h));
  }
  // Older systems know no namespaces: look for the plain name first.
  if (HANDLE existing = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, W(name))) {
    CloseHandle(existing);
    return {};
  }
  return TInstanceHandle(reinterpret_cast<TInstanceHandleValue>(CreateMutexW(nullptr, FALSE, W(name))));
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

bool IsAlreadyRunning(TInstanceHandle& held) {
  TInstanceHandle h = CreateInstanceMutex(kInstanceMutexName);
  if (h) {
    held = std::move(h);
    return false;
  }
  ActivateWindow(nullptr, kActivateCaption);
  return true;
}

}  // namespace zrkq
