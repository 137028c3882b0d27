#include "platform/file_system.h"

#include <string_view>

#include "platform/file.h"

namespace zrkq {
namespace {

// "*" any run of characters, "?" exactly one; iterative with one backtrack point, so a
// hostile mask cannot make it exponential.
bool Glob(std::u16string_view name, std::u16string_view mask) {
  size_t n = 0, m = 0, starM = std::u16string_view::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == u'?' || mask[m] == name[n])) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == u'*') {
      starM = m++;
      starN = n;
    } else if (starM != std::u16string_view::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == u'*') ++m;
  return m == mask.size();
}

}  // namespace

bool MatchesMask(const std::u16string& name, const std::u16string& mask) {
  const std::u16string_view m(mask);
  if (m == u"*" || m == u"*.*") return true;
  if (Glob(name, m)) return true;
  // Windows lets "x.*" match "x" and "x." match "x": a name without a dot has an empty
  // extension.
  if (name.find(u'.') != std::u16string::npos) return false;
  if (m.size() >= 2 && m.substr(m.size() - 2) == u".*") return Glob(name, m.substr(0, m.size() - 2));
  if (!m.empty() && m.back() == u'.') return Glob(name, m.substr(0, m.size() - 1));
  return false;
}

uint32_t CreateFolders(const std::u16string& path) {
  if (path.empty()) return kErrorPathNotFound;
  std::u16string p = path;
  while (p.size() > 1 && IsPathDelimiter(p.back()) && !(p.size() == 3 && p[1] == u':')) p.pop_back();
  if (DirectoryExists(p)) return kErrorSuccess;
  const std::u16string parent = ExtractFileDir(p);
  // A parent that cannot be made (a share's root, say) may still exist in a form
  // DirectoryExists does not see; the folder's own creation decides.
  if (!parent.empty() && parent != p) CreateFolders(parent);
  const uint32_t error = CreateFolder(p);
  if (error == kErrorAlreadyExists && DirectoryExists(p)) return kErrorSuccess;
  return error;
}

}  // namespace zrkq
