// The application log: ErrorLog\ZRKQConnect.log beside the program, one entry per
// failure, the message encrypted with the log key. Nothing here may stop or change the
// run it reports on, so every failure ends quietly in the operation that met it.
#include <string>

#include "app/monitoring_main.h"
#include "components/ss_stream.h"
#include "crypto/crypto.h"
#include "platform/file.h"
#include "platform/text.h"
#include "zrkq_config.h"

namespace zrkq {
namespace {

constexpr char16_t kCrLf[] = u"\r\n";

std::u16string Entry(const TLogEntryKind& kind, const std::u16string& body) {
  return kind.StartTag + std::u16string(kCrLf) + body + kCrLf + kind.EndTag;
}

}  // namespace

std::u16string TFMZRKQMonitoringMain::GetLogFolderPath() const {
  return FProgramFolder + kPathDelim + kLogFolderName;
}

std::u16string TFMZRKQMonitoringMain::GetLogFilePath() const { return GetLogFolderPath() + kPathDelim + kLogFileName; }

std::u16string TFMZRKQMonitoringMain::GetLogBackupPath() const {
  return GetLogFolderPath() + kPathDelim + kLogBackupName;
}

void TFMZRKQMonitoringMain::ClearLogFolder() {
  // The trailing delimiter makes the file control remove the emptied folder as well.
  flcFile.ssDeleteFile(GetLogFolderPath() + kPathDelim);
}

bool TFMZRKQMonitoringMain::GetEncodeStr(const std::u16string& AText, const std::u16string& AKey,
                                         std::u16string& AEncodedStr) {
  AEncodedStr.clear();
  std::u16string message;
  try {
    std::u16string encrypted;
    const bool ok = FEncryptText ? FEncryptText(AText, AKey, encrypted)
                                 : TCrypto::GetEncryptedString(AText, AKey, encrypted);
    if (!ok) return false;
    // The text format breaks its lines with CR LF; an entry's body is one line.
    AEncodedStr = RemoveCrLfPairs(encrypted);
    return true;
  } catch (const std::exception& e) {
    message = ExceptionMessage(e);
  } catch (...) {
  }
  // The entry about this exception is encrypted by this same operation. One level only:
  // if that encryption raises too, it is swallowed and nothing is written, so a broken
  // cipher cannot recurse.
  if (FInEncodeHandler) {
    FEncodeHandlerRaised = true;
    return false;
  }
  FInEncodeHandler = true;
  FEncodeHandlerRaised = false;
  const std::u16string text = u"【TFMZRKQMonitoringMain.GetEncodeStr】異常終了 E.Message=" + message;
  RunLogTexts.push_back(text);
  std::u16string body;
  GetEncodeStr(text, config::kLogKey, body);
  const bool raisedAgain = FEncodeHandlerRaised;
  FInEncodeHandler = false;
  if (!raisedAgain) WriteLog(Entry(kExceptionEntry, body));
  return false;
}

void TFMZRKQMonitoringMain::WriteLog(const std::u16string& AEntry) noexcept {
  try {
    const std::u16string folder = GetLogFolderPath();
    if (!DirectoryExists(folder)) ForceDirectories(folder);  // a failure shows at the open below
    const std::u16string logFile = GetLogFilePath();
    RotateLogFile(logFile, GetLogBackupPath());
    // Both modes open without sharing: an entry never interleaves with another
    // writer, and a file held elsewhere loses this entry.
    TssTextStream stream(logFile, FileExists(logFile) ? ssfm::fmOpenReadWrite : ssfm::fmCreate);
    stream.Seek(0, 2);
    // Built by appending: GCC 12 sees a false overlap in the chain of operator+ (-Wrestrict).
    std::u16string head(1, u'[');
    head.append(FormatTimestamp(FClock.Now())).append(u"] ").append(kCrLf).append(AEntry);
    stream.PutLine(head);
    stream.PutLine(u"");
    stream.Close();
  } catch (...) {
    // The entry is lost; the run goes on.
  }
}

void TFMZRKQMonitoringMain::RotateLogFile(const std::u16string& ALogFile, const std::u16string& ABackupFile) {
  if (!FileExists(ALogFile)) return;
  TssFileInfo info;
  info.SetFileName(ALogFile);
  // A log that cannot be read (held elsewhere without read sharing) reads as size 0.
  if (!info.IsOK() || info.FileSize() <= kLogSizeLimit) return;
  TssFileControl files;  // no owner: the rotation runs outside any window
  files.CopyMode = TssCopyMode::cmOverwrite;
  if (FileExists(ABackupFile) && !files.ssDeleteFile(ABackupFile)) return;
  if (files.ssCopyFile(ALogFile, ABackupFile)) files.ssDeleteFile(ALogFile);
}

void TFMZRKQMonitoringMain::WriteLogEntry(const TLogEntryKind& AKind, const std::u16string& AMessage) noexcept {
  try {
    RunLogTexts.push_back(AMessage);
    std::u16string body;
    GetEncodeStr(AMessage, config::kLogKey, body);  // an empty body when it fails
    WriteLog(Entry(AKind, body));
  } catch (...) {
  }
}

void TFMZRKQMonitoringMain::WriteExceptionEntry(const std::u16string& AOperation,
                                                const std::u16string& AExceptionMessage) noexcept {
  try {
    WriteLogEntry(kExceptionEntry, u"【" + AOperation + u"】異常終了 E.Message=" + AExceptionMessage);
  } catch (...) {
  }
}

}  // namespace zrkq
