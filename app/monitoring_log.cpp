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

std::u16string TFMZRKQMonitoringMain::GetLogFolderPath() const { return FProgramFolder + kPathDelim + kLogFolderName; }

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
    const bool ok =
        FEncryptText ? FEncryptText(AText, AKey, encrypted) : TCrypto::GetEncryptedString(AText, AKey, encrypted);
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
  if (!raisedAgain) WriteLog(LogEntryText(kExceptionEntry, body));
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
    const std::string bytes = Utf16ToAnsi(LogRecord(FClock.Now(), AEntry) + kLogRecordSeparator);
    stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.Close();
  } catch (...) {
    // The entry is lost; the run goes on.
  }
}

void TFMZRKQMonitoringMain::RotateLogFile(const std::u16string& ALogFile, const std::u16string& ABackupFile) {
  // A log that stays (held elsewhere, a backup that cannot go) takes the entry at its
  // end: the entry counts for more than the limit.
  zrkq::RotateLogFile(ALogFile, ABackupFile);
}

void TFMZRKQMonitoringMain::WriteLogEntry(const TLogEntryKind& AKind, const std::u16string& AMessage) noexcept {
  try {
    RunLogTexts.push_back(AMessage);
    std::u16string body;
    GetEncodeStr(AMessage, config::kLogKey, body);  // an empty body when it fails
    WriteLog(LogEntryText(AKind, body));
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
