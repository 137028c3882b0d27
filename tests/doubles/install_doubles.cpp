// Installs the doubles into the system folder of the test prefix (run by CTest under
// wine64 as the set-up of the fixture zrkq_doubles): rasapi32.dll, route.exe and
// netsh.exe from this program's own folder. The system folder is where the code under
// test looks for system DLLs and tools, and the only place it looks.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain() {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 1;
  std::wstring folder(self, n);
  folder.resize(folder.find_last_of(L'\\'));
  wchar_t system[MAX_PATH];
  const UINT s = GetSystemDirectoryW(system, MAX_PATH);
  if (s == 0 || s >= MAX_PATH) return 1;
  int failures = 0;
  for (const wchar_t* name : {L"rasapi32.dll", L"route.exe", L"netsh.exe"}) {
    const std::wstring from = folder + L"\\" + name;
    const std::wstring to = std::wstring(system) + L"\\" + name;
    BOOL ok = FALSE;
    for (int attempt = 0; attempt < 50 && !ok; ++attempt) {
      ok = CopyFileW(from.c_str(), to.c_str(), FALSE);
      if (!ok) Sleep(100);  // a process of another test may have the file mapped
    }
    if (ok) {
      std::printf("installed %ls -> %ls\n", from.c_str(), to.c_str());
    } else {
      std::printf("cannot install %ls -> %ls: error %lu\n", from.c_str(), to.c_str(), GetLastError());
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
