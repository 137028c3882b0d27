// ZRKQConfirmConnect: the connection settings recovery tool. One copy per machine: a
// second copy ends at once without a window and without touching a file (unless the
// mutex was squatted by another program: then one application log entry says so). Without
// arguments the selection dialog runs as the main window until it closes (exit code 0,
// whatever the run's outcome); one recovery run per start. With a product line on the
// command line (app/command_line.h) the same run is made without the dialog and its
// outcome is the exit code (app/unattended_run.h). The instance handle is held until
// the program ends.
//
// A tool that was ended during its dial (Windows offers that when a window stops
// answering) could not delete the decrypted phonebook copy; the copy is removed at the
// next start, by the instance that holds the guard only (a second copy must not touch the
// working folder of a running one), and once more before the program ends.
#include <windows.h>

#include <string>

#include "app/command_line.h"
#include "app/monitoring_main.h"
#include "app/unattended_run.h"
#include "app/win32/instance_guard.h"
#include "app/win32/monitoring_window.h"
#include "app/win32/select_system.h"
#include "platform/dll_search.h"
#include "platform/file.h"
#include "vpn/vpn_connect_manager.h"

namespace {

int RunDialog() {
  zrkq::TFMZRKQSelectSystem form;
  if (!form.Create()) return 1;
  form.Show();
  return form.RunMessageLoop();
}

// The repair of one line without the dialog: the progress form on its own (centred on
// the screen, its own task bar button), or no window at all when quiet. No message box
// either way: the exit code is the report.
int RunWithoutDialog(const zrkq::TCommandLine& line) {
  zrkq::TQuietMonitoringView quiet;
  zrkq::TFMZRKQMonitoringWindow window(nullptr);
  if (!line.Quiet) window.Create();
  zrkq::TMonitoringView& view = line.Quiet ? static_cast<zrkq::TMonitoringView&>(quiet) : window;
  zrkq::TFMZRKQMonitoringMain form(view);
  zrkq::PrepareUnattendedRun(form);
  return zrkq::RunUnattended(form, line.IsZora, line.IfNeeded);
}

// A mutex that another program took first (any user can): the start ends as a second
// copy's, but says so in the application log, so that support can tell it from a
// running copy. The one entry a start that ends here writes.
void LogSquattedMutex(const zrkq::TInstanceHolder& holder) {
  zrkq::TQuietMonitoringView view;
  zrkq::TFMZRKQMonitoringMain form(view);
  form.WriteErrorEntry(zrkq::SquattedMutexLogText(holder));
}

void ShowUsage(const zrkq::TCommandLine& line) {
  if (line.Quiet) return;
  if (line.Mode == zrkq::TStartMode::Usage) {
    zrkq::TFMZRKQSelectSystem::ShowMessageDialog(zrkq::TMsgDlgType::mtInformation, zrkq::UsageText());
  } else {
    zrkq::TFMZRKQSelectSystem::ShowMessageDialog(zrkq::TMsgDlgType::mtError,
                                                 line.Error + u"\r\n\r\n" + zrkq::UsageText());
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  // Before anything can load a library: the tool runs elevated, and its own folder and
  // the current folder may be writable by others.
  zrkq::RestrictDllSearchToSystemFolder();
  // The program's folder is taken from the mapped image and held now, before anything
  // is read from it: a link it was started through may be re-pointed after the start.
  zrkq::ExecutablePath();
  const zrkq::TCommandLine line =
      zrkq::ParseCommandLine(zrkq::ProgramArguments(reinterpret_cast<const char16_t*>(GetCommandLineW())));
  // The usage and a bad command line neither need nor take the instance guard.
  if (line.Mode == zrkq::TStartMode::Usage) {
    ShowUsage(line);
    return zrkq::kExitSucceeded;
  }
  if (line.Mode == zrkq::TStartMode::BadCommandLine) {
    ShowUsage(line);
    return zrkq::kExitBadCommandLine;
  }
  const bool unattended = line.Mode == zrkq::TStartMode::Unattended;

  zrkq::TInstanceHandle instance;
  zrkq::TInstanceHolder holder;
  if (zrkq::IsAlreadyRunning(instance, &holder)) {
    if (holder.Kind == zrkq::TInstanceHolderKind::Squatter) LogSquattedMutex(holder);
    return unattended ? zrkq::kExitAlreadyRunning : 0;
  }
  zrkq::RemoveLeftoverWorkingFolders();
  const int exitCode = unattended ? RunWithoutDialog(line) : RunDialog();
  zrkq::RemoveLeftoverWorkingFolders();
  return exitCode;
}
