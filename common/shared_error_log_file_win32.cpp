// The shared error log's files on Windows, by handle (see shared_error_log_file.h).
#include <windows.h>

#include <cstring>
#include <vector>

#include "common/shared_error_log_file.h"
#include "platform/file_system.h"
#include "platform/handle_path.h"
#include "platform/handle_win32.h"
#include "platform/wide_text.h"

namespace zrkq {
namespace {


bool MarkForDeletion(HANDLE h) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Whether the open handle is the plain file at path: no link (the file itself, or a
// folder on the way, which the open resolved), no folder, one name only.
bool IsThePlainFile(HANDLE h, const std::u16string& path) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return false;
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return false;
  if (info.nNumberOfLinks != 1) return false;
  const std::u16string full = FullPathOrEmpty(path);
  return !full.empty() && SameFileName(FinalPathOfHandle(h), full);
}

// Opens the file at path itself, never a link's target. With OPEN_ALWAYS a file that the
// open created where it does not belong (through a link on the way) is deleted again.
THandle OpenPlainFile(const std::u16string& path, DWORD access, DWORD share, DWORD disposition, DWORD& error) {
  THandle h(CreateFileW(W(path), access | DELETE | FILE_READ_ATTRIBUTES, share, nullptr, disposition,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  const DWORD openError = GetLastError();  // ERROR_ALREADY_EXISTS when OPEN_ALWAYS found the file
  error = h.Valid() ? ERROR_SUCCESS : openError;
  if (!h.Valid()) return THandle();
  const bool created = disposition == OPEN_ALWAYS && openError != ERROR_ALREADY_EXISTS;
  if (!IsThePlainFile(h.Get(), path)) {
    if (created) MarkForDeletion(h.Get());
    error = ERROR_ACCESS_DENIED;
    return THandle();
  }
  return h;
}

// Renames the open file to path (replacing a file there) through its handle.
bool RenameTo(HANDLE h, const std::u16string& path) {
  const std::u16string full = FullPathOrEmpty(path);
  if (full.empty()) return false;
  const size_t nameBytes = full.size() * sizeof(wchar_t);
  std::vector<uint8_t> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(info->FileName, full.data(), nameBytes);
  return SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) != 0;
}

bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

}  // namespace

bool RotateErrorLogFile(const std::u16string& logFile, const std::u16string& oldFile, int64_t limit) {
  try {
    DWORD error = 0;
    // Opened without sharing: a log that another process holds is not moved away under
    // it, and the record is lost instead.
    THandle log = OpenPlainFile(logFile, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, error);
    if (!log.Valid()) return IsMissing(error);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(log.Get(), &size)) return false;
    if (size.QuadPart <= limit) return true;
    {
      THandle old =
          OpenPlainFile(oldFile, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, error);
      if (old.Valid()) {
        if (!MarkForDeletion(old.Get())) return false;
      } else if (!IsMissing(error)) {
        return false;  // a folder, a link or a file held in the way
      }
    }  // closed here: the old backup is gone
    return RenameTo(log.Get(), oldFile);
  } catch (...) {
    return false;
  }
}

bool AppendErrorLogFile(const std::u16string& logFile, const std::string& bytes) {
  try {
    DWORD error = 0;
    THandle log = OpenPlainFile(logFile, FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ, OPEN_ALWAYS, error);
    if (!log.Valid()) return false;
    // An append-only handle writes at the end anyway; the move makes it plain.
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(log.Get(), zero, nullptr, FILE_END)) return false;
    DWORD written = 0;
    return WriteFile(log.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
  } catch (...) {
    return false;
  }
}

}  // namespace zrkq
