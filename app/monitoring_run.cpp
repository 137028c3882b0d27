// The recovery run of the progress form: settings, reconnection, route repair and the
// final hang-up, with every failure written to the application log.
#include "app/monitoring_run.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "app/monitoring_main.h"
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
  // Nothing may escape to the selection dialog: the outer guard also covers the window
  // calls and the log writes of the handlers.
  try {
    IsZora = LK_IsZora;
    // The settings step lasts until ConnectVPN takes over: an exception before (the
    // settings file held, a value that is no integer) ends the run there.
    Outcome = TRunOutcome::SettingsUnreadable;
    FView.Show();
    try {
      FLogFilePath = GetLogFilePath();
      FIniFile = kSettingsFileName;
      const TFolderTrust trust = FolderTrust ? FolderTrust(FProgramFolder) : JudgeFolderTrust(FProgramFolder);
      if (trust != TFolderTrust::Trusted) {
        WriteErrorEntry(kProgramFolderRefused + UntrustedFolderText(FProgramFolder, trust));
        return false;
      }
      ClearLogFolder();
      FView.SetStatusText(kStatusRecovering);

      std::u16string aoCode;
      {
        // Held from the first read to the last: its creation is the exclusive-use check.
        const std::unique_ptr<TssIniFile> ini = CreateSettingsIniFile();
        // A value whose check fails is logged and passed on as it is; the integer values
        // stop the run at their conversion.
        // The entry name and the two codes of the one-time password stop the run with
        // their check's entry: a damaged one would dial a garbled entry (while the route
        // repair goes to the right one) or send a password that cannot match.
        auto readEssential = [this](const std::u16string& section, const std::u16string& key, std::u16string& value) {
          const bool checked = ReadSetting(section, key, value) == 0;
          if (!checked) LogSettingCheckFailure(section, key);
          return checked;
        };
        auto read = [&readEssential](const std::u16string& section, const std::u16string& key) {
          std::u16string value;
          readEssential(section, key, value);
          return value;
        };
        if (!readEssential(u"Info", u"AoCode", aoCode)) return false;
        StrToInt(read(u"Info", u"ConnectionTimeOut"));
        const std::u16string section = LK_IsZora ? u"ZORA" : u"KQ";
        read(section, u"CpnyCode");
        if (!readEssential(section, u"VpnName", FNM_ENTRY_VPN)) return false;
        if (!readEssential(section, u"CDProductSys", FCD_PRODUCT_SYS)) return false;
        if (LK_IsZora) {
          const int isCnsAccounting = StrToInt(read(section, u"IsCnsAccounting"));
          read(section, isCnsAccounting == 1 ? u"CDProductCN" : u"CDProductAC");
        } else {
          read(section, u"CDProductKQ");
        }
      }

      FONETIME_KEY1 = config::kOneTimeKey1;
      FONETIME_KEY2 = config::kOneTimeKey2;
      FView.ProcessMessages();
      FView.StepProgress();

      if (!ConnectVPN(aoCode)) {
        // The connection is not ours to hang up here, and the route logs of the last run
        // that got this far stay for support staff.
        WriteErrorEntry(u"【TFMZRKQMonitoringMain.ConnectVPN】FAILED");
        return false;
      }
      FView.ProcessMessages();
      FView.StepProgress();

      // The VPN is up from here on: it is hung up whatever the route repair does.
      Outcome = TRunOutcome::RouteRepairFailed;
      std::exception_ptr routeError;
      bool routeRepaired = false;
      try {
        routeRepaired = RepairRoute(LK_IsZora);
      } catch (...) {
        routeError = std::current_exception();
      }
      // Checked while the VPN is still up: a route through its interface is in the
      // table only while the interface is.
      const bool routeVerified = routeRepaired && !routeError && VerifyRoute(LK_IsZora);
      Outcome = TRunOutcome::HangUpFailed;  // the hang-up below may raise
      const int hangUp = DisconnectVPN(Ras(), Clock(), FNM_ENTRY_VPN);
      if (hangUp != 0 && hangUp != -1) {
        WriteErrorEntry(u"【TZRKQMonitoringMain.DisconnectVPN】ReturnCode = " + Utf8ToUtf16(std::to_string(hangUp)));
        WriteErrorEntry(u"【TZRKQMonitoringMain.DisconnectVPN】FAILED");
      }
      if (routeError || !routeRepaired) Outcome = TRunOutcome::RouteRepairFailed;
      if (routeError) std::rethrow_exception(routeError);
      // A route table left untouched is no repair: the failure stands, with the repair's
      // own entry, and the form stays shown as after any failure.
      if (!routeRepaired) return false;
      // A failed final hang-up is logged only; the run's result stays as it was.
      Outcome = routeVerified ? TRunOutcome::Succeeded : TRunOutcome::RouteNotVerified;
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

}  // namespace zrkq
