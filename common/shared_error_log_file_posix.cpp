// The shared error log's files on the host: share modes through platform/file.h, and a
// symbolic link at the file refused (the host has no elevated programs; the folder's
// links are judged by the caller).
#include <sys/stat.h>

#include "common/shared_error_log_file.h"
#include "platform/file.h"
#include "platform/text.h"

namespace zrkq {
namespace {

bool IsSymbolicLink(const std::u16string& path) {
  struct stat st {};
  return ::lstat(Utf16ToUtf8(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

bool RotateErrorLogFile(const std::u16string& logFile, const std::u16string& oldFile, int64_t limit) {
  try {
    if (IsSymbolicLink(logFile) || IsSymbolicLink(oldFile)) return false;
    if (!FileExists(logFile)) return true;
    int64_t size = 0;
    {
      // Opened without sharing: a log that another process holds is not moved away
      // under it, and the record is lost instead.
      uint32_t error = 0;
      TFile file =
          TFile::Open(logFile, TFileAccess::ReadWrite, TFileShare::None, TFileDisposition::OpenExisting, error);
      if (!file.IsOpen() || !file.Size(size)) return false;
    }
    if (size <= limit) return true;
    uint32_t error = 0;
    if (FileExists(oldFile)) {
      // A backup that another handle holds stays, as Windows keeps a file open without
      // delete sharing: the probe's lock fails while any other lock is held.
      TFile old = TFile::Open(oldFile, TFileAccess::ReadWrite, TFileShare::None, TFileDisposition::OpenExisting, error);
      if (!old.IsOpen() || !DeleteFileAt(oldFile, error)) return false;
    }
    return MoveFileTo(logFile, oldFile, error);
  } catch (...) {
    return false;
  }
}

bool AppendErrorLogFile(const std::u16string& logFile, const std::string& bytes) {
  try {
    if (IsSymbolicLink(logFile)) return false;
    uint32_t error = 0;
    TFile file = TFile::Open(logFile, TFileAccess::Write, TFileShare::Read, TFileDisposition::OpenAlways, error);
    if (!file.IsOpen()) return false;
    int64_t end = 0;
    return file.Seek(0, 2, end) && file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  } catch (...) {
    return false;
  }
}

}  // namespace zrkq
