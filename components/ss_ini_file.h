// ssIniFil: the INI file object of the component library, reduced to what this system
// uses: its creation checks that no other process holds the file (the occupancy check).
// The values themselves are read through the platform's profile reader
// (platform/profile.h); reading sections into memory and writing INI files back are
// not part of this build.
//
// The occupancy check opens the existing file for reading while letting others read.
// A sharing violation (Windows error 32) means another process holds the file in a way
// that excludes readers; then the check waits WaitTime ms through TClock::Sleep (which
// handles pending window messages) and probes again. After more than RetryCount
// retries, or more than RetryCount x WaitTime ms since the first probe, the file counts
// as occupied and the constructor raises EssIniError (ErrorCode 9000,
// "他のプロセスで利用されています"). A missing file, or any other failure to open it,
// counts as free.
//
// Host builds: Linux has no share modes. The probe goes through platform/file.h TFile,
// whose emulation takes an advisory lock (flock) for the life of each handle: a reader
// that lets others read takes a shared lock, every other open an exclusive one. So the
// check sees a file held by another program of this system (or any program that takes
// flock locks) that opened it without sharing, or for writing without letting others
// write; a holder that only reads passes at once, as on Windows. Not seen on the host:
// programs that open the file without flock (editors, cp), and a holder that writes
// while letting others write (Windows would refuse our read-sharing open there).
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/exceptions.h"

namespace zrkq {

class EssIniError : public Exception {
 public:
  EssIniError(std::u16string message, int errorCode) : Exception(std::move(message)), ErrorCode(errorCode) {}
  int ErrorCode;
};

inline constexpr int kssIniErrorOccupied = 9000;

// The lock of an INI file. This build uses only its occupancy check; the component's
// own lock file is never taken, so there is nothing to remove when it goes.
class TssFileLock {
 public:
  explicit TssFileLock(std::u16string fileName, TClock& clock = SystemClock());

  const std::u16string& FileName() const { return FFileName; }
  uint32_t WaitTime = 200;  // ms between probes
  int RetryCount = 30;

  // True when the file is held by another process beyond the wait (see above).
  bool IsOccupied();

 private:
  std::u16string FFileName;
  TClock& FClock;
};

class TssIniFile {
 public:
  // oldStyle: a file name without a folder lies in the Windows folder (this system
  // passes false). Raises EssIniError when the file is occupied (see above).
  explicit TssIniFile(const std::u16string& fileName, bool oldStyle = false, TClock& clock = SystemClock());
  TssIniFile(const TssIniFile&) = delete;
  TssIniFile& operator=(const TssIniFile&) = delete;

  const std::u16string& FileName() const { return FFileName; }

 private:
  std::u16string FFileName;
  TssFileLock FLock;
};

}  // namespace zrkq
