// Installs the doubles into the system folder of the test prefix (run by CTest under
// wine as the set-up of the fixture zrkq_doubles): rasapi32.dll, route.exe, netsh.exe and
// cmd.exe from this program's own folder. The system folder is where the code under test
// looks for system DLLs and tools, and the only place it looks. The prefix's own cmd.exe
// is kept beside it as zrkq_real_cmd.exe, which the cmd.exe double runs.
//
// The i686 build runs under WoW64, where the system folder of a 32-bit process is
// syswow64 (file system redirection): its own doubles go there. Its folder also holds
// the x86_64 doubles in x86_64\ (the win64 build's), for the 64-bit processes of a run
// (the dial helper); those go into the real system32, written with the redirection off.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/handle_win32.h"

namespace {

bool Copy(const std::wstring& source, const std::wstring& target) {
  BOOL ok = FALSE;
  for (int attempt = 0; attempt < 50 && !ok; ++attempt) {
    ok = CopyFileW(source.c_str(), target.c_str(), FALSE);
    if (!ok) Sleep(100);  // a process of another test may have the file mapped
  }
  if (ok) {
    std::printf("installed %ls -> %ls\n", source.c_str(), target.c_str());
  } else {
    std::printf("cannot install %ls -> %ls: error %lu\n", source.c_str(), target.c_str(), GetLastError());
  }
  return ok != FALSE;
}

// Whether the file is one of wine's own programs (its builtin marker follows the DOS
// header), not a double installed earlier.
bool IsWinesOwn(const std::wstring& path) {
  const zrkq::THandle file(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file.Valid()) return false;
  char head[0x80] = {};
  DWORD n = 0;
  ReadFile(file.Get(), head, sizeof head, &n, nullptr);
  return n > 0x50 && std::memcmp(head + 0x40, "Wine builtin DLL", 16) == 0;
}

// Copies the doubles from `from` into the system folder as this process sees it. The
// real cmd.exe is set aside once, before the first double takes its place.
int InstallFrom(const std::wstring& from) {
  wchar_t system[MAX_PATH];
  const UINT s = GetSystemDirectoryW(system, MAX_PATH);
  if (s == 0 || s >= MAX_PATH) return 1;
  const std::wstring folder(system, s);
  int failures = 0;
  const std::wstring cmd = folder + L"\\cmd.exe", realCmd = folder + L"\\zrkq_real_cmd.exe";
  if (GetFileAttributesW(realCmd.c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (!IsWinesOwn(cmd)) {
      std::printf("%ls is not wine's own and no zrkq_real_cmd.exe was kept: make the prefix again\n", cmd.c_str());
      return 1;
    }
    if (!Copy(cmd, realCmd)) return 1;
  }
  for (const wchar_t* name : {L"rasapi32.dll", L"route.exe", L"netsh.exe", L"cmd.exe"})
    failures += Copy(from + L"\\" + name, folder + L"\\" + name) ? 0 : 1;
  return failures;
}

}  // namespace

int wmain() {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 1;
  std::wstring folder(self, n);
  folder.resize(folder.find_last_of(L'\\'));
  int failures = InstallFrom(folder);

  BOOL wow64 = FALSE;
  if (IsWow64Process(GetCurrentProcess(), &wow64) && wow64) {
    const std::wstring native = folder + L"\\x86_64";
    if (GetFileAttributesW((native + L"\\rasapi32.dll").c_str()) == INVALID_FILE_ATTRIBUTES) {
      std::printf("missing %ls\\rasapi32.dll: the x86_64 doubles of the win64 build\n", native.c_str());
      return 1;
    }
    PVOID redirection = nullptr;
    if (!Wow64DisableWow64FsRedirection(&redirection)) {
      std::printf("cannot turn the file system redirection off: error %lu\n", GetLastError());
      return 1;
    }
    failures += InstallFrom(native);
    Wow64RevertWow64FsRedirection(redirection);
  }
  return failures == 0 ? 0 : 1;
}
