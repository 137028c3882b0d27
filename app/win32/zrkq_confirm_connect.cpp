// ZRKQConfirmConnect: the connection settings recovery tool. One copy per machine: a
// second copy ends at once (exit code 0) without a window and without touching a file.
// Otherwise the selection dialog runs as the main window until it closes; one recovery
// run per start. The instance handle is held until the program ends.
//
// A tool that was ended during its dial (Windows offers that when a window stops
// answering) could not delete the decrypted phonebook copy; the copy is removed at the
// next start, by the instance that holds the guard only (a second copy must not touch the
// working folder of a running one), and once more before the program ends.
#include <windows.h>

#include "app/win32/instance_guard.h"
#include "app/win32/select_system.h"
#include "platform/dll_search.h"
#include "vpn/vpn_connect_manager.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  // Before anything can load a library: the tool runs elevated, and its own folder and
  // the current folder may be writable by others.
  zrkq::RestrictDllSearchToSystemFolder();
  zrkq::TInstanceHandle instance;
  if (zrkq::IsAlreadyRunning(instance)) return 0;
  zrkq::RemoveLeftoverWorkingFolders();

  int exitCode = 1;
  {
    zrkq::TFMZRKQSelectSystem form;
    if (form.Create()) {
      form.Show();
      exitCode = form.RunMessageLoop();
    }
  }
  zrkq::RemoveLeftoverWorkingFolders();
  return exitCode;
}
