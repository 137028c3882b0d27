// Host: no RAS, no route repair, no Windows. The fixed part of a version resource
// (VS_FIXEDFILEINFO) is found in the program's bytes by its signature, right after the
// "VS_VERSION_INFO" key.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/errno_posix.h"
#include "platform/text.h"
#include "tools/support_platform.h"
#include "webservice/code_page.h"
#include "zrkq_config.h"

namespace zrkq::admin {
namespace {

uint32_t Le32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

std::string Dotted(uint32_t ms, uint32_t ls) {
  return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) + "." +
         std::to_string(ls & 0xFFFF);
}

// The current folder when the path has nothing before its last name.
std::string FolderOf(const std::u16string& path) {
  const std::filesystem::path p(Utf16ToUtf8(path));
  return p.has_parent_path() ? p.parent_path().string() : std::string(".");
}

bool SameObject(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

TOutputFolder::TOutputFolder(const std::u16string& path) {
  const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    FError = WindowsErrorFromErrno(errno);
    return;
  }
  FHandle = static_cast<uintptr_t>(fd) + 1;
  // The path of the opened folder itself, as the kernel knows it.
  char final[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), final, sizeof final - 1);
  if (n <= 0) {
    FError = WindowsErrorFromErrno(errno);
    ::close(fd);
    FHandle = 0;
    return;
  }
  std::string folder(final, static_cast<size_t>(n));
  if (folder.back() != '/') folder += '/';
  FFinalFilePath = Utf8ToUtf16(folder + std::filesystem::path(Utf16ToUtf8(path)).filename().string());
}

TOutputFolder::~TOutputFolder() {
  if (FHandle) ::close(static_cast<int>(FHandle - 1));
}

bool TOutputFolder::IsOpen() const { return FHandle != 0; }

TOutputFolder::TPlace TOutputFolder::PlaceAgainst(const std::u16string& folder, uint32_t& error) const {
  error = 0;
  if (!FHandle) {
    error = FError;
    return TPlace::Unknown;
  }
  struct stat target {};
  if (::stat(Utf16ToUtf8(folder).c_str(), &target) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return TPlace::Outside;
    error = WindowsErrorFromErrno(errno);
    return TPlace::Unknown;
  }
  // Up from the opened folder through "..", by descriptor: no name is resolved again.
  int current = ::dup(static_cast<int>(FHandle - 1));
  for (int depth = 0; current >= 0 && depth < 4096; ++depth) {
    struct stat st {};
    if (::fstat(current, &st) != 0) break;
    if (SameObject(st, target)) {
      ::close(current);
      return TPlace::Inside;
    }
    const int parent = ::openat(current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat up {};
    if (parent < 0 || ::fstat(parent, &up) != 0) {
      if (parent >= 0) ::close(parent);
      break;
    }
    ::close(current);
    current = parent;
    if (SameObject(up, st)) {  // the root is its own parent
      ::close(current);
      return TPlace::Outside;
    }
  }
  error = WindowsErrorFromErrno(errno);
  if (current >= 0) ::close(current);
  return TPlace::Unknown;
}

uint32_t AnsiCodePage() { return EncodingOfName(config::kHostCodePage).CodePage; }

bool RunsWindowsChecks() { return false; }
const char* PlatformName() { return "host"; }

std::string OperatingSystemText() {
  utsname u{};
  std::string system = uname(&u) == 0 ? std::string(u.sysname) + " " + u.release + " " + u.machine : "unknown";
  return "not Windows (this is the host build of zrkqadmin, on " + system + ")";
}

std::string ProgramVersionText(const std::u16string& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  if (!in) return "cannot be read (missing or not a file)";
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // "VS_VERSION_INFO" in UTF-16LE, then padding to 32 bits, then the fixed part.
  static const std::string kKey = [] {
    std::string k;
    for (char c : std::string("VS_VERSION_INFO")) k += {c, '\0'};
    return k;
  }();
  constexpr uint32_t kSignature = 0xFEEF04BD;
  for (size_t at = bytes.find(kKey); at != std::string::npos; at = bytes.find(kKey, at + 1)) {
    size_t fixed = at + kKey.size() + 2;  // the terminating zero
    fixed = (fixed + 3) & ~size_t{3};     // aligned as in the resource (which starts aligned)
    if (fixed + 52 > bytes.size() || Le32(&bytes[fixed]) != kSignature) continue;
    return "file " + Dotted(Le32(&bytes[fixed + 8]), Le32(&bytes[fixed + 12])) + ", product " +
           Dotted(Le32(&bytes[fixed + 16]), Le32(&bytes[fixed + 20])) + " (read from the file's bytes)";
  }
  return bytes.empty() ? "empty file" : "no version resource";
}

}  // namespace zrkq::admin
