// The file operations of the shared error log: rotation and append. The log's folder
// may be the shared one under ProgramData, which any user can try to turn into a link,
// and the programs that write it run elevated; so no operation here follows a link.
// On Windows every file is opened itself (FILE_FLAG_OPEN_REPARSE_POINT), checked through
// its handle (a plain file with one name, whose final path is the path given: no link
// on the way) and then read, written, deleted or renamed through that handle. The host
// refuses a symbolic link at the file (lstat) and otherwise works by path.
#pragma once

#include <cstdint>
#include <string>

namespace zrkq {

// Moves a log file larger than limit bytes to oldFile (an earlier oldFile is deleted).
// True when the caller may go on to append (nothing to rotate, or rotated); false when
// the log is there but could not be examined or moved (held by another process, a link,
// a folder in the way). Never raises.
bool RotateErrorLogFile(const std::u16string& logFile, const std::u16string& oldFile, int64_t limit);

// Appends bytes at the end of the log file, created when missing; others may read it
// meanwhile. False when it could not be opened or is not a plain file of that folder
// (a file made through a link on the way is deleted again). Never raises.
bool AppendErrorLogFile(const std::u16string& logFile, const std::string& bytes);

}  // namespace zrkq
