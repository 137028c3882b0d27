// Test program: ends with the exit code it is given, optionally after a while, and can
// report how it was started.
//   zrkq_test_exitcode CODE [MILLISECONDS [REPORT [ARGS...]]]
// REPORT (UTF-8) receives "cmdline=" + the raw command line (Windows; the arguments joined
// by spaces on the host), "argN=" + each argument and "cwd=" + the working folder, and on
// Windows "startflags=", "show=", "title=" of its start-up information and "priority=".
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include "platform/handle_win32.h"
#endif

#include "platform/text.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zrkq_test_exitcode CODE [MILLISECONDS [REPORT [ARGS...]]]\n");
    return 2;
  }
  const unsigned long code = std::stoul(argv[1]);
  if (argc >= 3) std::this_thread::sleep_for(std::chrono::milliseconds(std::stoul(argv[2])));
  if (argc >= 4) {
    std::string commandLine;
    std::vector<std::u16string> args;
#ifdef _WIN32
    // The narrow argv is in the ANSI code page; the report wants the real text.
    commandLine = zrkq::Utf16ToUtf8(reinterpret_cast<const char16_t*>(GetCommandLineW()));
    int wargc = 0;
    const zrkq::TLocalMemory<wchar_t**> wargv(CommandLineToArgvW(GetCommandLineW(), &wargc));
    for (int i = 0; wargv && i < wargc; ++i) args.emplace_back(reinterpret_cast<const char16_t*>(wargv.Get()[i]));
#else
    for (int i = 0; i < argc; ++i) {
      commandLine += std::string(i ? " " : "") + argv[i];
      args.push_back(zrkq::Utf8ToUtf16(argv[i]));
    }
#endif
    std::string text = "cmdline=" + commandLine + "\n";
    for (size_t i = 1; i < args.size(); ++i)
      text += "arg" + std::to_string(i) + "=" + zrkq::Utf16ToUtf8(args[i]) + "\n";
    text += "cwd=" + zrkq::Utf16ToUtf8(std::filesystem::current_path().u16string()) + "\n";
#ifdef _WIN32
    // What the starter put into the start-up information, and the priority class.
    STARTUPINFOW si{};
    si.cb = sizeof si;
    GetStartupInfoW(&si);
    text += "startflags=" + std::to_string(si.dwFlags) + "\n";
    text += "show=" + std::to_string(si.wShowWindow) + "\n";
    text += "title=" + (si.lpTitle ? zrkq::Utf16ToUtf8(reinterpret_cast<const char16_t*>(si.lpTitle)) : "") + "\n";
    text += "priority=" + std::to_string(GetPriorityClass(GetCurrentProcess())) + "\n";
#endif
    std::FILE* f = nullptr;
#ifdef _WIN32
    f = _wfopen(std::filesystem::path(args.size() > 3 ? args[3] : u"").c_str(), L"wb");
#else
    f = std::fopen(argv[3], "wb");
#endif
    if (f != nullptr) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
  }
  return static_cast<int>(code);
}
