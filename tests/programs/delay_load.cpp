// Test program: loads one delay-loaded system library as the programs do, by the first
// call of one of its functions, but without narrowing the DLL search first, as on a
// Windows 7 without SetDefaultDllDirectories. What decides where the library comes from
// is the delay-load hook of platform/dll_search_win32.cpp alone.
//   zrkq_test_delay_load LIBRARY REPORT [--without-hook]
// LIBRARY is one of bcrypt, winhttp, iphlpapi, comctl32, uxtheme, version. REPORT (UTF-8)
// receives the path of the module that was loaded for it. Exit codes: 0 the function was
// found; 2 the module that was loaded lacks it (not the system's library); 3 no hook is
// linked; 4 bad arguments. --without-hook takes the hook out first: the helper then
// loads the library by name, with the search order of a plain LoadLibrary.
#include <windows.h>
// windows.h first: these use its types.
#include <bcrypt.h>
#include <commctrl.h>
#include <delayimp.h>
#include <iphlpapi.h>
#include <uxtheme.h>
#include <winhttp.h>

#include <cstdio>
#include <string>

namespace {

const char* gReport = nullptr;

void Report(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = module == nullptr ? 0 : GetModuleFileNameW(module, path, MAX_PATH);
  char utf8[4 * MAX_PATH] = {};
  WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(n), utf8, sizeof utf8 - 1, nullptr, nullptr);
  if (FILE* f = std::fopen(gReport, "wb")) {
    std::fputs(utf8, f);
    std::fclose(f);
  }
}

// A library without the function (a planted one) ends the program here, where the
// helper would raise its exception.
FARPROC WINAPI Failure(unsigned notification, PDelayLoadInfo info) {
  if (notification == dliFailGetProc) {
    Report(info->hmodCur);
    ExitProcess(2);
  }
  return nullptr;
}

}  // namespace

extern "C" {
PfnDliHook __pfnDliFailureHook2 = Failure;
}

int main(int argc, char** argv) {
  if (argc < 3) return 4;
  const std::string library = argv[1];
  gReport = argv[2];
  if (__pfnDliNotifyHook2 == nullptr) return 3;
  if (argc > 3 && std::string(argv[3]) == "--without-hook") __pfnDliNotifyHook2 = nullptr;

  if (library == "bcrypt") {
    BCryptCloseAlgorithmProvider(nullptr, 0);
  } else if (library == "winhttp") {
    WinHttpCheckPlatform();
  } else if (library == "iphlpapi") {
    DWORD count = 0;
    GetNumberOfInterfaces(&count);
  } else if (library == "comctl32") {
    InitCommonControls();
  } else if (library == "uxtheme") {
    IsThemeActive();
  } else if (library == "version") {
    DWORD handle = 0;
    GetFileVersionInfoSizeW(L"C:\\zrkq-none.exe", &handle);
  } else {
    return 4;
  }
  Report(GetModuleHandleA((library + ".dll").c_str()));
  return 0;
}
