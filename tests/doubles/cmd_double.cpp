// cmd.exe double: records how the interpreter was started and then runs the real one.
// The installer keeps the prefix's own cmd.exe as zrkq_real_cmd.exe in the same system
// folder and puts this program in its place; wine runs it only where the test asks for
// a native cmd.exe (WINEDLLOVERRIDES=cmd.exe=n), otherwise its own interpreter.
//
// The real interpreter gets this program's command line unchanged after the program
// name (switches, command, redirections, quotes), the same current folder, environment,
// console and standard handles; its exit code is this program's.
//
// Environment: with ZRKQ_COMMAND_LOG set, one line per run goes to "<that file>.cmd" in
// the format of ras_double_core.h: the program "cmd", build=, cmdline=, cwd= and argN=
// (the arguments as the runtime splits them), and show= (the show mode it was started
// with: the SW_ number, or "default"). The route/netsh doubles' own records in
// the log itself are unchanged by it.
#include <windows.h>

#include <string>
#include <vector>

#include "doubles/double_win32.h"
#include "doubles/ras_double_core.h"
#include "platform/text.h"

namespace {

std::string U8(const wchar_t* s) { return zrkq::Utf16ToUtf8(reinterpret_cast<const char16_t*>(s)); }

// What follows the program name of a command line (split as CommandLineToArgvW splits
// the first argument: up to the closing quote, or up to the first blank), the leading
// blank included.
const wchar_t* AfterProgramName(const wchar_t* line) {
  const wchar_t* p = line;
  if (*p == L'"') {
    ++p;
    while (*p != L'\0' && *p != L'"') ++p;
    if (*p == L'"') ++p;
  } else {
    while (*p != L'\0' && *p != L' ' && *p != L'\t') ++p;
  }
  return p;
}

// The show mode the interpreter was started with (its STARTUPINFO): the number, or
// "default" when none was given.
std::string Show() {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  if (!(startup.dwFlags & STARTF_USESHOWWINDOW)) return "default";
  return std::to_string(startup.wShowWindow);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring log = zrkq::doubles::Env(L"ZRKQ_COMMAND_LOG");
  if (!log.empty()) {
    wchar_t cwd[MAX_PATH * 2] = {};
    GetCurrentDirectoryW(MAX_PATH * 2, cwd);
    std::vector<std::pair<std::string, std::string>> fields{
        {"build", zrkq::doubles::kBuild}, {"cmdline", U8(GetCommandLineW())}, {"cwd", U8(cwd)}, {"show", Show()}};
    for (int i = 1; i < argc; ++i) fields.emplace_back("arg" + std::to_string(i), U8(argv[i]));
    zrkq::doubles::Write(log + L".cmd", zrkq::rasdouble::FormatCall("cmd", fields), true);
  }

  wchar_t system[MAX_PATH];
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 9009;
  const std::wstring real = std::wstring(system, n) + L"\\zrkq_real_cmd.exe";
  std::wstring line = L"\"" + real + L"\"" + AfterProgramName(GetCommandLineW());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  // The show mode goes on to the real interpreter as well.
  STARTUPINFOW own{};
  own.cb = sizeof own;
  GetStartupInfoW(&own);
  if (own.dwFlags & STARTF_USESHOWWINDOW) {
    startup.dwFlags |= STARTF_USESHOWWINDOW;
    startup.wShowWindow = own.wShowWindow;
  }
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(real.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
    return 9009;
  const zrkq::THandle thread(process.hThread), child(process.hProcess);
  WaitForSingleObject(child.Get(), INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(child.Get(), &code);
  return static_cast<int>(code);
}
