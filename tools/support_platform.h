// What the support commands (diagnose, bundle) read from the machine beyond the install
// folder: whether the Windows-only checks can run, the Windows version and the version
// resources of the programs. Windows: support_platform_win32.cpp; host:
// support_platform_posix.cpp. Nothing here writes anything or changes the machine.
#pragma once

#include <string>

namespace zrkq::admin {

// Whether this build reads RAS and the route table (Windows) or reports those checks as
// not run on this platform (host).
bool RunsWindowsChecks();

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
