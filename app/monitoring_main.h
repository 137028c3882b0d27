// ZRKQMonitoringMain: the progress form TFMZRKQMonitoringMain, its portable part. It
// holds the fields of a recovery run and the operations that the run is built from:
// the encrypted settings file (ReadSetting, DecodeSettingValue, the exclusive-use
// check) and the application log (WriteLog and its helpers). The window sits behind
// TMonitoringView; the program folder, the clock and the view are given to it, so the
// operations run in tests without a window, real waits or the real program folder.
//
// Error convention: the log operations never raise and never change the caller's
// outcome (a failed log write loses the entry silently). ReadSetting and
// DecodeSettingValue report a failed check by their result code (1) and never raise.
// CreateSettingsIniFile raises EssIniError when another process holds the settings file.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/install_layout.h"
#include "app/monitoring_view.h"
#include "app/setting_value.h"
#include "common/log_record.h"
#include "components/ss_external_cmd.h"
#include "components/ss_file_control.h"
#include "components/ss_ini_file.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/folder_trust.h"
#include "platform/secure_zero.h"
#include "vpn/route_table.h"
#include "vpn/vpn_connect_manager.h"
#include "webservice/service_contract.h"

namespace zrkq {

// How a recovery run ended: the step at which it stopped, or Succeeded. A run that went
// through while the cloud network's route could not be confirmed is RouteNotVerified
// (Execute still returns true then: the dialog reports it as a success).
enum class TRunOutcome {
  Succeeded,
  SettingsUnreadable,       // Setting.ini held, an essential value that fails its check, or no integer
  ClientSettingsMissing,    // no Settings_Client.xml beside the program
  ConnectionStateUnusable,  // the entry's connection state could not be read
  HangUpFailed,             // a connection of the entry did not go (before the dial or at the end)
  OneTimePasswordFailed,    // the one-time password could not be made
  LoginRefused,             // the service did not log the workstation in
  VpnInfoFailed,            // the service gave no VPN account
  DialFailed,               // the dial was refused or could not be made
  RouteRepairFailed,        // the route repair could not be carried out
  RouteNotVerified,         // repaired, but the route table does not send the network through the VPN
  NothingNeeded,            // RepairOnlyIfNeeded, and the line works: nothing was done
};

class TFMZRKQMonitoringMain {
 public:
  // programFolder: the folder of the executable, without a trailing delimiter.
  explicit TFMZRKQMonitoringMain(TMonitoringView& view, std::u16string programFolder = ExecutableFolder(),
                                 TClock& clock = SystemClock());
  TFMZRKQMonitoringMain(const TFMZRKQMonitoringMain&) = delete;
  TFMZRKQMonitoringMain& operator=(const TFMZRKQMonitoringMain&) = delete;

  // The fields of a run, set by the run as it goes.
  std::u16string FLogFilePath;   // the application log, set at the start of the run
  std::u16string FNM_ENTRY_VPN;  // RAS phonebook entry of the product line
  std::u16string FONETIME_KEY1;  // one-time password key pieces (13 characters each)
  std::u16string FONETIME_KEY2;
  std::u16string FCD_PRODUCT_SYS;  // product system code of the line
  bool IsZora = false;             // true: ZORA3 cloud, false: QV3 cloud
  std::u16string FIniFile;         // "Setting.ini", set at the start of the run

  // The file control of the form (copy mode overwrite, all files; read-only, hidden and
  // system files included).
  TssFileControl flcFile;

  const std::u16string& ProgramFolder() const { return FProgramFolder; }
  TMonitoringView& View() { return FView; }
  TClock& Clock() { return FClock; }

  // ---------------------------------------------------------------- settings file

  // Program folder + delimiter + FIniFile.
  std::u16string SettingsFilePath() const;
  // The exclusive-use check: the INI object over the settings file, created before the
  // first ReadSetting and freed after the last. Its creation waits while another
  // process holds the file and raises EssIniError (9000) when the wait runs out.
  std::unique_ptr<TssIniFile> CreateSettingsIniFile();
  // Reads the stored value of key in section from the settings file (anew on every
  // call; missing file, section or key read as empty) and decodes it with the settings
  // key. AValue is what DecodeSettingValue gives back, also when the check fails (empty
  // after a failed decryption, the whole decrypted text after a hash mismatch): stored
  // files may rely on that. Returns DecodeSettingValue's result code (0 checked, 1 not),
  // so that the run can write LogSettingCheckFailure.
  int ReadSetting(const std::u16string& ASection, const std::u16string& AKey, std::u16string& AValue);
  // The error entry for a value whose check failed; names the section and key, never
  // the value.
  void LogSettingCheckFailure(const std::u16string& ASection, const std::u16string& AKey);

  // ---------------------------------------------------------------- application log

  std::u16string GetLogFolderPath() const;  // program folder + delimiter + "ErrorLog"
  std::u16string GetLogFilePath() const;    // log folder + delimiter + "ZRKQConnect.log"
  std::u16string GetLogBackupPath() const;  // log folder + delimiter + "ZR3CLDError.old"
  // Deletes the files of the log folder (read-only, hidden and system ones too) and then
  // the folder, through flcFile. Failures are ignored.
  void ClearLogFolder();
  // Encrypts AText with AKey (encrypted text format, variant 1) into one line (the CR LF
  // pairs removed). False with an empty AEncodedStr when the encryption fails; when it
  // raises, an exception entry about it is written (one level deep: an exception while
  // encrypting that entry is swallowed and nothing is written).
  bool GetEncodeStr(const std::u16string& AText, const std::u16string& AKey, std::u16string& AEncodedStr);
  // Appends one entry: "[yyyy/mm/dd hh:mm:ss] " CR LF, AEntry, CR LF, CR LF, in the ANSI
  // code page, after rotating an over-size log. Every failure is swallowed.
  void WriteLog(const std::u16string& AEntry) noexcept;
  // Moves a log file larger than kLogSizeLimit to the backup file (common/log_record.h):
  // the old backup is deleted first (if that fails, nothing is moved). A log that could
  // not be moved keeps its entries, and the next entry is appended to it.
  void RotateLogFile(const std::u16string& ALogFile, const std::u16string& ABackupFile);

  // One entry of a kind: the message encrypted with the log key between the kind's tags.
  // The plain message is also kept in RunLogTexts, written or not.
  void WriteLogEntry(const TLogEntryKind& AKind, const std::u16string& AMessage) noexcept;
  void WriteErrorEntry(const std::u16string& AMessage) noexcept { WriteLogEntry(kErrorEntry, AMessage); }
  void WriteInfoEntry(const std::u16string& AMessage) noexcept { WriteLogEntry(kInfoEntry, AMessage); }
  // "【" + AOperation + "】異常終了 E.Message=" + AExceptionMessage, as an exception entry.
  // AOperation is "Class.Operation", for example "TFMZRKQMonitoringMain.Execute".
  void WriteExceptionEntry(const std::u16string& AOperation, const std::u16string& AExceptionMessage) noexcept;
  // The message of an exception caught at an operation's boundary.
  static std::u16string ExceptionMessage(const std::exception& e);
  // The plain texts of the entries of this run, in order, for its Event Log entry
  // (app/run_event.h). Log texts carry no secret: no password, key or one-time password.
  std::vector<std::u16string> RunLogTexts;

  // ---------------------------------------------------------------- web service

  // The endpoint of the cloud web service: the "URL" of the WebSetting group of the
  // encrypted client settings document beside the program, followed directly by
  // "ZoraQvConnectWebService.asmx" (no separator added). On any failure an exception
  // entry is written and AResult is left as it was. Never raises.
  void GetWebServiceURL(std::u16string& AResult);

  // The three service calls. Each makes its own proxy for url (empty: the default service
  // address), calls one operation and reads the JSON object it returns. Result codes:
  // 0 success ("IsSuccess" present and not the literal false; for the VPN information
  // also all three payload members present), 1 failure without a message from the
  // service, 2 "IsSuccess" false and "IsError" true (message := "ErrorMessage"),
  // 3 "IsSuccess" false otherwise (message := "InfoMessage"). An error on the way
  // (transport, SOAP fault, a result that is not a JSON object, a missing message member)
  // writes an exception entry and gives 1; a missing "IsSuccess" or payload member gives
  // 1 without an entry. Outputs set before a failure keep their values. Never raise.
  //
  // Login and logout leave message untouched unless they return 2 or 3.
  int CallAuthLoginOnWebService(std::u16string_view onetimePassword, const std::u16string& url,
                                std::u16string& message);
  int CallAuthLogoutOnWebService(const std::u16string& url, std::u16string& message);
  // Clears all four outputs first, then sends the local IPv4 address list and reads
  // "UserName", "Password" and "VpnServerFqdn" in this order, stopping at the first that
  // is absent.
  // The password arrives in a wiping string (see webservice/service_contract.h).
  int CallVPNInfoOnWebService(const std::u16string& url, std::u16string& userName, TSecretText& password,
                              std::u16string& vpnServer, std::u16string& message);
  // The transport of the service calls; empty: the process's (ProcessHttpTransport), with
  // the product's time-outs. Tests set one with short time-outs.
  std::shared_ptr<IHttpTransport> HttpTransport;

  // The proxy of one service call, over HttpTransport.
  std::shared_ptr<THttpSoapProxy> ServiceProxy(const std::u16string& url) const;

  // ---------------------------------------------------------------- the run

  // The whole recovery for one product line (true: ZORA3 cloud, false: QV3 cloud): clears
  // the old application log, reads the settings, reconnects the VPN, repairs the route
  // table while it is up and hangs it up again. True when the VPN was reconnected and
  // the route repair was carried out. Every failure is written to the application log;
  // never raises. One run per form. A settings value whose check fails is passed on,
  // except AoCode, VpnName and CDProductSys: the run ends at that value with its check
  // entry (false, before any service call, dial or route command). After the route
  // repair, while the VPN is still up, the route table is checked (VerifyRoute); its
  // finding is logged and kept in Outcome but does not change the result.
  bool Execute(bool LK_IsZora);
  // The step the run is at while it runs (ConnectVPN sets its own steps); once Execute
  // has returned, how the run ended.
  TRunOutcome Outcome = TRunOutcome::SettingsUnreadable;
  // Set for "/ifneeded": once the program folder is judged, a line that works as a repair
  // leaves it (RepairNeeded, app/repair_check.h) ends the run at once with NothingNeeded
  // and true, before the old application log is cleared: nothing is hung up, called,
  // written or deleted.
  bool RepairOnlyIfNeeded = false;

  // ---------------------------------------------------------------- VPN reconnection

  // Hangs up an existing connection of FNM_ENTRY_VPN, logs in with a one-time password
  // made from AAoCode and FCD_PRODUCT_SYS, fetches the VPN account, logs out and dials
  // the entry with it. True only when the dial succeeded (the connection then stays up).
  // Each failed step writes its entry; never raises.
  bool ConnectVPN(const std::u16string& AAoCode);
  // Whether "Settings_Client.xml" exists in the program folder.
  bool ClientSettingsExists() const;
  // 0 when an active connection of the entry exists (name compared without regard to
  // case), -1 when none, otherwise the failing RAS result (9999: RAS unusable, with an
  // exception entry). Never raises.
  int IsConnected(const std::u16string& AEntryName);
  // The one-time password for APayload: its hash text and the payload, encrypted under
  // the 38-character key of this minute (day, AKey1, minute, year, AKey2, hour, month).
  // 0 with APassword set, or 1 with APassword empty. The key is never stored or logged.
  int GetOneTimePassword(const std::u16string& APayload, const std::u16string& AKey1, const std::u16string& AKey2,
                         std::u16string& APassword);
  // The MD5 hash text of AText (32 lower-case hexadecimal digits of its UTF-8 bytes).
  // False with AHash empty (and an exception entry) on failure.
  bool GetHashMD5Str(const std::u16string& AText, std::u16string& AHash);

  // What the dial and the hang-ups take from the machine (RAS, temporary folder, Windows
  // version, the helper's folder). The constructor sets the product's values with the
  // form's program folder; tests replace them.
  TDialContext DialContext;
  // The RAS binding of IsConnected and the hang-ups: DialContext.Ras, or the system's.
  ras::TRasApi& Ras() const;

  // ---------------------------------------------------------------- route repair

  // Program folder + delimiter + "RouteLog".
  std::u16string GetRouteLogFolderPath() const;
  // The error entry of a route log folder that is missing and cannot be made, followed
  // by the folder's path.
  static constexpr char16_t kRouteLogFolderError[] =
      u"【TFMZRKQMonitoringMain.RepairRoute】ルートログフォルダ作成エラー  Path = ";
  // Makes the route log folder when it is missing, empties it (its files only; a failure
  // is ignored) and runs the four route commands for the product line's VPN interface,
  // one after the other, through the command interpreter with their output redirected
  // into the route log folder. Their outcomes are not examined. False, with the error
  // entry above and no command run, when the folder is missing and cannot be made.
  // Raises only what a message handler raises during its waits.
  bool RepairRoute(bool LK_IsZora);
  // Runs the command interpreter with AParam through cmdCmdpr and waits for its end;
  // the outcome is not used.
  void RunCommand(const std::u16string& AParam);

  // The route check after the repair: reads the IPv4 route table from RouteTable and
  // looks for the cloud network (/29) through the product line's VPN interface
  // ("ZRCLVPN" / "KQCLVPN", the interface the repair names). Writes an error entry when
  // it does not (no route, routes through other interfaces, or a table that cannot be
  // read), and an information entry with the routes found when it does and
  // LogConfirmedRoute is set. True when the route goes through the VPN interface. Never
  // raises.
  bool VerifyRoute(bool LK_IsZora) noexcept;
  // Whether a confirmed route gets its information entry. Off for the dialog run, whose
  // success leaves no application log at all (support staff read an empty ErrorLog as a
  // clean run); the unattended run sets it, since its log is all a helpdesk sees.
  bool LogConfirmedRoute = false;
  static constexpr char16_t kRouteVerifiedText[] =
      u"【TFMZRKQMonitoringMain.VerifyRoute】クラウドネットワークの経路を確認しました  ";
  static constexpr char16_t kRouteMissingText[] =
      u"【TFMZRKQMonitoringMain.VerifyRoute】クラウドネットワークの経路がありません  ";
  static constexpr char16_t kRouteElsewhereText[] =
      u"【TFMZRKQMonitoringMain.VerifyRoute】クラウドネットワークの経路がVPNを通っていません  ";
  static constexpr char16_t kRouteUnreadableText[] =
      u"【TFMZRKQMonitoringMain.VerifyRoute】ルートテーブル読み取りエラー  ReturnCode = ";
  // Where VerifyRoute reads the route table: the system's (MakeSystemRouteTable) unless
  // replaced; tests hand in tables of their own. Shared so that copies of a context can
  // keep using one source.
  std::shared_ptr<const TRouteTableSource> RouteTable;

  // The program folder is judged before the run reads anything from it (JudgeFolderTrust
  // unless a test hands in its own; DialContext.FolderTrust judges the dial's). A folder
  // that a non-administrator could change would let its settings, client settings,
  // phonebooks and helper steer the elevated run: the run then ends at the settings step
  // with this error entry (followed by UntrustedFolderText), before the old application
  // log is cleared, so that nothing is deleted through the folder.
  std::function<TFolderTrust(const std::u16string&)> FolderTrust = JudgeFolderTrust;
  static constexpr char16_t kProgramFolderRefused[] = u"【TFMZRKQMonitoringMain.Execute】";

  // The form's command runner (normal window, waits for the command).
  TssExternalCmd cmdCmdpr;

  // The encryption step of GetEncodeStr (TCrypto::GetEncryptedString by default).
  // Replaceable so that tests can make it fail or raise.
  using TEncryptText =
      std::function<bool(const std::u16string& text, const std::u16string& key, std::u16string& encrypted)>;
  void SetEncryptText(TEncryptText encrypt) { FEncryptText = std::move(encrypt); }

 private:
  // What the settings step hands to the reconnection: the AoCode value, and the section
  // and key of each essential value whose check failed.
  struct TRunSettings {
    std::u16string AoCode;
    std::vector<std::pair<std::u16string, std::u16string>> Damaged;
  };
  // The settings step of Execute: judges the program folder (false, with its entry, when
  // it is refused), clears the old application log, reads every settings value in the
  // run's order under the exclusive-use check and sets the one-time password keys.
  // Raises what the settings file raises (held, a value that is no integer).
  bool RunSettingsStep(bool LK_IsZora, TRunSettings& settings);
  void ReadRunSettings(bool LK_IsZora, TRunSettings& settings);
  // The repair-and-hang-up step of Execute, once the VPN is up: repairs and checks the
  // route, hangs the VPN up whatever the repair did, and sets Outcome. True when the
  // repair was carried out; a repair that raised raises again after the hang-up.
  bool RunRepairAndHangUpStep(bool LK_IsZora);

  TMonitoringView& FView;
  std::u16string FProgramFolder;
  TClock& FClock;
  TEncryptText FEncryptText;
  // Set while GetEncodeStr writes the entry about its own exception.
  bool FInEncodeHandler = false;
  bool FEncodeHandlerRaised = false;
};

}  // namespace zrkq
