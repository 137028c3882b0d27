// A DLL planted where a program must never look for a library (its own folder, the
// current folder), under the name of one that it loads: bcrypt.dll, rasapi32.dll, ...
// It exports nothing and records every load beside itself: "<its path>.loaded" gets a
// line with the loading program's path. A test then sees the load even when the
// program fails afterwards for want of the real library's functions.
#include <windows.h>

#include "platform/handle_win32.h"

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t record[MAX_PATH + 16];
  const DWORD n = GetModuleFileNameW(self, record, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return TRUE;
  lstrcatW(record, L".loaded");
  const zrkq::THandle file(CreateFileW(record, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return TRUE;
  wchar_t program[MAX_PATH + 2];
  DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
  if (length >= MAX_PATH) length = 0;
  program[length++] = L'\n';
  DWORD written = 0;
  WriteFile(file.Get(), program, length * sizeof(wchar_t), &written, nullptr);
  return TRUE;
}
