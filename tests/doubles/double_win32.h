// The few Win32 steps every double takes: its environment, reading its state file and
// writing its records. Each double is its own module (a DLL or an EXE), so these are
// inline. Failures are quiet: a double must never fail the program that loaded it.
#pragma once

#include <windows.h>

#include <string>

#include "platform/handle_win32.h"

namespace zrkq::doubles {

// Which build of a double took a call (its records' "build" field): under WoW64 a 32-bit
// process gets the i686 doubles of syswow64, a 64-bit one the x86_64 doubles of system32.
#ifdef _WIN64
inline constexpr char kBuild[] = "x86_64";
#else
inline constexpr char kBuild[] = "i686";
#endif

// An environment variable's value; empty when it is not set.
inline std::wstring Env(const wchar_t* name) {
  wchar_t buf[32768];
  const DWORD n = GetEnvironmentVariableW(name, buf, 32768);
  return n == 0 || n >= 32768 ? std::wstring() : std::wstring(buf, n);
}

// The whole file, shared with writers and deleters; false when it cannot be opened.
inline bool ReadAll(const std::wstring& path, std::string& out) {
  out.clear();
  const THandle h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr));
  if (!h.Valid()) return false;
  char buf[65536];
  DWORD n = 0;
  while (ReadFile(h.Get(), buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
  return true;
}

// Replaces the file's contents, or appends to it.
inline void Write(const std::wstring& path, const std::string& data, bool append) {
  const THandle h(CreateFileW(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              append ? OPEN_ALWAYS : CREATE_ALWAYS, 0, nullptr));
  if (!h.Valid()) return;
  DWORD n = 0;
  WriteFile(h.Get(), data.data(), static_cast<DWORD>(data.size()), &n, nullptr);
}

}  // namespace zrkq::doubles
