// The shared error log under the common application data folder, which the dial helper
// writes (TZRCON64Util of common/param_channel.h carries these routines): where it goes
// (its folder, its file and the clock of its records), the writing of one record and the
// rotation.
//
// Error convention: WriteErrorLog never raises and loses its record silently on any
// failure; RotateErrorLog reports by its result.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/log_record.h"
#include "platform/clock.h"
#include "platform/folder_trust.h"

namespace zrkq {

// Where the shared error log goes and what time it carries. The programs use
// OfProcess(); tests give their own folder and executable name, because the test
// binary's own name would otherwise name the file.
struct TErrorLogContext {
  // The value of PROGRAMDATA; the shared folder is this + "\Morvane\Common\ErrorLog\"
  // (an unset one leaves "\Morvane\...", on Windows under the current drive's root).
  // The host has no common application data folder: PROGRAMDATA is read from the
  // environment there too, with '/' for '\', and an unset one yields
  // "/Morvane/Common/ErrorLog/", which normally does not exist.
  std::u16string ProgramData;
  // The running program's executable: its folder is the fallback log folder, its name
  // without extension names the file.
  std::u16string ExecutablePath;
  TClock* Clock = nullptr;  // not owned; nullptr means SystemClock()
  // Judges the shared folder before it is used (empty: JudgeFolderTrust; tests give
  // their own, since wine keeps no owner or DACL on files). Anything but Trusted sends
  // the log beside the executable.
  std::function<TFolderTrust(const std::u16string&)> FolderTrust;

  // PROGRAMDATA from the environment, the running executable and the system clock.
  static TErrorLogContext OfProcess();
};

// The routines of the shared error log; class-level only. In the programs they are
// called as TZRCON64Util's.
class TSharedErrorLog {
 public:
  TSharedErrorLog() = delete;

  // Appends one record to the shared error log; never raises. With isEncryptMsg the
  // message is stored as Encrypt(hash text + message) under the log key, or as
  // "エラーメッセージの暗号化に失敗" when that fails. The record is written in the
  // ANSI code page (ASCII except for the fallback text and unencrypted messages).
  static void WriteErrorLog(const std::u16string& errMsg, bool isEncryptMsg);
  static void WriteErrorLog(const std::u16string& errMsg, bool isEncryptMsg, const TErrorLogContext& context);

  // Moves a log file larger than 65,536 bytes to oldFile (an earlier oldFile is
  // deleted). Returns false when the log file is there but could not be examined or
  // moved (held by another process, say): the caller then drops its record, as a
  // failure anywhere in the writing does. Never raises.
  static bool RotateErrorLog(const std::u16string& logFile, const std::u16string& oldFile);

  // The log folder (with its trailing delimiter) and the log file of a context.
  static std::u16string ErrorLogFolder(const TErrorLogContext& context);
  static std::u16string ErrorLogFile(const TErrorLogContext& context);

  static constexpr int64_t kErrorLogLimit = kLogSizeLimit;
};

}  // namespace zrkq
