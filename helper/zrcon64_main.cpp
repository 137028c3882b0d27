// ZRCON64: the dial helper's program entry. A GUI-subsystem program that creates no
// window, so nothing opens on the user's screen while the tool waits for it. It imports
// no window or shell library: the command line is split here, by the shell's rules.
#include <windows.h>

#include <string>
#include <vector>

#include "helper/vpn_connect_manager_x64.h"
#include "platform/command_line.h"
#include "platform/dll_search.h"
#include "platform/file.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before anything can load a library: bcrypt.dll and rasapi32.dll come from the
  // system folder only, never from the helper's folder or the current one.
  zrkq::RestrictDllSearchToSystemFolder();
  // Its folder (the shared error log's fallback) is where its image lies, held from now on.
  zrkq::ExecutablePath();
  // The arguments as CommandLineToArgvW splits them; only the first after the program
  // name is read (the parameter string has no spaces, so it is never quoted).
  std::vector<std::u16string> args = zrkq::SplitCommandLine(reinterpret_cast<const char16_t*>(GetCommandLineW()));
  if (!args.empty()) args.erase(args.begin());
  return zrkq::RunHelper(args);
}
