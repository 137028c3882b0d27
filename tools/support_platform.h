// What the support commands (diagnose, bundle) read from the machine beyond the install
// folder: whether the Windows-only checks can run, the Windows version and the version
// resources of the programs. Windows: support_platform_win32.cpp; host:
// support_platform_posix.cpp. Nothing here writes anything or changes the machine.
#pragma once

#include <cstdint>
#include <string>

namespace zrkq::admin {

// The folder that an output file goes into, opened once and held until the object goes
// (on Windows without delete sharing, so that nobody renames or removes it meanwhile),
// and judged by its identity (volume serial number and file ID on Windows, device and
// inode on the host), never by its name: a "\\?\" or "\\.\" prefix, a trailing dot,
// "..", another letter case or a link anywhere on the way lead to the same folder.
class TOutputFolder {
 public:
  // Opens the folder of path: what is before its last name (the current folder when
  // there is nothing before it), links on the way followed as the write would follow them.
  explicit TOutputFolder(const std::u16string& path);
  ~TOutputFolder();
  TOutputFolder(const TOutputFolder&) = delete;
  TOutputFolder& operator=(const TOutputFolder&) = delete;

  bool IsOpen() const;
  uint32_t Error() const { return FError; }  // why it is not open (a Windows error code)

  // The opened folder's final path (no link, no relative part) joined with path's last
  // name: where the file is then written, so that the name is not resolved anew.
  const std::u16string& FinalFilePath() const { return FFinalFilePath; }

  enum class TPlace { Outside, Inside, Unknown };
  // Whether the opened folder is `folder` or lies anywhere below it: its identity and
  // that of each folder above it (up to the root) compared with `folder`'s. A folder
  // that does not exist holds nothing (Outside). Unknown, with error set, when `folder`
  // or a folder on the way up cannot be examined.
  TPlace PlaceAgainst(const std::u16string& folder, uint32_t& error) const;

 private:
  uintptr_t FHandle = 0;  // HANDLE on Windows, the file descriptor + 1 on the host
  uint32_t FError = 0;
  std::u16string FFinalFilePath;
};

// Whether this build reads RAS and the route table (Windows) or reports those checks as
// not run on this platform (host).
bool RunsWindowsChecks();

// The ANSI code page of this system as Windows numbers it: the machine's on Windows, the
// build's setting elsewhere (932 unless configured otherwise). The logs are written in it.
uint32_t AnsiCodePage();

// "windows" or "host": the platform name of the reports.
const char* PlatformName();

// One line about the operating system: on Windows its version numbers and build, and the
// product name and release the registry gives ("Windows 10.0.19045.3803; product name in
// the registry: Windows 10 Pro, release 22H2"); on the host, that there is no Windows and
// what the system is.
std::string OperatingSystemText();

// The version of a program file as its version resource gives it: the file and product
// versions of the fixed part and, on Windows, the product name and file description of
// the first language block ("file 1.0.0.0, product 1.0.0.0, ZRKQConfirmConnect"). The
// host has no version API: it reads the fixed part out of the file's bytes. A message
// saying why when the file or its resource is missing.
std::string ProgramVersionText(const std::u16string& path);

}  // namespace zrkq::admin
