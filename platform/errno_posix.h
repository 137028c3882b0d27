// Host only: the Windows error code that stands for an errno value, so that the host
// file functions report what their Windows counterparts report.
#pragma once

#include <cerrno>
#include <cstdint>

#include "platform/file.h"

namespace zrkq {

// existsCode: what "already exists" is for the call (CreateFile says 80, CreateDirectory
// and MoveFile say 183).
inline uint32_t WindowsErrorFromErrno(int e, uint32_t existsCode = kErrorFileExists) {
  switch (e) {
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return kErrorAccessDenied;
    case EROFS: return kErrorWriteProtect;
    case EWOULDBLOCK: return kErrorSharingViolation;
    case EEXIST: return existsCode;
    case ENOSPC: return kErrorDiskFull;
    case ENOTEMPTY: return kErrorDirNotEmpty;
    default: return kErrorNotSupported;
  }
}

}  // namespace zrkq
