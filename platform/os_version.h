#pragma once

namespace zrkq {

struct OsVersion {
  unsigned Major = 0;
  unsigned Minor = 0;
};

// The version the platform reports to this program (on Windows, as the manifest lets
// it see; on the host, the Windows version whose behaviour the build stands in for).
OsVersion GetOsVersion();

}  // namespace zrkq
