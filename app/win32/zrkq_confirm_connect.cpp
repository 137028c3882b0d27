// ZRKQConfirmConnect: the connection settings recovery tool. One copy per machine: a
// second copy ends at once (exit code 0) without a window and without touching a file.
// Otherwise the selection dialog runs as the main window until it closes; one recovery
// run per start. The instance handle is held until the program ends.
#include <windows.h>

#include "app/win32/instance_guard.h"
#include "app/win32/select_system.h"
#include "platform/dll_search.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  // Before anything can load a library: the tool runs elevated, and its own folder and
  // the current folder may be writable by others.
  zrkq::RestrictDllSearchToSystemFolder();
  zrkq::TInstanceHandle instance;
  if (zrkq::IsAlreadyRunning(instance)) return 0;

  zrkq::TFMZRKQSelectSystem form;
  if (!form.Create()) return 1;
  form.Show();
  return form.RunMessageLoop();
}
