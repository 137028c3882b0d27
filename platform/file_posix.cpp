/*
 * Implements TFile and the path helpers on the host with POSIX calls. TFile keeps its descriptor
 * in Impl. Open turns the access and disposition into open flags, refuses folders, takes an flock
 * that emulates the share mode and only then truncates. The lock lasts as long as the descriptor,
 * so Close, destruction and move assignment release it. Failures become Windows codes through
 * WindowsErrorFromErrno, where "already exists" is 80.
 */
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/errno_posix.h"
#include "platform/file.h"
#include "platform/text.h"

namespace zrkq {
namespace {

uint32_t FromErrno(int e) { return WindowsErrorFromErrno(e); }

std::string P(const std::u16string& path) { return Utf16ToUtf8(path); }

}  // namespace

struct TFile::Impl {
  int fd = -1;
};

TFile::TFile() : FImpl(new Impl) {}
TFile::~TFile() { Close(); }
// The source gets a fresh, closed Impl, so its IsOpen, Close and destructor still find a valid
// FImpl.
TFile::TFile(TFile&& o) noexcept : FImpl(std::move(o.FImpl)), FLastError(o.FLastError) {
  o.FImpl = std::make_unique<Impl>();
}
TFile& TFile::operator=(TFile&& o) noexcept {
  if (this != &o) {
    // This handle is closed first, releasing its lock. The swap hands o the closed Impl, so o's
    // destructor closes nothing.
    Close();
    std::swap(FImpl, o.FImpl);
    FLastError = o.FLastError;
  }
  return *this;
}

TFile TFile::Open(const std::u16string& path, TFileAccess access, TFileShare share, TFileDisposition disposition,
                  uint32_t& error) {
  TFile f;
  // O_CLOEXEC keeps child processes from inheriting the descriptor, and with it the lock.
  int flags = O_CLOEXEC;
  flags |= access == TFileAccess::Read ? O_RDONLY : access == TFileAccess::Write ? O_WRONLY : O_RDWR;
  switch (disposition) {
    case TFileDisposition::OpenExisting: break;
    case TFileDisposition::CreateAlways:  // truncated after the lock is held
    case TFileDisposition::OpenAlways: flags |= O_CREAT; break;
    case TFileDisposition::CreateNew: flags |= O_CREAT | O_EXCL; break;
  }
  // The 0644 mode applies only when this call creates the file.
  const int fd = ::open(P(path).c_str(), flags, 0644);
  if (fd < 0) {
    error = FromErrno(errno);
    return f;
  }
  struct stat st {};
  // Linux opens a folder read-only without complaint, so a folder is refused here with access
  // denied.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    error = kErrorAccessDenied;
    return f;
  }
  // Share-mode emulation: a handle that lets others write, or only reads and lets
  // others read, holds a shared lock; every other handle an exclusive one. A conflicting
  // lock is a sharing violation, as the conflicting share mode is on Windows.
  const bool shared = share == TFileShare::ReadWrite || (share == TFileShare::Read && access == TFileAccess::Read);
  // Read access with Read sharing takes LOCK_SH, so two such readers can share the file. Write
  // access with Read sharing takes LOCK_EX and fails against any open reader. LOCK_NB makes a
  // conflict fail at once instead of waiting.
  if (flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
    error = errno == EWOULDBLOCK ? kErrorSharingViolation : FromErrno(errno);
    ::close(fd);
    return f;
  }
  // Truncating only after the lock keeps a failed open from emptying a file that another handle
  // holds.
  if (disposition == TFileDisposition::CreateAlways && ftruncate(fd, 0) != 0) {
    error = FromErrno(errno);
    ::close(fd);
    return f;
  }
  f.FImpl->fd = fd;
  error = kErrorSuccess;
  return f;
}

bool TFile::IsOpen() const { return FImpl && FImpl->fd >= 0; }

void TFile::Close() {
  if (IsOpen()) {
    ::close(FImpl->fd);  // releases the lock
    FImpl->fd = -1;
  }
}

bool TFile::Read(void* buffer, uint32_t count, uint32_t& read) {
  read = 0;
  ssize_t n;
  // The read is retried when a signal interrupts it. A short count is not an error, and 0 means
  // end of file.
  do n = ::read(FImpl->fd, buffer, count);
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    FLastError = FromErrno(errno);
    return false;
  }
  read = static_cast<uint32_t>(n);
  return true;
}

bool TFile::Write(const void* buffer, uint32_t count) {
  const auto* p = static_cast<const char*>(buffer);
  uint32_t done = 0;
  // write may store fewer bytes than asked, so the loop goes on from where it stopped; a call that
  // writes nothing is reported as disk full.
  while (done < count) {
    const ssize_t n = ::write(FImpl->fd, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      FLastError = n < 0 ? FromErrno(errno) : kErrorDiskFull;
      return false;
    }
    done += static_cast<uint32_t>(n);
  }
  return true;
}

bool TFile::Seek(int64_t offset, int origin, int64_t& newPosition) {
  // Any origin other than 0 or 1 seeks from the end.
  const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  const off_t r = ::lseek(FImpl->fd, offset, whence);
  if (r < 0) {
    FLastError = FromErrno(errno);
    return false;
  }
  newPosition = r;
  return true;
}

bool TFile::Size(int64_t& size) {
  struct stat st {};
  if (fstat(FImpl->fd, &st) != 0) {
    FLastError = FromErrno(errno);
    return false;
  }
  size = st.st_size;
  return true;
}

bool FileExists(const std::u16string& path) {
  struct stat st {};
  // stat follows links, so a link to a file counts as a file and a broken link as nothing.
  return stat(P(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::u16string& path) {
  struct stat st {};
  return stat(P(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const std::u16string& path) {
  if (path.empty()) return false;
  std::u16string p = path;
  while (p.size() > 1 && p.back() == kPathDelim) p.pop_back();
  if (DirectoryExists(p)) return true;
  const std::u16string parent = ExtractFileDir(p);
  if (!parent.empty() && parent != p && !ForceDirectories(parent)) return false;
  // A failed mkdir still counts as success when the folder exists by then, for example when
  // another process created it meanwhile.
  return ::mkdir(P(p).c_str(), 0755) == 0 || DirectoryExists(p);
}

bool DeleteFileAt(const std::u16string& path, uint32_t& error) {
  // A folder is refused with access denied before unlink is tried.
  if (DirectoryExists(path)) {
    error = kErrorAccessDenied;
    return false;
  }
  if (::unlink(P(path).c_str()) != 0) {
    error = FromErrno(errno);
    return false;
  }
  error = kErrorSuccess;
  return true;
}

bool RemoveDirectoryAt(const std::u16string& path, uint32_t& error) {
  // A folder that still has entries fails with ENOTEMPTY, which is reported as 145.
  if (::rmdir(P(path).c_str()) != 0) {
    error = FromErrno(errno);
    return false;
  }
  error = kErrorSuccess;
  return true;
}

bool MoveFileTo(const std::u16string& from, const std::u16string& to, uint32_t& error) {
  // Windows' MoveFile does not replace an existing target.
  if (FileExists(to) || DirectoryExists(to)) {
    // rename would quietly replace the target, so an existing one is refused here with 183 rather
    // than the 80 of the errno mapping.
    error = kErrorAlreadyExists;
    return false;
  }
  if (::rename(P(from).c_str(), P(to).c_str()) != 0) {
    error = FromErrno(errno);
    return false;
  }
  error = kErrorSuccess;
  return true;
}

std::u16string ExecutablePath() {
  char buf[PATH_MAX];
  // readlink writes no terminating zero, so the count n marks the end; a failure gives an empty
  // path.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return Utf8ToUtf16(std::string_view(buf, static_cast<size_t>(n)));
}

// ExtractFileDir already drops the trailing delimiter, except for the root.
std::u16string ExecutableFolder() { return ExtractFileDir(ExecutablePath()); }

std::u16string GetEnvironmentValue(const std::u16string& name) {
  const char* v = ::getenv(P(name).c_str());
  // A variable set to an empty value looks the same as an unset one.
  return v == nullptr ? std::u16string() : Utf8ToUtf16(v);
}

}  // namespace zrkq
