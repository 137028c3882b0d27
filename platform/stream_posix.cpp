/*
 * Backs TFileStream with a POSIX file descriptor, opened from the UTF-8 form of the path and
 * closed by the destructor. Read and Write retry calls that a signal interrupted.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/stream.h"
#include "platform/text.h"

namespace zrkq {

struct TFileStream::Impl {
  int fd = -1;
};

TFileStream::TFileStream(const std::u16string& path, TFileMode mode) : FImpl(new Impl) {
  const std::string p = Utf16ToUtf8(path);
  FImpl->fd = mode == TFileMode::fmCreate ? ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)
                                          : ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (FImpl->fd < 0) throw EStreamError(u"Cannot open file \"" + path + u"\". " + Utf8ToUtf16(std::strerror(errno)));
}

TFileStream::~TFileStream() {
  if (FImpl->fd >= 0) ::close(FImpl->fd);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  ssize_t n;
  do n = ::read(FImpl->fd, buffer, static_cast<size_t>(count));
  while (n < 0 && errno == EINTR);
  // A failed read reports 0, the same as the end of the file, so errors show only as a short
  // count.
  return n < 0 ? 0 : n;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  const auto* p = static_cast<const char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    ssize_t n = ::write(FImpl->fd, p + done, static_cast<size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    // A zero or failed write stops the loop, and the caller sees fewer bytes than asked.
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                     : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                        : SEEK_END;
  const off_t r = ::lseek(FImpl->fd, offset, whence);
  return r < 0 ? -1 : r;
}

}  // namespace zrkq
