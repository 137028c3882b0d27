// The dial's working folder on the host: every step relative to an open folder
// descriptor, with O_NOFOLLOW / AT_SYMLINK_NOFOLLOW, so no symbolic link is followed
// anywhere below the tool's folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/errno_posix.h"
#include "platform/file.h"
#include "platform/text.h"
#include "vpn/working_folder.h"

namespace zrkq {
namespace {

class TFd {
 public:
  explicit TFd(int fd = -1) : FFd(fd) {}
  ~TFd() { Reset(); }
  TFd(TFd&& o) noexcept : FFd(o.FFd) { o.FFd = -1; }
  TFd& operator=(TFd&& o) noexcept {
    if (this != &o) {
      Reset();
      FFd = o.FFd;
      o.FFd = -1;
    }
    return *this;
  }
  int Get() const { return FFd; }
  bool Valid() const { return FFd >= 0; }
  void Reset() {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
  }

 private:
  int FFd;
};

std::string P(const std::u16string& s) { return Utf16ToUtf8(s); }

// The folder itself, never a link to one.
TFd OpenFolder(const std::string& path) {
  return TFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}
TFd OpenFolderAt(int parent, const std::string& name) {
  return TFd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool IsPrivate(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// Deletes the tool's own files in the folder (GUID names, plain files with one link)
// and reports whether anything else is left in it. A file that will not go stays, and
// keeps the folder from going.
void DeleteOwnFiles(int folder, bool& foreign) {
  foreign = false;
  const int listFd = ::dup(folder);
  if (listFd < 0) return;
  DIR* dir = ::fdopendir(listFd);
  if (dir == nullptr) {
    ::close(listFd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    struct stat st {};
    const bool own = IsGuidName(Utf8ToUtf16(name)) && ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                     S_ISREG(st.st_mode) && st.st_nlink == 1;
    if (!own) {
      foreign = true;
      continue;
    }
    ::unlinkat(folder, name.c_str(), 0);
  }
}

}  // namespace

struct TWorkingFolder::Impl {
  TFd Parent;  // the tool's folder
  TFd Folder;  // the working folder
  std::string Name;
};

namespace {

// Removes what is at name in parent when it is a working folder of the tool's (no link,
// the tool's protection, only its copies in it). Leaves anything else untouched and
// gives the refusal's message in why. True when the name is free now.
bool ClearOwnFolder(int parent, const std::string& name, const std::u16string& path, std::u16string& why) {
  struct stat st {};
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
  if (S_ISLNK(st.st_mode)) {
    why = WorkingFolderLinkMessage(path);
    return false;
  }
  why = WorkingFolderForeignMessage(path);
  if (!S_ISDIR(st.st_mode)) return false;
  TFd old = OpenFolderAt(parent, name);
  if (!old.Valid() || !IsPrivate(old.Get())) return false;
  bool foreign = false;
  DeleteOwnFiles(old.Get(), foreign);
  return !foreign && ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace

TWorkingFolder::~TWorkingFolder() { Remove(); }

TWorkingFolder::TWorkingFolder(const std::u16string& parentFolder, const std::u16string& name,
                               const std::u16string& alternate)
    : FImpl(std::make_unique<Impl>()) {
  const std::u16string parent = WithoutTrailingDelimiters(parentFolder);
  std::u16string folderPath = parent + kPathDelim + name;
  FImpl->Parent = OpenFolder(P(parent));
  if (!FImpl->Parent.Valid()) {
    const uint32_t error = WindowsErrorFromErrno(errno);
    throw EOSError(WorkingFolderCreateMessage(folderPath, error), error);
  }
  const int parentFd = FImpl->Parent.Get();
  FImpl->Name = P(name);
  std::u16string why;
  if (!ClearOwnFolder(parentFd, FImpl->Name, folderPath, why)) {
    // Left as it is: the dial goes on in a folder of its own beside it.
    const std::u16string found = folderPath;
    folderPath = parent + kPathDelim + name + u"." + alternate;
    FImpl->Name = P(name + u"." + alternate);
    std::u16string alsoWhy;
    if (!ClearOwnFolder(parentFd, FImpl->Name, folderPath, alsoWhy)) throw EWorkingFolderRefused(alsoWhy);
    FFound = WorkingFolderFoundMessage(found, folderPath + kPathDelim);
  }
  FPath = folderPath + kPathDelim;

  if (::mkdirat(parentFd, FImpl->Name.c_str(), 0700) != 0) {
    const uint32_t error = WindowsErrorFromErrno(errno);
    if (errno == EEXIST) throw EWorkingFolderRefused(WorkingFolderForeignMessage(folderPath));
    throw EOSError(WorkingFolderCreateMessage(folderPath, error), error);
  }
  FImpl->Folder = OpenFolderAt(parentFd, FImpl->Name);
  if (!FImpl->Folder.Valid()) throw EWorkingFolderRefused(WorkingFolderForeignMessage(folderPath));
  if (::fchmod(FImpl->Folder.Get(), 0700) != 0 || !IsPrivate(FImpl->Folder.Get())) {
    Remove();
    throw EWorkingFolderRefused(WorkingFolderProtectionMessage(folderPath));
  }
}

void TWorkingFolder::WriteNewFile(const std::u16string& name, const uint8_t* data, size_t size) {
  const std::string n = P(name);
  TFd file(::openat(FImpl->Folder.Get(), n.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file.Valid()) {
    const uint32_t error = WindowsErrorFromErrno(errno);
    throw EOSError(u"Cannot create file \"" + FPath + name + u"\"", error);
  }
  size_t done = 0;
  while (done < size) {
    const ssize_t w = ::write(file.Get(), data + done, size - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      const uint32_t error = WindowsErrorFromErrno(errno);
      file.Reset();
      ::unlinkat(FImpl->Folder.Get(), n.c_str(), 0);
      throw EOSError(u"Stream write error", error);
    }
    done += static_cast<size_t>(w);
  }
}

void TWorkingFolder::Remove() noexcept {
  // Once removed, the folder is no longer held: a second call does nothing.
  if (!FImpl || !FImpl->Folder.Valid()) return;
  bool foreign = false;
  DeleteOwnFiles(FImpl->Folder.Get(), foreign);
  FImpl->Folder.Reset();
  ::unlinkat(FImpl->Parent.Get(), FImpl->Name.c_str(), AT_REMOVEDIR);
}

bool TWorkingFolder::RemoveLeftover(const std::u16string& parentFolder, const std::u16string& name) noexcept {
  try {
    TFd parent = OpenFolder(P(WithoutTrailingDelimiters(parentFolder)));
    if (!parent.Valid()) return false;
    // The folders of this name: name itself and the ones used beside something foreign.
    std::vector<std::string> names;
    const int listFd = ::dup(parent.Get());
    if (listFd < 0) return false;
    DIR* dir = ::fdopendir(listFd);
    if (dir == nullptr) {
      ::close(listFd);
      return false;
    }
    while (const dirent* e = ::readdir(dir))
      if (IsWorkingFolderName(Utf8ToUtf16(e->d_name), name)) names.emplace_back(e->d_name);
    ::closedir(dir);
    bool removed = false;
    for (const std::string& n : names) {
      TFd folder = OpenFolderAt(parent.Get(), n);
      if (!folder.Valid() || !IsPrivate(folder.Get())) continue;
      bool foreign = false;
      DeleteOwnFiles(folder.Get(), foreign);
      folder.Reset();
      if (!foreign && ::unlinkat(parent.Get(), n.c_str(), AT_REMOVEDIR) == 0) removed = true;
    }
    return removed;
  } catch (...) {
    return false;
  }
}

bool TWorkingFolder::IsPrivateFolder(const std::u16string& path) {
  TFd fd = OpenFolder(P(WithoutTrailingDelimiters(path)));
  return fd.Valid() && IsPrivate(fd.Get());
}

}  // namespace zrkq
