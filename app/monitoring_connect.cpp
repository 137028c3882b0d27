// The VPN reconnection of a run: drop the entry's old connection, log in to the cloud
// service with a one-time password, fetch the VPN account, log out, dial.
//
// Secrets on the way: the one-time password, its key and the VPN account's password.
// None of them is ever part of a log text (the entries carry fixed texts, result codes
// and the service's own messages); their buffers are overwritten when the operation
// that holds them ends.
#include <exception>
#include <string>

#include "app/monitoring_main.h"
#include "common/time_key.h"
#include "crypto/hash_text.h"
#include "platform/file.h"
#include "platform/number_text.h"
#include "platform/secure_zero.h"
#include "platform/text.h"
#include "vpn/ras_connection.h"
#include "webservice/setting_xml_document.h"

namespace zrkq {
namespace {

constexpr char16_t kTextXml[] = u"【TFMZRKQMonitoringMain.ConnectVPN】XMLファイル存在チェックエラー";
constexpr char16_t kTextState[] = u"【TFMZRKQMonitoringMain.ConnectVPN】VPN接続状態確認エラー  ReturnCode = ";
constexpr char16_t kTextHangUp[] = u"【TFMZRKQMonitoringMain.ConnectVPN】VPN切断エラー  ReturnCode = ";
constexpr char16_t kTextOneTime[] =
    u"【TFMZRKQMonitoringMain.ConnectVPN】ワンタイムパスワード取得エラー  ReturnCode = ";
constexpr char16_t kTextLogin[] = u"【TFMZRKQMonitoringMain.ConnectVPN】認証チケット発行エラー  ReturnCode = ";
constexpr char16_t kTextInfo[] = u"【TFMZRKQMonitoringMain.ConnectVPN】VPN接続情報取得エラー  ReturnCode = ";
constexpr char16_t kTextLogout[] = u"【TFMZRKQMonitoringMain.ConnectVPN】VPN接続情報破棄エラー  ReturnCode = ";
constexpr char16_t kTextDial[] = u"【TFMZRKQMonitoringMain.ConnectVPN】VPN接続エラー  ReturnCode = ";
constexpr char16_t kTextAbort[] = u"【TFMZRKQMonitoringMain.ConnectVPN】異常終了 E.Message=";
constexpr char16_t kHashOperation[] = u"TFMZRKQMonitoringMain.GetHashMD5Str";
constexpr char16_t kIsConnectedOperation[] = u"TFMZRKQMonitoringMain.IsConnected";

// Overwrites a text's characters when the scope ends, on every path out of it.
class TWipeOnExit {
 public:
  explicit TWipeOnExit(std::u16string& text) : FText(text) {}
  ~TWipeOnExit() { SecureZero(FText); }
  TWipeOnExit(const TWipeOnExit&) = delete;
  TWipeOnExit& operator=(const TWipeOnExit&) = delete;

 private:
  std::u16string& FText;
};

}  // namespace

bool TFMZRKQMonitoringMain::ClientSettingsExists() const {
  return FileExists(ProgramFolder() + kPathDelim + TSettingXMLDocument::kFileName);
}

bool TFMZRKQMonitoringMain::GetHashMD5Str(const std::u16string& AText, std::u16string& AHash) {
  AHash.clear();
  try {
    AHash = HashTextOf(AText);
    return true;
  } catch (const std::exception& e) {
    AHash.clear();
    WriteExceptionEntry(kHashOperation, ExceptionMessage(e));
  } catch (...) {
    AHash.clear();
    WriteExceptionEntry(kHashOperation, u"unknown exception");
  }
  return false;
}

int TFMZRKQMonitoringMain::GetOneTimePassword(const std::u16string& APayload, const std::u16string& AKey1,
                                              const std::u16string& AKey2, std::u16string& APassword) {
  APassword.clear();
  std::u16string hash;
  if (!GetHashMD5Str(APayload, hash)) return 1;
  // One reading of the clock: the key's parts must all come from the same minute, or a
  // call at 23:59:59.999 would mix the old day with the new hour.
  const TLocalTime now = Clock().Now();
  std::u16string key = BuildTimeKey(now, AKey1, AKey2);
  TWipeOnExit wipeKey(key);
  std::u16string encoded;
  if (!GetEncodeStr(hash + APayload, key, encoded)) return 1;
  APassword = std::move(encoded);
  return 0;
}

int TFMZRKQMonitoringMain::IsConnected(const std::u16string& AEntryName) {
  int result = kVpnRasUnavailable;
  try {
    // FindActiveConnection raises ERasUnavailable (kRasApiFailedMessage) for a 9999 of the
    // enumeration and gives its other RAS errors as they are.
    result = FindActiveConnection(Ras(), AEntryName);
  } catch (const std::exception& e) {
    WriteExceptionEntry(kIsConnectedOperation, ExceptionMessage(e));
  } catch (...) {
    WriteExceptionEntry(kIsConnectedOperation, u"unknown exception");
  }
  return result;
}

bool TFMZRKQMonitoringMain::ConnectVPN(const std::u16string& AAoCode) {
  bool result = false;
  std::u16string url;
  std::u16string oneTimePassword;
  std::u16string userName;
  TSecretText password;  // from the service's answer on, only in wiping buffers
  std::u16string server;
  std::u16string message;
  TWipeOnExit wipeOneTimePassword(oneTimePassword);

  // The entry of a service call that did not succeed: 2 and 3 carry the service's
  // message, 3 is an information and not an error.
  const auto logServiceFailure = [this, &message](const char16_t* text, int code) {
    if (code == 2) {
      WriteErrorEntry(text + Decimal(code) + u", Message = " + message);
    } else if (code == 3) {
      WriteInfoEntry(text + Decimal(code) + u", Message = " + message);
    } else {
      WriteErrorEntry(text + Decimal(code));
    }
  };
  const auto logOut = [&] {
    const int loggedOut = CallAuthLogoutOnWebService(url, message);
    if (loggedOut != 0) logServiceFailure(kTextLogout, loggedOut);
  };

  // Outcome names the step under way, so that a failure (or an exception, caught
  // below) leaves it naming the step that failed.
  try {
    Outcome = TRunOutcome::ClientSettingsMissing;
    if (!ClientSettingsExists()) {
      WriteErrorEntry(kTextXml);
      return false;
    }
    GetWebServiceURL(url);

    Outcome = TRunOutcome::ConnectionStateUnusable;
    const int state = IsConnected(FNM_ENTRY_VPN);
    if (state == 0) {
      Outcome = TRunOutcome::HangUpFailed;
      const int hungUp = DisconnectVPN(Ras(), Clock(), FNM_ENTRY_VPN);
      if (hungUp != 0 && hungUp != kVpnNoConnection) {
        WriteErrorEntry(kTextHangUp + Decimal(hungUp));
        return false;
      }
    } else if (state != kVpnNoConnection) {
      WriteErrorEntry(kTextState + Decimal(state));
      return false;
    }

    Outcome = TRunOutcome::OneTimePasswordFailed;
    const int made =
        GetOneTimePassword(AAoCode + u"VPN" + FCD_PRODUCT_SYS, FONETIME_KEY1, FONETIME_KEY2, oneTimePassword);
    if (made != 0) {
      WriteErrorEntry(kTextOneTime + Decimal(made));
      return false;
    }

    Outcome = TRunOutcome::LoginRefused;
    const int loggedIn = CallAuthLoginOnWebService(oneTimePassword, url, message);
    if (loggedIn != 0) {
      logServiceFailure(kTextLogin, loggedIn);
      return false;
    }

    // Logged in: the logout follows whatever the VPN information call does, also when it
    // raises, so that the service's ticket is never left open.
    Outcome = TRunOutcome::VpnInfoFailed;
    int info = 1;
    try {
      info = CallVPNInfoOnWebService(url, userName, password, server, message);
    } catch (...) {
      logOut();
      throw;
    }
    if (info != 0) {
      logServiceFailure(kTextInfo, info);
      logOut();
      return false;
    }
    // A failed logout is logged, but the account is fresh: the dial goes ahead.
    logOut();

    Outcome = TRunOutcome::DialFailed;
    // The dial takes the password as a std::u16string: one copy made at its final size
    // (no block left behind as it grows) and wiped when the dial returns or raises.
    std::u16string dialPassword(password.View());
    TWipeOnExit wipeDialPassword(dialPassword);
    const int dialled = DialVPN(FNM_ENTRY_VPN, userName, dialPassword, server, IsZora, DialContext);
    if (dialled == 0) {
      result = true;
    } else {
      WriteErrorEntry(kTextDial + Decimal(dialled));
    }
  } catch (const std::exception& e) {
    // Written as an error entry of the sequence (not an exception entry): a missing
    // phonebook or an unusable RAS is one more way for the reconnection to fail.
    WriteErrorEntry(kTextAbort + ExceptionMessage(e));
  } catch (...) {
    WriteErrorEntry(kTextAbort + std::u16string(u"unknown exception"));
  }
  return result;
}

}  // namespace zrkq
