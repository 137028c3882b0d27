/*
 * Splits paths at their last delimiter; on Windows '/' and the drive colon also count as
 * delimiters.
 */
#include "platform/file.h"

namespace zrkq {
namespace {

size_t LastDelimiter(const std::u16string& path) {
#ifdef _WIN32
  return path.find_last_of(u"\\/:");
#else
  return path.find_last_of(kPathDelim);
#endif
}

}  // namespace

std::u16string ExtractFileDir(const std::u16string& path) {
  const size_t i = LastDelimiter(path);
  if (i == std::u16string::npos) return {};
  // Keep a root ("C:\" or "/") whole.
  if (i == 0 || (i > 0 && path[i - 1] == u':')) return path.substr(0, i + 1);
  return path.substr(0, i);
}

std::u16string ExtractFileName(const std::u16string& path) {
  const size_t i = LastDelimiter(path);
  return i == std::u16string::npos ? path : path.substr(i + 1);
}

std::u16string ChangeFileExt(const std::u16string& path, const std::u16string& ext) {
  const size_t delim = LastDelimiter(path);
  const size_t dot = path.find_last_of(u'.');
  // A dot before the last delimiter belongs to a folder: "d.x/f" with ".log" gives "d.x/f.log",
  // while "d/f.txt" gives "d/f.log".
  if (dot == std::u16string::npos || (delim != std::u16string::npos && dot < delim)) return path + ext;
  return path.substr(0, dot) + ext;
}

}  // namespace zrkq
