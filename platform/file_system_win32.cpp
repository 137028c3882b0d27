/*
 * Wraps Win32 file calls for the program's UTF-16 paths: listing a folder, reading and setting
 * attributes and times, copying, moving, deleting, creating folders and expanding full paths. Most
 * functions return kErrorSuccess or the GetLastError code. SameFileName and FullPathName instead
 * answer a value directly. FindEntries builds its search pattern with WithDelimiter, and
 * TFindHandle closes the search on every return.
 */
#include <windows.h>

#include <vector>

#include "platform/file.h"
#include "platform/file_system.h"
#include "platform/handle_win32.h"
#include "platform/wide_text.h"

namespace zrkq {
namespace {

// Joins the two 32-bit halves into one count: high 1 and low 5 give 4294967301.
uint64_t FromFileTime(const FILETIME& t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; }

std::u16string WithDelimiter(const std::u16string& folder) {
  // An empty folder leaves the mask relative to the current folder. "C:" stays as it is, so "C:*"
  // searches the drive's current folder. "C:\X" becomes "C:\X\".
  if (folder.empty() || IsPathDelimiter(folder.back()) || folder.back() == u':') return folder;
  return folder + u'\\';
}

}  // namespace

uint32_t FindEntries(const std::u16string& folder, const std::u16string& mask, std::vector<TFindEntry>& entries) {
  entries.clear();
  WIN32_FIND_DATAW fd{};
  const std::u16string pattern = WithDelimiter(folder) + mask;
  const TFindHandle h(FindFirstFileW(W(pattern), &fd));
  if (!h.Valid()) {
    const DWORD error = GetLastError();
    // A missing folder and an empty match are the same for the callers: nothing to do.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_NO_MORE_FILES)
      return kErrorSuccess;
    return error;
  }
  DWORD error = ERROR_SUCCESS;
  do {
    const std::u16string name(reinterpret_cast<const char16_t*>(fd.cFileName));
    // The continue still reaches the while condition, so the search goes on past these entries.
    if (name == u"." || name == u"..") continue;
    TFindEntry e;
    e.Name = name;
    e.Attributes = fd.dwFileAttributes;
    // The size is joined the same way as FromFileTime joins the two halves.
    e.Size = static_cast<int64_t>((static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow);
    e.LastWriteTime = FromFileTime(fd.ftLastWriteTime);
    entries.push_back(std::move(e));
  } while (FindNextFileW(h.Get(), &fd));
  // The loop ends only when FindNextFileW fails, normally with ERROR_NO_MORE_FILES. Any other code
  // is returned, and entries keeps what was gathered before it.
  error = GetLastError();
  return error == ERROR_NO_MORE_FILES ? kErrorSuccess : error;
}

bool SameFileName(const std::u16string& a, const std::u16string& b) {
  // An ordinal comparison with case ignored. The explicit lengths make the check rest on the
  // string sizes rather than on a terminator.
  return CompareStringOrdinal(W(a), static_cast<int>(a.size()), W(b), static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

uint32_t GetAttributesOf(const std::u16string& path, uint32_t& attributes) {
  const DWORD a = GetFileAttributesW(W(path));
  if (a == INVALID_FILE_ATTRIBUTES) return GetLastError();
  attributes = a;
  return kErrorSuccess;
}

uint32_t SetAttributesOf(const std::u16string& path, uint32_t attributes) {
  // NORMAL is valid only alone; the directory bit cannot be set and is dropped.
  attributes &= ~static_cast<uint32_t>(FILE_ATTRIBUTE_DIRECTORY);
  // DIRECTORY|NORMAL ends as NORMAL, and READONLY|NORMAL ends as READONLY.
  if (attributes != FILE_ATTRIBUTE_NORMAL) attributes &= ~static_cast<uint32_t>(FILE_ATTRIBUTE_NORMAL);
  // DIRECTORY alone is 0 after the mask and is sent as NORMAL.
  if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  return SetFileAttributesW(W(path), attributes) ? kErrorSuccess : GetLastError();
}

uint32_t GetFileDetails(const std::u16string& path, TFileDetails& details) {
  WIN32_FILE_ATTRIBUTE_DATA d{};
  if (!GetFileAttributesExW(W(path), GetFileExInfoStandard, &d)) return GetLastError();
  details.Attributes = d.dwFileAttributes;
  details.Size = static_cast<int64_t>((static_cast<uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow);
  details.CreationTime = FromFileTime(d.ftCreationTime);
  details.LastAccessTime = FromFileTime(d.ftLastAccessTime);
  details.LastWriteTime = FromFileTime(d.ftLastWriteTime);
  return kErrorSuccess;
}

uint32_t CopyFileOver(const std::u16string& from, const std::u16string& to) {
  return CopyFileW(W(from), W(to), FALSE) ? kErrorSuccess : GetLastError();
}

uint32_t RemoveFile(const std::u16string& path) { return DeleteFileW(W(path)) ? kErrorSuccess : GetLastError(); }

uint32_t MoveFileOver(const std::u16string& from, const std::u16string& to) {
  // The move replaces an existing target and may copy across volumes. It returns only once the
  // move has been written through.
  return MoveFileExW(W(from), W(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)
             ? kErrorSuccess
             : GetLastError();
}

uint32_t CreateFolder(const std::u16string& path) {
  return CreateDirectoryW(W(path), nullptr) ? kErrorSuccess : GetLastError();
}

std::u16string FullPathName(const std::u16string& path) {
  if (path.empty()) return path;
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    const DWORD n = GetFullPathNameW(W(path), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    // On failure the path is answered unchanged.
    if (n == 0) return path;
    if (n < buf.size()) return std::u16string(reinterpret_cast<const char16_t*>(buf.data()), n);
    // A buffer that is too small makes n the size needed including the terminator, so the buffer
    // is resized to n+1 and the call retried.
    buf.resize(n + 1);
  }
}

}  // namespace zrkq
