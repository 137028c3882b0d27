#include "platform/command_line.h"

namespace zrkq {

std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
  std::vector<std::u16string> args;
  if (line.empty()) return args;
  size_t i = 0;
  const size_t n = line.size();

  // The program name.
  std::u16string name;
  if (line[0] == u'"') {
    for (i = 1; i < n && line[i] != u'"'; ++i) name += line[i];
    if (i < n) ++i;  // the closing quote
  } else {
    for (; i < n && !IsCommandLineBlank(line[i]); ++i) name += line[i];
  }
  args.push_back(std::move(name));

  // The other arguments. quotes counts the double quotes of the current run: 1 inside a
  // quoted part; a third one in a row (the opening one and "" inside) gives a literal
  // double quote and leaves the part.
  while (i < n && IsCommandLineBlank(line[i])) ++i;
  if (i == n) return args;
  std::u16string arg;
  int quotes = 0;
  size_t backslashes = 0;
  while (i < n) {
    const char16_t c = line[i];
    if (IsCommandLineBlank(c) && quotes == 0) {
      args.push_back(std::move(arg));
      arg.clear();
      while (i < n && IsCommandLineBlank(line[i])) ++i;
      if (i == n) return args;
      backslashes = 0;
      continue;
    }
    if (c == u'\\') {
      arg += c;
      ++backslashes;
      ++i;
      continue;
    }
    if (c == u'"') {
      // Half the backslashes before it stay.
      arg.resize(arg.size() - backslashes / 2);
      if (backslashes % 2 == 1) {
        arg.back() = u'"';  // the last backslash escapes the quote
      } else {
        ++quotes;
      }
      backslashes = 0;
      ++i;
      while (i < n && line[i] == u'"') {
        if (++quotes == 3) {
          arg += u'"';
          quotes = 0;
        }
        ++i;
      }
      if (quotes == 2) quotes = 0;
      continue;
    }
    arg += c;
    backslashes = 0;
    ++i;
  }
  args.push_back(std::move(arg));
  return args;
}

}  // namespace zrkq
