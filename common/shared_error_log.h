// Where the shared error log of TZRCON64Util (common/param_channel.h) goes: its
// folder, its file and the clock of its records.
#pragma once

#include <functional>
#include <string>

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

}  // namespace zrkq
