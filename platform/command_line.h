// A Windows command line split into its arguments, by the rules of the shell's
// CommandLineToArgvW, without loading the shell (shell32.dll brings the window
// libraries along, which a program without windows has no use for).
//
// The program name (the first argument) runs to the next blank (space or tab), or, when
// it starts with a double quote, to the next double quote; backslashes mean nothing
// there. The other arguments are separated by blanks outside double quotes; a double
// quote starts or ends a quoted part and is dropped; 2n backslashes before a double
// quote give n backslashes (and the quote counts as above), 2n + 1 give n backslashes
// and a literal double quote; backslashes before anything else stay as they are. Inside
// a quoted part, two double quotes give one literal double quote and end the part.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zrkq {

// The blanks that separate the arguments.
inline bool IsCommandLineBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// The arguments of commandLine, the program name first. An empty command line gives
// no argument at all (CommandLineToArgvW would give the path of the program instead).
std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);

}  // namespace zrkq
