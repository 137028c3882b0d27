#include "platform/dll_search.h"

#include <windows.h>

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

}  // namespace zrkq
