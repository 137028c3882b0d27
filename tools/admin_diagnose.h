// zrkqadmin diagnose and bundle: a check-only diagnosis of an install of the tool, and a
// support bundle (zip) of its decoded logs, route logs, the diagnosis and the versions.
// Same conventions as RunAdmin (tools/admin.h): never throws, messages on the error
// sink; diagnose ends with the exit code of its verdict (TOutcome), bundle with 1 on
// failure.
//
// The diagnosis changes nothing on the machine: it reads the install folder's files,
// asks RAS for the active connections (no dial, no hang-up), reads the route table, and
// calls the web service's Logout, which holds no session to end. No secret reaches a
// report: credential values show only whether they are set.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/os_version.h"
#include "tools/admin.h"

namespace zrkq {
class TRouteTableSource;
namespace ras {
class TRasApi;
}
}  // namespace zrkq

namespace zrkq::admin {

// The programs of an install: the tool, and the dial helper in a folder of its own.
inline constexpr char16_t kToolName[] = u"ZRKQConfirmConnect.exe";
inline constexpr char16_t kHelperFolder[] = u"ZRCON64";
inline constexpr char16_t kHelperName[] = u"ZRCON64.exe";

enum class TVerdict { Pass, Warn, Fail, Skipped };
const char* VerdictName(TVerdict v);  // "pass", "warn", "fail", "skipped"

// What a failed check asks for: the tool's repair (ZRKQConfirmConnect.exe /line:...)
// mends it, an administrator has to (a damaged install, a clock that is off), or the
// check itself could not be made (no install folder, a table that cannot be read).
enum class TRemedy { Administrator, Repair, CheckNotRun };

struct TCheck {
  std::string Id;  // "Setting.ini", "ZORA.VpnName", "ras.ZORA", ...
  TVerdict Verdict = TVerdict::Pass;
  std::string Detail;                       // UTF-8, one line
  TRemedy Remedy = TRemedy::Administrator;  // of a failed check only
};

// The verdict of a whole diagnosis, which is diagnose's exit code: the worst failure
// decides (an install that needs an administrator is not mended by a repair). Warnings
// alone keep Healthy. Management engines run diagnose as a detection or compliance
// check: never renumber one.
enum class TOutcome : int {
  Healthy = 0,             // no check failed (warnings are shown)
  RepairHelps = 1,         // only failures that the tool's repair mends
  NeedsAdministrator = 2,  // the install, its settings or phonebooks damaged, the clock off
  CheckNotRun = 3,         // no install folder, bad arguments, a check that broke down
};
const char* OutcomeName(TOutcome o);  // "healthy", "repair", "administrator", "not-run"

struct TDiagnosis {
  std::u16string Install;
  std::string Platform;   // "windows" or "host"
  std::string Timestamp;  // local "yyyy/mm/dd hh:mm:ss" of the diagnosis
  std::vector<TCheck> Checks;
  // No check warned or failed (skipped ones are no failures: they could not run here, or
  // what they look at is not there to look at, as a route while the VPN is down).
  bool Passed() const;
  int Count(TVerdict v) const;
  TOutcome Outcome() const;
};

// What the diagnosis reads from the machine besides the install folder; the product
// uses the defaults, tests their own.
struct TDiagnoseMachine {
  bool WindowsChecks = false;                 // RAS and route table (false on the host)
  ras::TRasApi* Ras = nullptr;                // not owned; nullptr: ras::SystemRasApi()
  const TRouteTableSource* Routes = nullptr;  // not owned; nullptr: the system's table
  OsVersion Version;                          // selects the phonebook generation in use
  std::function<int64_t()> UtcNowMs;          // this machine's clock; empty: the system clock
  bool Offline = false;                       // no network request: the service and clock checks are skipped
  static TDiagnoseMachine OfProcess();
};

// One-time passwords are keyed to the minute: from these offsets between this machine's
// clock and the service's, logins are at risk (warn) or fail (fail).
inline constexpr int64_t kClockWarnSeconds = 60;
inline constexpr int64_t kClockFailSeconds = 120;

// Runs every check against the install folder; each reports its own failure.
TDiagnosis Diagnose(const std::u16string& install, const TDiagnoseMachine& machine);
std::string DiagnosisText(const TDiagnosis& d);
std::string DiagnosisJson(const TDiagnosis& d);

// When args[0] names diagnose or bundle, runs it (its --help included) and returns the
// exit code; otherwise returns nullopt and writes nothing.
std::optional<int> RunSupportCommand(const std::vector<std::u16string>& args, TAdminIO& io);

// Texts that look like the encrypted text format (40 or more Base64 characters in a
// row) replaced by a note of their length: a decoded shared error log may quote the
// helper's parameter string, whose key pieces ship in every program.
std::string RedactEncryptedTexts(const std::string& text);

}  // namespace zrkq::admin
