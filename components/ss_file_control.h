// TssFileControl: deletes and copies files named by a path with wildcards, after a
// drive check that asks the user to retry when the drive is not ready or not writable.
// TssFileInfo: a file's size, times and attributes.
//
// Error convention: no operation throws. Each returns false on failure and leaves the
// code in ErrorCode (a Windows system error code, 50 for bad arguments) and the failing
// path in ErrorFile; FileCount counts the files of the last operation.
#pragma once

#include <cstdint>
#include <functional>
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

  // mode 0: read, 1: write.
  bool DrvCheck(char16_t drive, int mode);
  uint32_t DrvStatus(char16_t drive);
  int DrvNotReadyDlg(char16_t drive);
  int DrvProtectedDlg(char16_t drive);
  int DrvNotFormatDlg(char16_t drive);
  int DrvErrorDlg(char16_t drive);

 private:
  struct Impl;
  Impl* FImpl;
  TWindowHandle FOwner;
  uint32_t FErrorCode = 0;
  std::u16string FErrorFile;
  int FFileCount = 0;
  std::u16string FRecycleRootPath;
  friend struct TssFileControlAccess;
};

class TssFileInfo {
 public:
  // Setting the name reads the file's information at once (opened with read sharing).
  void SetFileName(const std::u16string& name);
  const std::u16string& FileName() const { return FFileName; }
  bool IsOK() const { return FIsOK; }
  uint32_t Attribute() const { return FAttribute; }
  int64_t FileSize() const { return FFileSize; }
  // FILETIME values (100 ns since 1601-01-01, UTC).
  uint64_t CreationTime() const { return FCreationTime; }
  uint64_t LastAccessTime() const { return FLastAccessTime; }
  uint64_t LastWriteTime() const { return FLastWriteTime; }
  // Add or remove attribute bits; -1 when IsOK is false.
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
