#include "platform/os_version.h"

namespace zrkq {

// The host build behaves as the Windows 10 machines the tool runs on.
OsVersion GetOsVersion() { return {10, 0}; }

}  // namespace zrkq
