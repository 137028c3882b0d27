// Files with Windows semantics: share modes, Windows error codes and the few file-system
// operations the portable code needs. Paths are UTF-16 and use kPathDelim.
//
// On the host, share modes are emulated with advisory locks (flock) held for the life of
// the handle: an open that lets others only read takes a shared lock, an open without
// sharing an exclusive one, and an open that finds a conflicting lock fails with
// kErrorSharingViolation. This holds between the programs of this system (which all open
// through here); other Linux programs are not affected by the locks. Two locks cannot
// express every combination: a handle that writes and lets others write does not keep
// out a reader that lets others only read, as Windows would.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zrkq {

#ifdef _WIN32
inline constexpr char16_t kPathDelim = u'\\';
#else
inline constexpr char16_t kPathDelim = u'/';
#endif

// A character that separates path components: '\' and '/' on Windows, '/' on the host.
inline constexpr bool IsPathDelimiter(char16_t c) { return c == kPathDelim || c == u'/'; }

// Windows system error codes, used on both targets.
inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorPathNotFound = 3;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorWriteProtect = 19;
inline constexpr uint32_t kErrorNotReady = 21;
inline constexpr uint32_t kErrorSharingViolation = 32;
inline constexpr uint32_t kErrorNotSupported = 50;
inline constexpr uint32_t kErrorFileExists = 80;
inline constexpr uint32_t kErrorDiskFull = 112;
inline constexpr uint32_t kErrorDirNotEmpty = 145;
inline constexpr uint32_t kErrorAlreadyExists = 183;

enum class TFileAccess { Read, Write, ReadWrite };
enum class TFileShare { None, Read, ReadWrite };
enum class TFileDisposition { OpenExisting, CreateAlways, OpenAlways, CreateNew };

// An open file. Move-only; closes on destruction.
class TFile {
 public:
  TFile();
  ~TFile();
  TFile(TFile&&) noexcept;
  TFile& operator=(TFile&&) noexcept;
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;

  // Opens path; on failure returns a closed TFile and sets error to the Windows code.
  static TFile Open(const std::u16string& path, TFileAccess access, TFileShare share, TFileDisposition disposition,
                    uint32_t& error);

  bool IsOpen() const;
  void Close();
  // Return false on failure and set LastError().
  bool Read(void* buffer, uint32_t count, uint32_t& read);
  bool Write(const void* buffer, uint32_t count);
  bool Seek(int64_t offset, int origin, int64_t& newPosition);  // origin 0 begin, 1 current, 2 end
  bool Size(int64_t& size);
  uint32_t LastError() const { return FLastError; }

 private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
  uint32_t FLastError = 0;
};

bool FileExists(const std::u16string& path);       // a file, not a folder
bool DirectoryExists(const std::u16string& path);  // a folder
// Creates the folder and any missing parents; true when it exists afterwards.
bool ForceDirectories(const std::u16string& path);
// These return false and set error to the Windows code on failure.
bool DeleteFileAt(const std::u16string& path, uint32_t& error);
bool RemoveDirectoryAt(const std::u16string& path, uint32_t& error);
bool MoveFileTo(const std::u16string& from, const std::u16string& to, uint32_t& error);

// The running program's executable, and its folder without a trailing delimiter.
std::u16string ExecutablePath();
std::u16string ExecutableFolder();
// An environment variable; empty when it is not set.
std::u16string GetEnvironmentValue(const std::u16string& name);
// The folder part of a path without the trailing delimiter, and the name part.
std::u16string ExtractFileDir(const std::u16string& path);
std::u16string ExtractFileName(const std::u16string& path);
// The file name without its extension ("ZRCON64.exe" -> "ZRCON64").
std::u16string ChangeFileExt(const std::u16string& path, const std::u16string& ext);

}  // namespace zrkq
