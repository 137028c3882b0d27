#include <windows.h>

#include "platform/os_version.h"

namespace zrkq {

OsVersion GetOsVersion() {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // GetVersionEx is what the program is told (manifest-dependent), which is what the
  // version checks of the system are about.
  if (!GetVersionExW(&info)) return {};
#pragma GCC diagnostic pop
  return {info.dwMajorVersion, info.dwMinorVersion};
}

}  // namespace zrkq
