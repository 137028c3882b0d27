// The folder judgement on the host: the unix owner and mode of the folder and of every
// folder on the path, none of them a symbolic link.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/folder_trust.h"
#include "platform/text.h"

namespace zrkq {

TFolderTrust JudgeFolderTrust(const std::u16string& path) {
  std::string p = Utf16ToUtf8(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty() || p[0] != '/') return TFolderTrust::Missing;
  // Every folder on the way is looked at without following a link.
  for (size_t next = p.find('/', 1);; next = p.find('/', next + 1)) {
    const std::string part = next == std::string::npos ? p : p.substr(0, next);
    struct stat st {};
    if (::lstat(part.c_str(), &st) != 0) return TFolderTrust::Missing;
    if (S_ISLNK(st.st_mode)) return TFolderTrust::Link;
    if (next == std::string::npos) return JudgeUnixFolderMode(st.st_uid, st.st_mode, ::geteuid());
  }
}

std::optional<TFolderTrust> JudgeFolderSddl(const std::u16string&) { return std::nullopt; }

}  // namespace zrkq
