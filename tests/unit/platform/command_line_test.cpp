// The command line split of the window-less programs, by the rules of the shell's
// CommandLineToArgvW; on Windows builds every case is also put to CommandLineToArgvW.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/text.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "platform/handle_win32.h"
#endif

using namespace zrkq;

namespace {

struct TCase {
  std::u16string Line;
  std::vector<std::u16string> Args;
};

const TCase kCases[] = {
    {u"prog a b", {u"prog", u"a", u"b"}},
    {u"prog", {u"prog"}},
    {u"prog  \t ", {u"prog"}},
    {u"prog\t a  \t b ", {u"prog", u"a", u"b"}},
    // The program name: to the next quote when quoted, else to the next blank; no escapes.
    {u"\"C:\\Program Files\\ZRCON64.exe\" arg", {u"C:\\Program Files\\ZRCON64.exe", u"arg"}},
    {u"\"prog\"x y", {u"prog", u"x", u"y"}},
    {u"\"unterminated prog", {u"unterminated prog"}},
    {u"C:\\a\\\"b.exe\" x", {u"C:\\a\\\"b.exe\"", u"x"}},
    // Quoted parts and backslashes.
    {u"prog \"a b\" c", {u"prog", u"a b", u"c"}},
    {u"prog a\"b c\"d", {u"prog", u"ab cd"}},
    {u"prog \"a b", {u"prog", u"a b"}},
    {u"prog a\\\\b \\x\\", {u"prog", u"a\\\\b", u"\\x\\"}},
    {u"prog a\\\"b", {u"prog", u"a\"b"}},
    {u"prog a\\\\\"b c\"", {u"prog", u"a\\b c"}},
    {u"prog a\\\\\\\"b", {u"prog", u"a\\\"b"}},
    {u"prog \"\" x", {u"prog", u"", u"x"}},
    {u"prog \"\"", {u"prog", u""}},
    // Two double quotes inside a quoted part: a literal one, and the part ends.
    {u"prog \"a\"\"b c\"", {u"prog", u"a\"b", u"c"}},
    {u"prog \"\"\"a\"\"\" b", {u"prog", u"\"a\"", u"b"}},
    {u"prog \"a\\\" b\"", {u"prog", u"a\" b"}},
    {u"prog 日本 \"語 x\"", {u"prog", u"日本", u"語 x"}},
    // The helper's parameter string: Base64, one argument.
    {u"ZRCON64.exe qpoW8bkz3/KJ+abc==", {u"ZRCON64.exe", u"qpoW8bkz3/KJ+abc=="}},
};

}  // namespace

TEST(SplitCommandLine, ByTheShellsRules) {
  for (const TCase& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.Line));
    EXPECT_EQ(SplitCommandLine(c.Line), c.Args);
#ifdef _WIN32
    int argc = 0;
    const TLocalMemory<LPWSTR*> argv(CommandLineToArgvW(reinterpret_cast<const wchar_t*>(c.Line.c_str()), &argc));
    ASSERT_TRUE(argv);
    std::vector<std::u16string> shell;
    for (int i = 0; i < argc; ++i) shell.emplace_back(reinterpret_cast<const char16_t*>(argv.Get()[i]));
    EXPECT_EQ(SplitCommandLine(c.Line), shell) << "CommandLineToArgvW differs";
#endif
  }
  // No program name at all: no argument (the shell's call gives the program's path).
  EXPECT_TRUE(SplitCommandLine(u"").empty());
}
