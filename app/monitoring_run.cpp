// The recovery run of the progress form: settings, reconnection, route repair and the
// final hang-up, with every failure written to the application log.
#include "app/setting_value.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/monitoring_main.h"
#include "app/repair_check.h"
#include "app/run_event.h"
#include "platform/text.h"
#include "vpn/ras_connection.h"
#include "zrkq_config.h"

namespace zrkq {

namespace {

constexpr char16_t kStatusRecovering[] = u"接続設定を復旧中です。";
constexpr char16_t kExecuteOperation[] = u"TFMZRKQMonitoringMain.Execute";

}  // namespace

bool TFMZRKQMonitoringMain::Execute(bool LK_IsZora) {
  bool result = false;
  // The run's Event Log entry, written when it returns, however it ends.
  const TRunEventOnExit runEvent(*this);
  // Nothing may escape to the selection dialog: the outer guard also covers the window
  // calls and the log writes of the handlers.
  try {
    IsZora = LK_IsZora;
    // The settings step lasts until ConnectVPN takes over: an exception before (the
    // settings file held, a value that is no integer) ends the run there.
    Outcome = TRunOutcome::SettingsUnreadable;
    FView.Show();
    try {
      TRunSettings settings;
      // False also for a run with nothing to do (/ifneeded), which ends here.
      if (!RunSettingsStep(LK_IsZora, settings)) return Outcome == TRunOutcome::NothingNeeded;

      // A damaged essential value fails the reconnection without trying it: its check
      // entry, then the same entry as any failed reconnection (support sorts the runs by
      // it). The outcome stays the settings'.
      bool connected = false;
      if (settings.Damaged.empty()) {
        connected = ConnectVPN(settings.AoCode);
      } else {
        for (const auto& [section, key] : settings.Damaged) LogSettingCheckFailure(section, key);
      }
      if (!connected) {
        // The connection is not ours to hang up here, and the route logs of the last run
        // that got this far stay for support staff.
        WriteErrorEntry(u"【TFMZRKQMonitoringMain.ConnectVPN】FAILED");
        return false;
      }
      FView.ProcessMessages();
      FView.StepProgress();

      if (!RunRepairAndHangUpStep(LK_IsZora)) return false;
      result = true;
      FView.Close();
    } catch (const std::exception& e) {
      WriteExceptionEntry(kExecuteOperation, ExceptionMessage(e));
    } catch (...) {
      WriteExceptionEntry(kExecuteOperation, u"");
    }
  } catch (...) {
  }
  return result;
}

bool TFMZRKQMonitoringMain::RunSettingsStep(bool LK_IsZora, TRunSettings& settings) {
  FLogFilePath = GetLogFilePath();
  FIniFile = kSettingsFileName;
  const TFolderTrust trust = FolderTrust ? FolderTrust(FProgramFolder) : JudgeFolderTrust(FProgramFolder);
  if (trust != TFolderTrust::Trusted) {
    WriteErrorEntry(kProgramFolderRefused + UntrustedFolderText(FProgramFolder, trust));
    return false;
  }
  // A line that works is left alone: no hang-up, no service call, and the log of an
  // earlier run stays for support.
  if (RepairOnlyIfNeeded && !RepairNeeded(*this, LK_IsZora)) {
    Outcome = TRunOutcome::NothingNeeded;
    FView.Close();
    return false;
  }
  ClearLogFolder();
  FView.SetStatusText(kStatusRecovering);
  ReadRunSettings(LK_IsZora, settings);
  FONETIME_KEY1 = config::kOneTimeKey1;
  FONETIME_KEY2 = config::kOneTimeKey2;
  FView.ProcessMessages();
  FView.StepProgress();
  return true;
}

void TFMZRKQMonitoringMain::ReadRunSettings(bool LK_IsZora, TRunSettings& settings) {
  // Held from the first read to the last: its creation is the exclusive-use check.
  const std::unique_ptr<TssIniFile> ini = CreateSettingsIniFile();
  // Every value is read in this order, also after a failed check: a missing or damaged
  // file stops the run at the first integer value that is no integer. The values the run
  // does not use are read without a look at their check (a run that goes through leaves
  // no log).
  auto read = [this](const std::u16string& section, const std::u16string& key) {
    std::u16string value;
    ReadSetting(section, key, value);
    return value;
  };
  auto readEssential = [this, &settings](const std::u16string& section, const std::u16string& key,
                                         std::u16string& value) {
    if (ReadSetting(section, key, value) != 0) settings.Damaged.emplace_back(section, key);
  };
  readEssential(u"Info", u"AoCode", settings.AoCode);
  StrToInt(read(u"Info", u"ConnectionTimeOut"));
  const std::u16string section = LK_IsZora ? u"ZORA" : u"KQ";
  read(section, u"CpnyCode");
  readEssential(section, u"VpnName", FNM_ENTRY_VPN);
  readEssential(section, u"CDProductSys", FCD_PRODUCT_SYS);
  if (LK_IsZora) {
    const int isCnsAccounting = StrToInt(read(section, u"IsCnsAccounting"));
    read(section, isCnsAccounting == 1 ? u"CDProductCN" : u"CDProductAC");
  } else {
    read(section, u"CDProductKQ");
  }
}

bool TFMZRKQMonitoringMain::RunRepairAndHangUpStep(bool LK_IsZora) {
  // The VPN is up from here on: it is hung up whatever the route repair does.
  Outcome = TRunOutcome::RouteRepairFailed;
  std::exception_ptr routeError;
  bool routeRepaired = false;
  try {
    routeRepaired = RepairRoute(LK_IsZora);
  } catch (...) {
    routeError = std::current_exception();
  }
  // Checked while the VPN is still up: a route through its interface is in the table
  // only while the interface is.
  const bool routeVerified = routeRepaired && !routeError && VerifyRoute(LK_IsZora);
  Outcome = TRunOutcome::HangUpFailed;  // the hang-up below may raise
  const int hangUp = DisconnectVPN(Ras(), Clock(), FNM_ENTRY_VPN);
  if (hangUp != 0 && hangUp != -1) {
    WriteErrorEntry(u"【TZRKQMonitoringMain.DisconnectVPN】ReturnCode = " + Utf8ToUtf16(std::to_string(hangUp)));
    WriteErrorEntry(u"【TZRKQMonitoringMain.DisconnectVPN】FAILED");
  }
  if (routeError || !routeRepaired) Outcome = TRunOutcome::RouteRepairFailed;
  if (routeError) std::rethrow_exception(routeError);
  // A route table left untouched is no repair: the failure stands, with the repair's own
  // entry, and the form stays shown as after any failure.
  if (!routeRepaired) return false;
  // A failed final hang-up is logged only; the run's result stays as it was.
  Outcome = routeVerified ? TRunOutcome::Succeeded : TRunOutcome::RouteNotVerified;
  return true;
}

}  // namespace zrkq
