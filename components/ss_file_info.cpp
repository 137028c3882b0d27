#include "components/ss_file_control.h"
#include "platform/file.h"
#include "platform/file_system.h"

namespace zrkq {

void TssFileInfo::SetFileName(const std::u16string& name) {
  FFileName = name;
  // Nothing stale survives a failed read: a caller that only looks at FileSize (the log
  // rotation) must see 0 for a file it could not open.
  FIsOK = false;
  FAttribute = 0;
  FFileSize = 0;
  FCreationTime = FLastAccessTime = FLastWriteTime = 0;
  if (name.empty()) return;
  // Opening with read sharing is the point: a file that another program holds without
  // letting others read is reported as not readable, as a read of it would fail.
  uint32_t error = 0;
  TFile file = TFile::Open(name, TFileAccess::Read, TFileShare::Read, TFileDisposition::OpenExisting, error);
  if (!file.IsOpen()) return;
  int64_t size = 0;
  TFileDetails details;
  if (!file.Size(size) || GetFileDetails(name, details) != kErrorSuccess) return;
  FFileSize = size;
  FAttribute = details.Attributes;
  FCreationTime = details.CreationTime;
  FLastAccessTime = details.LastAccessTime;
  FLastWriteTime = details.LastWriteTime;
  FIsOK = true;
}

int TssFileInfo::AttributePlus(uint32_t bits) {
  if (!FIsOK) return -1;
  const uint32_t wanted = (FAttribute | bits) & ~kFileAttributeNormal;
  if (const uint32_t error = SetAttributesOf(FFileName, wanted)) return static_cast<int>(error);
  GetAttributesOf(FFileName, FAttribute);
  return 0;
}

int TssFileInfo::AttributeMinus(uint32_t bits) {
  if (!FIsOK) return -1;
  const uint32_t wanted = FAttribute & ~bits & ~kFileAttributeNormal;
  if (const uint32_t error = SetAttributesOf(FFileName, wanted)) return static_cast<int>(error);
  GetAttributesOf(FFileName, FAttribute);
  return 0;
}

}  // namespace zrkq
