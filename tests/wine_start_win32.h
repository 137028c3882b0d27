// CreateProcessW for the tests' own starts of the programs under test.
//
// Wine answers ERROR_INTERNAL_ERROR (1359) when the new process's Unix side ended before
// the Windows side was set up, that is before any of the program's code ran (seen once
// in a CI run under load, never here). Such a start is tried again, twice at most, after
// a short pause; a program that itself cannot start fails every time, with its error.
#pragma once

#include <windows.h>

namespace zrkq::test {

inline BOOL StartProcess(const wchar_t* program, wchar_t* commandLine, BOOL inheritHandles, DWORD flags,
                         STARTUPINFOW* startup, PROCESS_INFORMATION* info) {
  for (int attempt = 0;; ++attempt) {
    if (CreateProcessW(program, commandLine, nullptr, nullptr, inheritHandles, flags, nullptr, nullptr, startup, info))
      return TRUE;
    if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == 2) return FALSE;
    Sleep(500);
  }
}

}  // namespace zrkq::test
