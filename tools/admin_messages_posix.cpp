// The host's file functions report Windows error codes (platform/errno_posix.h): the
// reason shown is strerror's text of the errno that each stands for.
#include <cerrno>
#include <cstring>

#include "platform/file.h"
#include "tools/admin_messages.h"

namespace zrkq::admin {

std::string SystemReason(uint32_t error) {
  int e = 0;
  switch (error) {
    case kErrorFileNotFound:
    case kErrorPathNotFound: e = ENOENT; break;
    case kErrorAccessDenied: e = EACCES; break;
    case kErrorWriteProtect: e = EROFS; break;
    case kErrorSharingViolation: e = EWOULDBLOCK; break;
    case kErrorFileExists:
    case kErrorAlreadyExists: e = EEXIST; break;
    case kErrorDiskFull: e = ENOSPC; break;
    case kErrorDirNotEmpty: e = ENOTEMPTY; break;
    case kErrorNotSupported: e = ENOTSUP; break;
    default: return "error " + std::to_string(error);
  }
  return std::strerror(e);
}

std::string ErrorCodeReason(const std::error_code& error) { return std::strerror(error.value()); }

}  // namespace zrkq::admin
