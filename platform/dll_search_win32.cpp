#include "platform/dll_search.h"

#include <windows.h>
// windows.h first: the toolchain's delayimp.h uses its types without including it.
#include <delayimp.h>

namespace zrkq {

bool RestrictDllSearchToSystemFolder() {
  // Looked up rather than imported: a Windows 7 without the update still starts the
  // program (an import it lacks would stop the loader).
  using TSetDefaultDllDirectories = BOOL(WINAPI*)(DWORD);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto setDefault = kernel == nullptr ? nullptr
                                            : reinterpret_cast<TSetDefaultDllDirectories>(reinterpret_cast<void*>(
                                                  GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (setDefault != nullptr && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE) return true;
  SetDllDirectoryW(L"");
  return false;
}

namespace {

// A delay-loaded library of this program, from the system folder whatever the search
// order. Null when it cannot be loaded (or the name is not a plain file name).
HMODULE LoadDelayLoadedLibrary(const char* name) {
  wchar_t file[64];
  size_t length = 0;
  for (; name[length] != '\0'; ++length) {
    const char c = name[length];
    if (length + 1 >= sizeof file / sizeof file[0] || c <= ' ' || c > '~' || c == '\\' || c == '/' || c == ':')
      return nullptr;
    file[length] = static_cast<wchar_t>(c);
  }
  if (length == 0) return nullptr;
  file[length] = L'\0';
  // A library that the program's manifest redirects (comctl32 6 of the side-by-side
  // store) is found through that redirection, before any folder is searched; only the
  // name leads there, a path would load the system folder's older version instead.
  ACTCTX_SECTION_KEYED_DATA redirection{};
  redirection.cbSize = sizeof redirection;
  if (FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, file, &redirection) != FALSE)
    return LoadLibraryExW(file, nullptr, 0);
  wchar_t path[MAX_PATH];
  const UINT folder = GetSystemDirectoryW(path, MAX_PATH);
  if (folder == 0 || folder + 1 + length >= MAX_PATH) return nullptr;
  path[folder] = L'\\';
  for (size_t i = 0; i <= length; ++i) path[folder + 1 + i] = file[i];
  // Its own imports that are not known DLLs are looked for beside it first.
  return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// The delay-load helper's notification before it loads a library: the library is
// loaded here, by its full path. Were null returned, the helper would load it by name,
// with the process's search order, which starts at the program's folder wherever
// SetDefaultDllDirectories is missing (Windows 7 without KB2533623).
FARPROC WINAPI DelayLoadNotification(unsigned notification, PDelayLoadInfo info) {
  if (notification != dliNotePreLoadLibrary || info == nullptr || info->szDll == nullptr) return nullptr;
  const HMODULE module = LoadDelayLoadedLibrary(info->szDll);
  if (module != nullptr) return reinterpret_cast<FARPROC>(module);
  // The helper's own failure for a library that cannot be loaded, so that it never tries
  // the name. Nothing in these programs continues after it; should a handler do so, the
  // program ends rather than fall back to the search.
  info->dwLastError = GetLastError();
  ULONG_PTR arguments[1] = {reinterpret_cast<ULONG_PTR>(info)};
  RaiseException(VcppException(ERROR_SEVERITY_ERROR, ERROR_MOD_NOT_FOUND), 0, 1, arguments);
  TerminateProcess(GetCurrentProcess(), ERROR_MOD_NOT_FOUND);
  return nullptr;
}

}  // namespace

}  // namespace zrkq

// The hook of the toolchain's delay-load helper (delayimp), defined in the object that
// every program's entry calls first (RestrictDllSearchToSystemFolder), so that the
// linker takes this definition and not the runtime library's empty one.
extern "C" {
PfnDliHook __pfnDliNotifyHook2 = zrkq::DelayLoadNotification;
}
