// The shared error log of TZRCON64Util: folder, rotation and one record per call.
#include "common/param_channel.h"

#include "platform/exceptions.h"
#include "platform/file.h"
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

std::u16string TZRCON64Util::ErrorLogFolder(const TErrorLogContext& context) {
  const std::u16string d(1, kPathDelim);
  const std::u16string shared = context.ProgramData + d + u"Morvane" + d + u"Common" + d + u"ErrorLog" + d;
  if (DirectoryExists(shared)) return shared;  // the shared folder is never created here
  std::u16string folder = ExtractFileDir(context.ExecutablePath);
  if (folder.empty() || folder.back() != kPathDelim) folder += kPathDelim;
  return folder;
}

std::u16string TZRCON64Util::ErrorLogFile(const TErrorLogContext& context) {
  return ErrorLogFolder(context) + ChangeFileExt(ExtractFileName(context.ExecutablePath), u".log");
}

bool TZRCON64Util::RotateErrorLog(const std::u16string& logFile, const std::u16string& oldFile) {
  try {
    if (!FileExists(logFile)) return true;
    int64_t size = 0;
    {
      // Opened without sharing: a log that another process holds is not moved away
      // under it, and the record is lost instead.
      uint32_t error = 0;
      TFile file = TFile::Open(logFile, TFileAccess::ReadWrite, TFileShare::None, TFileDisposition::OpenExisting, error);
      if (!file.IsOpen() || !file.Size(size)) return false;
    }
    if (size <= kErrorLogLimit) return true;
    uint32_t error = 0;
    if (FileExists(oldFile) && !DeleteFileAt(oldFile, error)) return false;
    return MoveFileTo(logFile, oldFile, error);
  } catch (...) {
    return false;
  }
}

void TZRCON64Util::WriteErrorLog(const std::u16string& errMsg, bool isEncryptMsg) {
  try {
    WriteErrorLog(errMsg, isEncryptMsg, TErrorLogContext::OfProcess());
  } catch (...) {
    // Logging never stops the helper from reporting its exit code.
  }
}

void TZRCON64Util::WriteErrorLog(const std::u16string& errMsg, bool isEncryptMsg, const TErrorLogContext& context) {
  try {
    if (context.ExecutablePath.empty()) return;  // no name for the file
    const std::u16string logFile = ErrorLogFile(context);
    if (!RotateErrorLog(logFile, ChangeFileExt(logFile, u".old"))) return;

    std::u16string message;
    if (isEncryptMsg) {
      const TWipedText plain{GetHashMD5String(errMsg) + errMsg};
      if (!Encrypt(plain.Text, config::kLogKey, message)) message = u"エラーメッセージの暗号化に失敗";
    } else {
      message = errMsg;
    }
    // "/" and ":" always: the separators of the Japanese locale that the programs run
    // under (log-decode accepts others).
    TClock& clock = context.Clock != nullptr ? *context.Clock : SystemClock();
    const std::u16string record =
        u"[" + FormatTimestamp(clock.Now()) + u"] \r\nErrorMsgST/\r\n" + message + u"\r\n/ErrorMsgED\r\n";
    // The ANSI code page, as the application log: the record is ASCII except for the
    // fallback text and messages logged without encryption, which stay readable there.
    const std::string bytes = Utf16ToAnsi(record);

    uint32_t error = 0;
    TFile file = TFile::Open(logFile, TFileAccess::Write, TFileShare::Read, TFileDisposition::OpenAlways, error);
    if (!file.IsOpen()) return;
    int64_t end = 0;
    if (!file.Seek(0, 2, end)) return;
    file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  } catch (...) {
    // The record is lost; the caller goes on.
  }
}

}  // namespace zrkq
