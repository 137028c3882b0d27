/*
 * Maps run outcomes to the process exit codes, supplies the usage text, and prepares and starts
 * the dialog-less run. PrepareUnattendedRun must run on the form before RunUnattended.
 * RunUnattended hands the form to Execute and reads the exit code from the form's outcome
 * afterwards.
 */
#include "app/unattended_run.h"

namespace zrkq {

// Each case must stay on its own TExitCode, since management software reads these numbers.
int ExitCodeOf(TRunOutcome outcome) {
  switch (outcome) {
    case TRunOutcome::Succeeded: return kExitSucceeded;
    case TRunOutcome::SettingsUnreadable: return kExitSettingsUnreadable;
    case TRunOutcome::ClientSettingsMissing: return kExitClientSettingsMissing;
    case TRunOutcome::ConnectionStateUnusable: return kExitConnectionStateUnusable;
    case TRunOutcome::HangUpFailed: return kExitHangUpFailed;
    case TRunOutcome::OneTimePasswordFailed: return kExitOneTimePasswordFailed;
    case TRunOutcome::LoginRefused: return kExitLoginRefused;
    case TRunOutcome::VpnInfoFailed: return kExitVpnInfoFailed;
    case TRunOutcome::DialFailed: return kExitDialFailed;
    case TRunOutcome::RouteRepairFailed: return kExitRouteRepairFailed;
    case TRunOutcome::RouteNotVerified: return kExitRouteNotVerified;
    // NothingNeeded shares exit code 0 with a repair; only the event ID from EventIdOf tells the
    // two apart.
    case TRunOutcome::NothingNeeded: return kExitSucceeded;
  }
  return kExitSettingsUnreadable;  // not reached: every outcome has its code
}

// The codes listed here are TExitCode's values, so adding or changing one means changing both.
std::u16string UsageText() {
  return u"ZRKQConfirmConnect.exe [/line:zora | /line:qv] [/quiet] [/ifneeded]\r\n"
         u"\r\n"
         u"引数なし　　システム選択ダイアログを表示します。\r\n"
         u"/line:zora  ＺＯＲＡ３クラウドの接続設定をダイアログなしで復旧します。\r\n"
         u"/line:qv    ＱＶ３クラウドの接続設定をダイアログなしで復旧します。\r\n"
         u"/quiet      画面もメッセージも表示しません。\r\n"
         u"/ifneeded   VPNが接続済みで経路もVPNを通っていれば、何もしません（終了コード 0）。\r\n"
         u"/?          この説明を表示します。\r\n"
         u"\r\n"
         u"終了コード:\r\n"
         u"0   成功（/? も）\r\n"
         u"10  Setting.ini を読めない\r\n"
         u"11  Settings_Client.xml がない\r\n"
         u"12  VPN接続状態を確認できない\r\n"
         u"13  VPNを切断できない\r\n"
         u"14  ワンタイムパスワードを作れない\r\n"
         u"15  認証チケット発行エラー\r\n"
         u"16  VPN接続情報取得エラー\r\n"
         u"17  VPN接続エラー\r\n"
         u"18  ルート修復エラー\r\n"
         u"19  クラウドネットワークの経路を確認できない\r\n"
         u"20  既に実行中\r\n"
         u"21  コマンドラインの誤り";
}

void PrepareUnattendedRun(TFMZRKQMonitoringMain& form) {
  form.cmdCmdpr.isDspErrDlg = false;
  // Nobody watches the route commands: their consoles stay hidden (the dialog run keeps
  // the normal window).
  form.cmdCmdpr.Options.Include(TssExtCmdOption::ecHide);
  form.LogConfirmedRoute = true;
  form.DialContext.OnHelperStartError = [](TssExternalCmd&) {};
}

// The flag is set before Execute so that this run sees it. With ifNeeded false, the repair runs
// even when the line works.
int RunUnattended(TFMZRKQMonitoringMain& form, bool isZora, bool ifNeeded) {
  form.RepairOnlyIfNeeded = ifNeeded;
  form.Execute(isZora);  // never raises; the outcome says how it went
  // Example: a repair whose route check fails ends as RouteNotVerified and returns 19.
  return ExitCodeOf(form.Outcome);
}

}  // namespace zrkq
