/*
 * Implements the host's file-system operations. Listings, attributes and details come from stat or
 * statx; times become FILETIME counts, and the owner's write bit stands for read-only. Deletes and
 * moves first use an flock probe to see whether a TFile holds the file. CopyFileOver reads and
 * writes through TFile, so its share-mode locks apply, and a move to another file system reuses
 * CopyFileOver and RemoveFile. Every operation returns 0 or a Windows code, with "already exists"
 * as 183.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/errno_posix.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace zrkq {
namespace {

// "Already exists" maps to 183 here, so CreateFolder reports an existing folder as
// kErrorAlreadyExists, which CreateFolders tests for.
uint32_t FromErrno(int e) { return WindowsErrorFromErrno(e, kErrorAlreadyExists); }

std::string P(const std::u16string& path) { return Utf16ToUtf8(path); }


// 100 ns steps since 1601-01-01 UTC, as Windows counts file times.
uint64_t ToFileTime(const struct timespec& t) {
  constexpr int64_t kEpochDelta = 11644473600;  // seconds from 1601 to 1970
  const int64_t seconds = static_cast<int64_t>(t.tv_sec) + kEpochDelta;
  if (seconds < 0) return 0;
  // A time at the Unix epoch gives 11644473600 × 10000000 = 116444736000000000; nanoseconds are
  // cut to 100 ns steps, and earlier times than the FILETIME origin give 0.
  return static_cast<uint64_t>(seconds) * 10000000u + static_cast<uint64_t>(t.tv_nsec / 100);
}

uint32_t AttributesOf(const struct stat& st) {
  // A folder gets only the directory bit. A file without its owner's write bit is read-only,
  // otherwise normal, whatever the group and other bits say.
  if (S_ISDIR(st.st_mode)) return kFileAttributeDirectory;
  return (st.st_mode & S_IWUSR) == 0 ? kFileAttributeReadOnly : kFileAttributeNormal;
}

// A file that some handle of this system holds (TFile keeps an flock for its life) is
// in use, as an open file without delete sharing is on Windows.
bool HeldByAHandle(const std::string& path) {
  // O_NONBLOCK keeps the probe's own open from waiting, as on a FIFO; a file that cannot be opened
  // counts as not held.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  // An exclusive flock fails with EWOULDBLOCK while any other descriptor holds a shared or
  // exclusive lock, and every open TFile holds one.
  const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // releases the probe's own lock
  return held;
}

struct TDirCloser {
  // Lets unique_ptr close the listing on every return path.
  void operator()(DIR* d) const { closedir(d); }
};

}  // namespace

uint32_t FindEntries(const std::u16string& folder, const std::u16string& mask, std::vector<TFindEntry>& entries) {
  entries.clear();
  std::string dir = folder.empty() ? std::string(".") : P(folder);
  std::unique_ptr<DIR, TDirCloser> d(::opendir(dir.c_str()));
  // A missing folder, or a path that names a file, yields an empty list and success.
  if (!d) return errno == ENOENT || errno == ENOTDIR ? kErrorSuccess : FromErrno(errno);
  // dir is made to end in '/' once, so each name can be appended to it for stat.
  if (dir.back() != '/') dir += '/';
  errno = 0;
  while (const dirent* de = ::readdir(d.get())) {
    const std::string raw = de->d_name;
    if (raw == "." || raw == "..") continue;
    const std::u16string name = Utf8ToUtf16(raw);
    if (!MatchesMask(name, mask)) continue;
    struct stat st {};
    // stat follows links, and lstat is the fallback so a broken link is still listed; an entry
    // removed since readdir is skipped.
    if (::stat((dir + raw).c_str(), &st) != 0 && ::lstat((dir + raw).c_str(), &st) != 0) continue;  // gone meanwhile
    TFindEntry e;
    e.Name = name;
    e.Attributes = AttributesOf(st);
    // Folders report size 0.
    e.Size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
    e.LastWriteTime = ToFileTime(st.st_mtim);
    entries.push_back(std::move(e));
  }
  return kErrorSuccess;
}

bool SameFileName(const std::u16string& a, const std::u16string& b) { return a == b; }

uint32_t GetAttributesOf(const std::u16string& path, uint32_t& attributes) {
  struct stat st {};
  if (::stat(P(path).c_str(), &st) != 0) return FromErrno(errno);
  attributes = AttributesOf(st);
  return kErrorSuccess;
}

uint32_t SetAttributesOf(const std::u16string& path, uint32_t attributes) {
  const std::string p = P(path);
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return FromErrno(errno);
  // A folder is left untouched and still reports success.
  if (S_ISDIR(st.st_mode)) return kErrorSuccess;  // folders carry no read-only flag here
  mode_t mode = st.st_mode & 07777;
  // Mode 0664 made read-only becomes 0444; clearing it from 0444 gives 0644, since only the
  // owner's write bit comes back.
  if (attributes & kFileAttributeReadOnly) mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
  else
    mode |= S_IWUSR;
  // chmod is called only when the mode actually changes.
  if (mode != (st.st_mode & 07777) && ::chmod(p.c_str(), mode) != 0) return FromErrno(errno);
  return kErrorSuccess;
}

uint32_t GetFileDetails(const std::u16string& path, TFileDetails& details) {
  struct statx sx {};
  // STATX_BTIME is asked for, but stx_mask tells whether the file system actually supplied a birth
  // time.
  if (::statx(AT_FDCWD, P(path).c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return FromErrno(errno);
  auto ts = [](const struct statx_timestamp& t) { return timespec{t.tv_sec, static_cast<long>(t.tv_nsec)}; };
  // A stat with only st_mode filled in lets AttributesOf be reused.
  struct stat st {};
  st.st_mode = sx.stx_mode;
  details.Attributes = AttributesOf(st);
  details.Size = S_ISDIR(sx.stx_mode) ? 0 : static_cast<int64_t>(sx.stx_size);
  details.LastWriteTime = ToFileTime(ts(sx.stx_mtime));
  details.LastAccessTime = ToFileTime(ts(sx.stx_atime));
  details.CreationTime = (sx.stx_mask & STATX_BTIME) ? ToFileTime(ts(sx.stx_btime)) : details.LastWriteTime;
  return kErrorSuccess;
}

uint32_t CopyFileOver(const std::u16string& from, const std::u16string& to) {
  uint32_t error = 0;
  // Through TFile, so that a file held without read sharing cannot be copied, as on
  // Windows.
  TFile src = TFile::Open(from, TFileAccess::Read, TFileShare::Read, TFileDisposition::OpenExisting, error);
  if (!src.IsOpen()) return error;
  struct stat st {};
  // The source's times and permission bits are read now, to be given to the copy afterwards.
  if (::stat(P(from).c_str(), &st) != 0) return FromErrno(errno);
  uint32_t dstAttributes = 0;
  // Windows refuses to overwrite a read-only file, whoever asks (root here would not be refused).
  if (GetAttributesOf(to, dstAttributes) == kErrorSuccess && (dstAttributes & kFileAttributeReadOnly))
    return kErrorAccessDenied;
  // CreateAlways truncates the destination only after its exclusive lock is held.
  TFile dst = TFile::Open(to, TFileAccess::Write, TFileShare::None, TFileDisposition::CreateAlways, error);
  if (!dst.IsOpen()) return error;
  // Copies in 64 KiB chunks until Read returns 0 at end of file.
  std::vector<char> buffer(1 << 16);
  for (;;) {
    uint32_t got = 0;
    if (!src.Read(buffer.data(), static_cast<uint32_t>(buffer.size()), got)) {
      error = src.LastError();
      break;
    }
    if (got == 0) break;
    if (!dst.Write(buffer.data(), got)) {
      error = dst.LastError();
      break;
    }
  }
  // The destination is closed, releasing its lock, before it is either removed or stamped.
  dst.Close();
  const std::string p = P(to);
  if (error != kErrorSuccess) {
    ::unlink(p.c_str());  // no half copy left behind
    return error;
  }
  // The access and last-write times come from the source. Failures of utimensat and chmod do not
  // fail the copy, and chmod carries a read-only source's state over.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::utimensat(AT_FDCWD, p.c_str(), times, 0);
  ::chmod(p.c_str(), st.st_mode & 07777);
  return kErrorSuccess;
}

uint32_t RemoveFile(const std::u16string& path) {
  const std::string p = P(path);
  struct stat st {};
  // lstat, so that a link is itself removed rather than followed.
  if (::lstat(p.c_str(), &st) != 0) return FromErrno(errno);
  if (S_ISDIR(st.st_mode)) return kErrorAccessDenied;
  // A file that a TFile holds counts as in use, like an open file on Windows.
  if (HeldByAHandle(p)) return kErrorSharingViolation;
  return ::unlink(p.c_str()) == 0 ? kErrorSuccess : FromErrno(errno);
}

uint32_t MoveFileOver(const std::u16string& from, const std::u16string& to) {
  const std::string f = P(from), t = P(to);
  struct stat st {};
  if (::lstat(f.c_str(), &st) != 0) return FromErrno(errno);
  if (!S_ISDIR(st.st_mode) && HeldByAHandle(f)) return kErrorSharingViolation;
  // On the same file system, rename replaces an existing destination file in one step.
  if (::rename(f.c_str(), t.c_str()) == 0) return kErrorSuccess;
  // Crossing file systems fails with EXDEV. A file then falls back to copy and delete, while a
  // folder returns that error, which maps to 50.
  if (errno != EXDEV || S_ISDIR(st.st_mode)) return FromErrno(errno);
  // Another file system: copy, then delete the source.
  uint32_t error = CopyFileOver(from, to);
  // The source is removed only after a complete copy.
  if (error == kErrorSuccess) error = RemoveFile(from);
  return error;
}

uint32_t CreateFolder(const std::u16string& path) {
  // An existing path fails with EEXIST, which is reported as 183.
  return ::mkdir(P(path).c_str(), 0755) == 0 ? kErrorSuccess : FromErrno(errno);
}

std::u16string FullPathName(const std::u16string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  // The path is resolved against the current folder; on failure the input comes back unchanged.
  const std::filesystem::path abs = std::filesystem::absolute(std::filesystem::path(P(path)), ec);
  if (ec) return path;
  // lexically_normal removes "." and ".." by text alone, without following links: "x/../y" under
  // "/w" becomes "/w/y", and a trailing '/' is kept.
  return Utf8ToUtf16(abs.lexically_normal().string());
}

}  // namespace zrkq
