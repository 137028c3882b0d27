// Test program: writes one record to the shared error log as the helper does, through
// the real process context (PROGRAMDATA, its own executable name and folder, the clock).
//   zrkq_test_errorlog MESSAGE encrypt|plain [PROGRAMDATA]
// With PROGRAMDATA, that value is put into the program's environment first. A "\r\n" in
// MESSAGE (backslash, r, backslash, n) stands for CR LF.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/param_channel.h"
#include "platform/text.h"

#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "platform/handle_win32.h"
#endif

namespace {

// The arguments as UTF-16: on Windows from the wide command line (the narrow argv
// would pass through the ANSI code page), on the host from UTF-8.
std::vector<std::u16string> Arguments(int argc, char** argv) {
  std::vector<std::u16string> args;
#ifdef _WIN32
  (void)argc;
  (void)argv;
  int count = 0;
  const zrkq::TLocalMemory<wchar_t**> wide(CommandLineToArgvW(GetCommandLineW(), &count));
  for (int i = 1; wide && i < count; ++i) args.emplace_back(reinterpret_cast<const char16_t*>(wide.Get()[i]));
#else
  for (int i = 1; i < argc; ++i) args.push_back(zrkq::Utf8ToUtf16(argv[i]));
#endif
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zrkq;
  const std::vector<std::u16string> args = Arguments(argc, argv);
  if (args.size() != 2 && args.size() != 3) {
    std::fprintf(stderr, "usage: zrkq_test_errorlog MESSAGE encrypt|plain [PROGRAMDATA]\n");
    return 2;
  }
  if (args.size() == 3) {
#ifdef _WIN32
    SetEnvironmentVariableW(L"PROGRAMDATA", reinterpret_cast<const wchar_t*>(args[2].c_str()));
#else
    setenv("PROGRAMDATA", Utf16ToUtf8(args[2]).c_str(), 1);
#endif
  }
  std::u16string message = args[0];
  for (size_t at; (at = message.find(u"\\r\\n")) != std::u16string::npos;) message.replace(at, 4, u"\r\n");
  TZRCON64Util::WriteErrorLog(message, args[1] == u"encrypt");
  return 0;
}
