/*
 * Builds an INI file object whose constructor places the file name, then asks its lock whether
 * another process holds the file, and raises EssIniError if so. The lock keeps probing and
 * sleeping until the file is free or the wait runs out.
 */
#include "components/ss_ini_file.h"

#include "platform/file.h"

namespace zrkq {
namespace {

// Only an old-style bare name moves into the Windows folder (SystemRoot, else windir). A name with
// a folder, an empty name, or no such variable is returned unchanged.
std::u16string PlacedFileName(const std::u16string& fileName, bool oldStyle) {
  if (!oldStyle || fileName.empty() || !ExtractFileDir(fileName).empty()) return fileName;
  std::u16string windows = GetEnvironmentValue(u"SystemRoot");
  if (windows.empty()) windows = GetEnvironmentValue(u"windir");
  if (windows.empty()) return fileName;
  if (windows.back() != kPathDelim) windows += kPathDelim;
  return windows + fileName;
}

// One probe: true when opening for reading with read sharing fails with a sharing
// violation. A handle that was opened is closed at once (TFile's destructor).
bool HeldByOther(const std::u16string& fileName) {
  uint32_t error = 0;
  TFile probe = TFile::Open(fileName, TFileAccess::Read, TFileShare::Read, TFileDisposition::OpenExisting, error);
  return !probe.IsOpen() && error == kErrorSharingViolation;
}

}  // namespace

TssFileLock::TssFileLock(std::u16string fileName, TClock& clock) : FFileName(std::move(fileName)), FClock(clock) {}

bool TssFileLock::IsOccupied() {
  const uint64_t start = FClock.TickCount();
  const uint64_t limit = static_cast<uint64_t>(RetryCount) * WaitTime;
  for (int retries = 0;; ++retries) {
    if (!HeldByOther(FFileName)) return false;
    // With the defaults (30 retries, 200 ms) there are at most 32 probes, cut short once more than
    // 6000 ms have passed since the first.
    if (retries > RetryCount || FClock.TickCount() - start > limit) return true;
    FClock.Sleep(WaitTime);
  }
}

TssIniFile::TssIniFile(const std::u16string& fileName, bool oldStyle, TClock& clock)
    : FFileName(PlacedFileName(fileName, oldStyle)), FLock(FFileName, clock) {
  if (FLock.IsOccupied()) throw EssIniError(u"他のプロセスで利用されています", kssIniErrorOccupied);
}

}  // namespace zrkq
