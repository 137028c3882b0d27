// File-system operations with Windows semantics beyond platform/file.h: folder listings
// with attributes and wildcards, attributes, copies that keep the last-write time, and
// moves. Every operation returns 0 or a Windows system error code; none throws.
//
// On the host the Windows attributes are mapped as follows: nothing is hidden, system
// or archive; a file is read-only when its owner has no write permission (setting
// read-only removes every write bit, clearing it gives the owner write permission);
// folders are never read-only (a folder's permission bits are left alone). Wildcards
// follow the Windows rules ("*", "?", "*.*" matches names without a dot, "name." matches
// a name without extension) but compare case-sensitively, as the host's file system
// does. A file held through TFile (shared or exclusive lock) cannot be deleted or
// moved (kErrorSharingViolation), as a file that another program holds open on Windows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zrkq {

// Windows file attributes.
inline constexpr uint32_t kFileAttributeReadOnly = 0x01;
inline constexpr uint32_t kFileAttributeHidden = 0x02;
inline constexpr uint32_t kFileAttributeSystem = 0x04;
inline constexpr uint32_t kFileAttributeDirectory = 0x10;
inline constexpr uint32_t kFileAttributeArchive = 0x20;
inline constexpr uint32_t kFileAttributeNormal = 0x80;

struct TFindEntry {
  std::u16string Name;
  uint32_t Attributes = 0;
  int64_t Size = 0;
  uint64_t LastWriteTime = 0;  // FILETIME: 100 ns since 1601-01-01 UTC
  bool IsDirectory() const { return (Attributes & kFileAttributeDirectory) != 0; }
};

// The entries of folder (with or without a trailing delimiter; empty for the current
// folder) whose names match mask, without "." and "..". A missing folder and no match
// both give 0 with an empty list.
uint32_t FindEntries(const std::u16string& folder, const std::u16string& mask, std::vector<TFindEntry>& entries);

// Whether name matches mask by the Windows wildcard rules, compared case-sensitively
// (the host's listing rule; on Windows the system matches, without regard to case).
bool MatchesMask(const std::u16string& name, const std::u16string& mask);
// Whether two names name the same entry of a folder: without regard to case on
// Windows, exactly on the host.
bool SameFileName(const std::u16string& a, const std::u16string& b);

uint32_t GetAttributesOf(const std::u16string& path, uint32_t& attributes);
// attributes 0 (or kFileAttributeNormal) clears them all.
uint32_t SetAttributesOf(const std::u16string& path, uint32_t attributes);

struct TFileDetails {
  uint32_t Attributes = 0;
  int64_t Size = 0;
  uint64_t CreationTime = 0;  // host: the birth time where the file system keeps one, else the last write
  uint64_t LastAccessTime = 0;
  uint64_t LastWriteTime = 0;
};
uint32_t GetFileDetails(const std::u16string& path, TFileDetails& details);

// Copies a file, replacing an existing destination (which must not be read-only), and
// gives the copy the source's attributes and last-write time.
uint32_t CopyFileOver(const std::u16string& from, const std::u16string& to);
// Deletes a file (a read-only file fails with kErrorAccessDenied on Windows only).
uint32_t RemoveFile(const std::u16string& path);
// Moves a file, also to another volume, replacing an existing destination file.
uint32_t MoveFileOver(const std::u16string& from, const std::u16string& to);
// Creates one folder; an existing folder is kErrorAlreadyExists.
uint32_t CreateFolder(const std::u16string& path);
// Creates the folder with every missing parent; an existing folder is success.
uint32_t CreateFolders(const std::u16string& path);

// The absolute, normalised form of a path (relative parts and "." / ".." resolved, the
// platform's delimiter); a trailing delimiter is kept.
std::u16string FullPathName(const std::u16string& path);

}  // namespace zrkq
