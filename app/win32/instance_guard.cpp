#include "app/win32/instance_guard.h"

#include <windows.h>

namespace zrkq {
namespace {

const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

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
  HWND h = FindWindowW(reinterpret_cast<const wchar_t*>(windowClass), W(caption));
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
