// The unattended repair: the recovery run of one product line without the selection
// dialog and without any message box, its outcome told by the process exit code. The
// run itself is the dialog's (TFMZRKQMonitoringMain::Execute, with the same log
// entries); only the way it reports differs.
//
// The exit codes are part of the tool's interface to management software (README.md
// lists them): never renumber one.
#pragma once

#include <string>

#include "app/monitoring_main.h"
#include "app/monitoring_view.h"
#include "platform/clock.h"

namespace zrkq {

// The view of a quiet run: no window at all. The pending messages of the thread are
// still handled at the progress steps, as the window would handle them.
class TQuietMonitoringView final : public TMonitoringView {
 public:
  void Show() override {}
  void SetStatusText(const std::u16string&) override {}
  void StepProgress() override {}
  void Close() override {}
  void ProcessMessages() override { SystemClock().ProcessMessages(); }
  TWindowHandle Handle() const override { return 0; }
};

enum TExitCode : int {
  kExitSucceeded = 0,  // repaired and the route confirmed; /ifneeded: nothing needed (also: /?)
  kExitSettingsUnreadable =
      10,  // Setting.ini held by another process, an essential value that fails its check, or no integer
  kExitClientSettingsMissing = 11,    // no Settings_Client.xml beside the tool
  kExitConnectionStateUnusable = 12,  // the VPN entry's connection state could not be read (RAS refused or unusable)
  kExitHangUpFailed = 13,           // a connection of the entry did not go (before the dial, or RAS failed at the end)
  kExitOneTimePasswordFailed = 14,  // the one-time password could not be made
  kExitLoginRefused = 15,           // the service did not log the workstation in
  kExitVpnInfoFailed = 16,          // the service gave no VPN account
  kExitDialFailed = 17,             // the dial was refused or could not be made (phonebook, helper, RAS)
  kExitRouteRepairFailed = 18,      // the route repair could not be carried out
  kExitRouteNotVerified = 19,       // repaired, but the route table does not send the cloud network through the VPN
  kExitAlreadyRunning = 20,         // another copy of the tool runs; nothing was done
  kExitBadCommandLine = 21,         // the command line was not understood; nothing was done
};

// The exit code of a run that ended so.
int ExitCodeOf(TRunOutcome outcome);

// The usage of the command line with the exit codes, as the message box shows it.
std::u16string UsageText();

// Makes the form's operations report only by the log and the outcome: the command
// runner's error box (a route command that cannot start) and the helper's (a dial helper
// that cannot start) are left out, since nobody may be there to answer them and the run
// would wait for ever. The failures themselves still count as they do in the dialog run.
// The route commands start hidden: no console window shows during the run.
void PrepareUnattendedRun(TFMZRKQMonitoringMain& form);

// Runs the recovery for the line on the form (prepared as above) and returns the exit
// code of its outcome. ifNeeded ("/ifneeded"): nothing is done while the line works
// (TRunOutcome::NothingNeeded, exit code 0). Never raises.
int RunUnattended(TFMZRKQMonitoringMain& form, bool isZora, bool ifNeeded = false);

}  // namespace zrkq
