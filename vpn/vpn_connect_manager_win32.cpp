// Phonebook preparation and the dial: the Windows parts of the process's environment.
#include <windows.h>

#include "platform/file.h"
#include "vpn/vpn_connect_manager.h"

namespace zrkq {

bool IsWow64OrNative64() {
#ifdef _WIN64
  return true;
#else
  // The 32-bit tool on 64-bit Windows runs under WoW64. IsWow64Process exists from
  // Windows XP SP2 on; a failed query counts as 32-bit Windows (the direct dial).
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
#endif
}

}  // namespace zrkq
