// The shared error log: folder, rotation and one record per call.
#include "common/shared_error_log.h"

#include "common/log_record.h"
#include "common/param_channel.h"
#include "common/shared_error_log_file.h"

#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/folder_trust.h"
#include "platform/secure_zero.h"
#include "platform/text.h"
#include "zrkq_config.h"

namespace zrkq {

TErrorLogContext TErrorLogContext::OfProcess() {
  TErrorLogContext context;
  context.ProgramData = GetEnvironmentValue(u"PROGRAMDATA");
  context.ExecutablePath = zrkq::ExecutablePath();
  context.Clock = &SystemClock();
  return context;
}

// ---------------------------------------------------------------- shared error log

std::u16string TSharedErrorLog::ErrorLogFolder(const TErrorLogContext& context) {
  const std::u16string d(1, kPathDelim);
  std::u16string shared = context.ProgramData + d + u"Morvane" + d + u"Common" + d + u"ErrorLog" + d;
  // The shared folder is never created here. Any user can create it under ProgramData
  // (as a link, too), and the helper runs elevated: it is used only when it is a real
  // folder reached without a link that only administrators can change; otherwise the
  // log goes beside the executable, as when the folder is missing.
  const TFolderTrust trust = context.FolderTrust ? context.FolderTrust(shared) : JudgeFolderTrust(shared);
  if (trust == TFolderTrust::Trusted) return shared;
  std::u16string folder = ExtractFileDir(context.ExecutablePath);
  if (folder.empty() || folder.back() != kPathDelim) folder += kPathDelim;
  return folder;
}

std::u16string TSharedErrorLog::ErrorLogFile(const TErrorLogContext& context) {
  return ErrorLogFolder(context) + ChangeFileExt(ExtractFileName(context.ExecutablePath), u".log");
}

bool TSharedErrorLog::RotateErrorLog(const std::u16string& logFile, const std::u16string& oldFile) {
  // By handle, following no link (common/log_record.h).
  return RotateLogFile(logFile, oldFile);
}

void TSharedErrorLog::WriteErrorLog(const std::u16string& errMsg, bool isEncryptMsg) {
  try {
    WriteErrorLog(errMsg, isEncryptMsg, TErrorLogContext::OfProcess());
  } catch (...) {
    // Logging never stops the helper from reporting its exit code.
  }
}

void TSharedErrorLog::WriteErrorLog(const std::u16string& errMsg, bool isEncryptMsg, const TErrorLogContext& context) {
  try {
    if (context.ExecutablePath.empty()) return;  // no name for the file
    const std::u16string logFile = ErrorLogFile(context);
    if (!RotateErrorLog(logFile, ChangeFileExt(logFile, u".old"))) return;

    std::u16string message;
    if (isEncryptMsg) {
      const TWipedText plain{TZRCON64Util::GetHashMD5String(errMsg) + errMsg};
      if (!TZRCON64Util::Encrypt(plain.Text, config::kLogKey, message)) message = u"エラーメッセージの暗号化に失敗";
    } else {
      message = errMsg;
    }
    // "/" and ":" always: the separators of the Japanese locale that the programs run
    // under (log-decode accepts others).
    TClock& clock = context.Clock != nullptr ? *context.Clock : SystemClock();
    const std::u16string record = LogRecord(clock.Now(), LogEntryText(kErrorEntry, message));
    // The ANSI code page, as the application log: the record is ASCII except for the
    // fallback text and messages logged without encryption, which stay readable there.
    const std::string bytes = Utf16ToAnsi(record);

    AppendErrorLogFile(logFile, bytes);
  } catch (...) {
    // The record is lost; the caller goes on.
  }
}

}  // namespace zrkq
