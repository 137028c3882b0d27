/*
 * Builds log entries and records, and recognises their tags when reading a log back. An entry is
 * its start tag, CR LF, the body, CR LF and its end tag; a record puts a "[timestamp] " line
 * before it and CR LF after it. Tag lookups compare a whole line with each of kLogEntryKinds and
 * return null when none match.
 */
#include "common/log_record.h"

#include "common/shared_error_log_file.h"

namespace zrkq {

namespace {
constexpr std::u16string_view kCrLf = u"\r\n";
}  // namespace

std::u16string LogEntryText(const TLogEntryKind& kind, std::u16string_view body) {
  std::u16string text(kind.StartTag);
  text.append(kCrLf).append(body).append(kCrLf).append(kind.EndTag);
  return text;
}

std::u16string LogRecord(const TLocalTime& t, std::u16string_view entryText) {
  // Built by appending: GCC 12 sees a false overlap in a chain of operator+ (-Wrestrict).
  std::u16string record(1, u'[');
  record.append(FormatTimestamp(t)).append(u"] ").append(kCrLf).append(entryText).append(kCrLf);
  return record;
}

// The match is exact, so the caller must strip the line's CR LF and keep any other spaces.
const TLogEntryKind* LogEntryKindOfStartTag(std::u16string_view line) {
  for (const TLogEntryKind& kind : kLogEntryKinds)
    if (line == kind.StartTag) return &kind;
  return nullptr;
}

const TLogEntryKind* LogEntryKindOfEndTag(std::u16string_view line) {
  for (const TLogEntryKind& kind : kLogEntryKinds)
    if (line == kind.EndTag) return &kind;
  return nullptr;
}

// The size limit is always kLogSizeLimit.
bool RotateLogFile(const std::u16string& logFile, const std::u16string& backupFile) {
  return RotateErrorLogFile(logFile, backupFile, kLogSizeLimit);
}

}  // namespace zrkq
