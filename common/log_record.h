// The record of the application log and of the shared error log: the entry kinds and
// their tags, the framing of one record, the size limit and the rotation. The tool's
// log writer, the helper's shared error log and zrkqadmin log-decode all take them from
// here, so that the writers and the reader cannot drift apart.
//
// A record, every line ended by CR LF:
//   "[yyyy/mm/dd hh:mm:ss] "   the head line, with the blank before the line end
//   start tag                  "ErrorMsgST/", "ExceptMsgST/" or "InfoMsgST/"
//   body                       the message, encrypted on one line (or empty)
//   end tag                    "/ErrorMsgED", "/ExceptMsgED" or "/InfoMsgED"
// The application log follows each record with an empty line (kLogRecordSeparator);
// the shared error log does not. Both are written in the ANSI code page.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace zrkq {

// The kind of an entry: its start and end tags, and the name log-decode shows.
struct TLogEntryKind {
  const char16_t* StartTag;
  const char16_t* EndTag;
  const char* Name;
};
inline constexpr TLogEntryKind kErrorEntry{u"ErrorMsgST/", u"/ErrorMsgED", "error"};
inline constexpr TLogEntryKind kExceptionEntry{u"ExceptMsgST/", u"/ExceptMsgED", "exception"};
inline constexpr TLogEntryKind kInfoEntry{u"InfoMsgST/", u"/InfoMsgED", "info"};
inline constexpr TLogEntryKind kLogEntryKinds[] = {kErrorEntry, kExceptionEntry, kInfoEntry};

// The empty line that follows each record of the application log.
inline constexpr char16_t kLogRecordSeparator[] = u"\r\n";

// A log file larger than this (strictly) is moved to its backup before the next record.
inline constexpr int64_t kLogSizeLimit = 65536;

// The entry text from start tag to end tag: start tag, CR LF, body, CR LF, end tag.
std::u16string LogEntryText(const TLogEntryKind& kind, std::u16string_view body);

// One record: "[" + the timestamp of t + "] " CR LF, the entry text, CR LF.
std::u16string LogRecord(const TLocalTime& t, std::u16string_view entryText);

// The kind whose start tag (or end tag) is exactly line; nullptr for any other line.
const TLogEntryKind* LogEntryKindOfStartTag(std::u16string_view line);
const TLogEntryKind* LogEntryKindOfEndTag(std::u16string_view line);

// Moves a log file larger than kLogSizeLimit to backupFile, replacing an earlier backup.
// Works through the file's own handle and follows no link, since either log may lie in
// a folder that others can write to. True when the caller may go on to append (nothing
// to rotate, or rotated); false when the log is there but could not be examined or
// moved (held by another process, a link, a backup that cannot be deleted): the log is
// then left as it was. Never raises.
bool RotateLogFile(const std::u16string& logFile, const std::u16string& backupFile);

}  // namespace zrkq
