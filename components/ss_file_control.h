// TssFileControl: deletes and copies files named by a path with wildcards, after a
// drive check that asks the user to retry when the drive is not ready or not writable.
// TssFileInfo: a file's size, times and attributes.
//
// Error convention: no operation throws. Each returns false on failure and leaves the
// code in ErrorCode (a Windows system error code, 50 for bad arguments) and the failing
// path in ErrorFile; FileCount counts the files of the last operation (files deleted,
// copy attempts, files moved). Every failure hides the progress window and calls
// OnError; nothing is shown to the user except the drive dialogs (Retry/Cancel) and
// the message box of a refused protected target.
//
// Paths: a path is split at its last delimiter into a folder part and a name part. An
// empty name part means "*.*" and the path names the folder itself (ssDeleteFile then
// also removes the emptied folder); a name part with a wildcard and no extension gets
// ".*". A folder component with a wildcard runs the operation once for each matching
// subfolder. For copies the destination name part maps each source name: "?" keeps the
// source's character at that position, "*" keeps the rest of the source's part, any
// other character replaces (or is appended) at its position; base name and extension
// are mapped separately and an empty extension loses its dot ("*.bak": "a.txt" ->
// "a.bak"; "*_old.*": "a.txt" -> "a_old.txt"; "*.": "a.txt" -> "a"). The n-th wildcard
// component of a destination folder part is mapped from the folder name matched by the
// n-th wildcard component of the source's.
//
// Choices of this implementation:
// - The maker's common folders (TssCommonFolder below) are "Morvane" folders under the
//   machine's program and data folders; deleting all files ("*.*") directly in one of
//   them, on any drive letter, is refused like the Windows and system folders.
// - ssMoveFile moves the matching files into the destination folder under their own
//   names, replacing files of the same name (also across volumes); with atDirectory
//   subfolders are moved entry by entry and merged into existing ones. A source path
//   that names a folder (trailing delimiter) also removes the emptied source folder.
// - ssRecycleDelete copies into <root>/yyyymmdd/<source folder>/ (the source folder
//   with its drive letter as the first folder, "UNC" for a share), deletes the source,
//   then removes the day folders of the root older than kRecycleRetentionDays. The root
//   is sRecyclePath, or the folder "Recycle" in TssCommonFolder::CompanyRoot() when it
//   is empty. Moving and recycling refuse the protected targets as deleting does.
// - cfRestFilesDelete deletes the destination files (matching the destination name
//   part) that no source file maps to, after the copy, by the delete rules of Attribute;
//   these deletions are not counted in FileCount.
// - cmUpdate compares last-write times in whole 2-second steps (UTC).
//
// The host build (Linux) serves the portable callers (log rotation and clearing,
// working folders) and leaves out what has no host counterpart: there are no drive
// letters, so no drive check runs (DrvStatus is 0; the retry loop and the dialogs are
// the same code); no file is hidden or system, read-only means "no write permission"
// (see platform/file_system.h); there is no progress window and no message box (the
// refusal of a protected target is reported through ErrorCode alone). Protected on the
// host: "/*.*" (code 5), the system's top folders ("/usr/*.*", "/etc/*.*", ...), every
// folder below /usr, /etc, /boot, /proc, /sys, /dev, the home folder and the common
// folders (code 19).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "components/ss_message_dialog.h"

namespace zrkq {

enum class TssCopyMode { cmUpdate, cmOverwrite };
enum class TssCopyFiles { cfAllFiles, cfExistFiles, cfNotExistFiles, cfRestFilesDelete };
enum class TssFileAttr { atReadOnly, atHidden, atSystem, atDirectory };

// A set of TssFileAttr (element n is bit n).
class TssFileType {
 public:
  constexpr TssFileType() = default;
  constexpr TssFileType(std::initializer_list<TssFileAttr> attrs) {
    for (TssFileAttr a : attrs) FBits |= static_cast<uint8_t>(1u << static_cast<int>(a));
  }
  constexpr bool Contains(TssFileAttr a) const { return (FBits & (1u << static_cast<int>(a))) != 0; }
  constexpr bool operator==(const TssFileType&) const = default;

 private:
  uint8_t FBits = 0;
};

// The maker's common folders (each without a trailing delimiter).
//   Windows: CompanyRoot  %ProgramData%\Morvane
//            CommonData   %ProgramData%\Morvane\Common   (the shared error log lives here)
//            CommonProgram %ProgramFiles%\Morvane\Common
//   host:    /var/lib/morvane, /var/lib/morvane/common, /opt/morvane/common
// A Windows folder whose environment variable is not set is reported empty.
struct TssCommonFolder {
  static std::u16string CompanyRoot();
  static std::u16string CommonData();
  static std::u16string CommonProgram();
};

inline constexpr int kRecycleRetentionDays = 30;

struct TssFCDialog {
  std::u16string Title;
  std::u16string Caption;
  bool ScreenCenter = true;
  int Top = 0;
  int Left = 0;
};

class TssFileControl {
 public:
  // owner: the form that owns the component (its caption is the progress window's
  // title and it owns the drive dialogs); 0 for none.
  explicit TssFileControl(TWindowHandle owner = 0);
  ~TssFileControl();
  TssFileControl(const TssFileControl&) = delete;
  TssFileControl& operator=(const TssFileControl&) = delete;

  TssCopyMode CopyMode = TssCopyMode::cmUpdate;
  TssCopyFiles CopyFiles = TssCopyFiles::cfAllFiles;
  TssFileType Attribute{TssFileAttr::atReadOnly, TssFileAttr::atHidden, TssFileAttr::atSystem};
  bool EnabledDialog = false;
  TssFCDialog Dialog;
  bool EnableDrvCheck = true;
  std::function<void()> OnError;

  uint32_t ErrorCode() const { return FErrorCode; }
  const std::u16string& ErrorFile() const { return FErrorFile; }
  int FileCount() const { return FFileCount; }
  const std::u16string& RecycleRootPath() const { return FRecycleRootPath; }

  bool ssDeleteFile(const std::u16string& sPath);
  bool ssCopyFile(const std::u16string& sSrc, const std::u16string& sDst);
  bool ssMoveFile(const std::u16string& sPath, const std::u16string& sDstFolder);
  bool ssRecycleDelete(const std::u16string& sSrc, const std::u16string& sRecyclePath);

  // mode 0: read, 1: write. Shows the fitting dialog while the drive is unusable and
  // the user chooses Retry; Cancel leaves the drive's code in ErrorCode.
  bool DrvCheck(char16_t drive, int mode);
  // The drive's code without dialogs: 0 usable, else a system error code.
  uint32_t DrvStatus(char16_t drive);
  // Each returns 2 (Cancel) or 4 (Retry).
  int DrvNotReadyDlg(char16_t drive);
  int DrvProtectedDlg(char16_t drive);
  int DrvNotFormatDlg(char16_t drive);
  int DrvErrorDlg(char16_t drive);

 private:
  struct Impl;
  bool RunDrvCheck(const std::u16string& path, int mode);
  // The frame of every operation: argument check (error 50), drive checks (read on
  // readPath, write on writePath), progress window, the work, the error report.
  bool RunOperation(bool argumentsOk, const std::u16string& readPath, const std::u16string& writePath,
                    bool copyAnimation, const std::function<bool()>& work);
  void ResetCounters();
  void ReportError();
  std::unique_ptr<Impl> FImpl;
  TWindowHandle FOwner;
  uint32_t FErrorCode = 0;
  std::u16string FErrorFile;
  int FFileCount = 0;
  std::u16string FRecycleRootPath;
  friend struct TssFileControlAccess;
};

class TssFileInfo {
 public:
  // Setting the name reads the file's information at once: the file is opened for
  // reading with read sharing, so a file that another program holds without read
  // sharing gives IsOK false. When IsOK is false every value reads 0.
  void SetFileName(const std::u16string& name);
  const std::u16string& FileName() const { return FFileName; }
  bool IsOK() const { return FIsOK; }
  uint32_t Attribute() const { return FAttribute; }
  int64_t FileSize() const { return FFileSize; }
  // FILETIME values (100 ns since 1601-01-01, UTC).
  uint64_t CreationTime() const { return FCreationTime; }
  uint64_t LastAccessTime() const { return FLastAccessTime; }
  uint64_t LastWriteTime() const { return FLastWriteTime; }
  // Add or remove attribute bits (Windows attribute values): 0 on success, else the
  // system error code; -1 when IsOK is false.
  int AttributePlus(uint32_t bits);
  int AttributeMinus(uint32_t bits);

 private:
  std::u16string FFileName;
  bool FIsOK = false;
  uint32_t FAttribute = 0;
  int64_t FFileSize = 0;
  uint64_t FCreationTime = 0;
  uint64_t FLastAccessTime = 0;
  uint64_t FLastWriteTime = 0;
};

}  // namespace zrkq
