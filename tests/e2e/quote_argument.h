// One command-line argument quoted so that the started program's C runtime reads it back
// unchanged: backslashes are literal except before a quote, where they are doubled.
#pragma once

#include <string>

namespace zrkq::test {

inline std::wstring QuoteArgument(const std::wstring& a) {
  std::wstring q = L"\"";
  size_t slashes = 0;
  for (wchar_t c : a) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    q.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    q += c;
  }
  q.append(slashes * 2, L'\\');
  return q + L"\"";
}

}  // namespace zrkq::test
