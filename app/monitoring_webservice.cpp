// The web service calls of the progress form and the service address they are given.
//
// The service answers every operation with a JSON object in its string result (the
// result envelope). Only the JSON literals true and false count as such: the service's
// own stack writes them as literals, and a string "false" from anything else must not
// stop a run that the service did not stop.
//
// The result of the VPN information carries the account's password: the result text,
// its UTF-8 form, the parsed object and the texts taken from it are all wiping buffers
// (TSecretText, TSecretBytes, TSecretJson), and no message built here quotes the result.
#include <exception>
#include <string>
#include <utility>

#include "app/monitoring_main.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/secure_zero.h"
#include "platform/text.h"
#include "webservice/local_addresses.h"
#include "webservice/secret_json.h"
#include "webservice/service_contract.h"
#include "webservice/setting_xml_document.h"

namespace zrkq {
namespace {

using json = TSecretJson;

constexpr char16_t kLoginOperation[] = u"TFMZRKQMonitoringMain.CallAuthLoginOnWebService";
constexpr char16_t kLogoutOperation[] = u"TFMZRKQMonitoringMain.CallAuthLogoutOnWebService";
constexpr char16_t kVpnInfoOperation[] = u"TFMZRKQMonitoringMain.CallVPNInfoOnWebService";
constexpr char16_t kWebServiceURLOperation[] = u"TFMZRKQMonitoringMain.GetWebServiceURL";

// The service's page in the folder that the settings document names.
constexpr char16_t kServicePage[] = u"ZoraQvConnectWebService.asmx";

// The envelope is a flat object; nesting beyond this is refused while parsing, before
// anything deep is built, so that a hostile answer cannot exhaust the stack of the code
// that later walks or prints the value.
constexpr int kMaxJsonDepth = 64;

// Parses the operation's result as a JSON object. The parser's own message is not
// passed on: it quotes the text near the error, and the text of a VPN information
// result carries the account's password.
json ParseResultObject(std::u16string_view result) {
  TSecretBytes text;
  text.reserve(result.size() * 3);  // the UTF-8 form at once: no block left behind as it grows
  AppendUtf16AsUtf8(text, result);
  json value;
  try {
    value = ParseSecretJson(text.View(), [](int depth, json::parse_event_t event, json&) {
      if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
          depth >= kMaxJsonDepth)
        throw Exception(u"the result is nested deeper than " + AsciiToUtf16(std::to_string(kMaxJsonDepth)) +
                        u" levels");
      return true;
    });
  } catch (const json::parse_error& e) {
    throw Exception(u"the result is not valid JSON (parse error " + AsciiToUtf16(std::to_string(e.id)) + u" at byte " +
                    AsciiToUtf16(std::to_string(e.byte)) + u")");
  } catch (const json::exception& e) {
    // The parser's other refusals quote the text as well: a number beyond the range of
    // a double (1e400) is out_of_range 406 with the number in its message.
    throw Exception(u"the result is not valid JSON (error " + AsciiToUtf16(std::to_string(e.id)) + u")");
  }
  if (!value.is_object()) throw Exception(u"the result is not a JSON object");
  return value;
}

bool IsLiteral(const json& object, const char* name, bool literal) {
  const auto it = object.find(name);
  return it != object.end() && it->is_boolean() && it->get<bool>() == literal;
}

// A member's value as text: a string's content; any other value in its compact JSON
// form (42, true, null, {"a":1}), which is what a reader of the log can make sense of.
template <class Out>
void MemberText(const json& value, Out& out) {
  out.clear();
  if (value.is_string()) {
    AppendUtf8AsUtf16(out, value.get_ref<const json::string_t&>().View());
  } else {
    const TSecretBytes compact = value.dump(-1, ' ', false, json::error_handler_t::replace);
    AppendUtf8AsUtf16(out, compact.View());
  }
}

// "IsSuccess" is false: the service's message, 2 for an error, 3 for an information.
int ReadServiceMessage(const json& object, std::u16string& message) {
  const bool error = IsLiteral(object, "IsError", true);
  const char* name = error ? "ErrorMessage" : "InfoMessage";
  const auto it = object.find(name);
  if (it == object.end()) throw Exception(u"the result has no member \"" + AsciiToUtf16(name) + u"\"");
  MemberText(*it, message);
  return error ? 2 : 3;
}

// Login and logout read the same envelope: 0, 2, 3 or (no "IsSuccess") 1.
int ReadStatusEnvelope(std::u16string_view result, std::u16string& message) {
  const json object = ParseResultObject(result);
  if (!object.contains("IsSuccess")) return 1;
  if (IsLiteral(object, "IsSuccess", false)) return ReadServiceMessage(object, message);
  return 0;
}

// The exception entry of an operation for the exception being handled. Called only
// from a catch block; writing it never raises.
void LogCurrentException(TFMZRKQMonitoringMain& form, const char16_t* operation) noexcept {
  try {
    try {
      throw;
    } catch (const std::exception& e) {
      form.WriteExceptionEntry(operation, TFMZRKQMonitoringMain::ExceptionMessage(e));
    } catch (...) {
      form.WriteExceptionEntry(operation, u"unknown exception");
    }
  } catch (...) {
  }
}

}  // namespace

void TFMZRKQMonitoringMain::GetWebServiceURL(std::u16string& AResult) {
  try {
    TSettingXMLDocument document;
    document.LoadFromFile(ProgramFolder() + kPathDelim + TSettingXMLDocument::kFileName);
    // The base address ends in "/" when it is right; nothing is inserted, so that a
    // wrong value shows up as a failed call rather than being repaired here.
    std::u16string url = document.GetWebSettingValue(u"URL") + kServicePage;
    AResult = std::move(url);
  } catch (...) {
    LogCurrentException(*this, kWebServiceURLOperation);
  }
}

std::shared_ptr<THttpSoapProxy> TFMZRKQMonitoringMain::ServiceProxy(const std::u16string& url) const {
  return HttpTransport ? CreateServiceProxy(url, HttpTransport) : CreateServiceProxy(url);
}

int TFMZRKQMonitoringMain::CallAuthLoginOnWebService(std::u16string_view onetimePassword, const std::u16string& url,
                                                     std::u16string& message) {
  try {
    const TSecretText result = ServiceProxy(url)->Login(onetimePassword);
    return ReadStatusEnvelope(result, message);
  } catch (...) {
    LogCurrentException(*this, kLoginOperation);
    return 1;
  }
}

int TFMZRKQMonitoringMain::CallAuthLogoutOnWebService(const std::u16string& url, std::u16string& message) {
  try {
    const TSecretText result = ServiceProxy(url)->Logout();
    return ReadStatusEnvelope(result, message);
  } catch (...) {
    LogCurrentException(*this, kLogoutOperation);
    return 1;
  }
}

int TFMZRKQMonitoringMain::CallVPNInfoOnWebService(const std::u16string& url, std::u16string& userName,
                                                   TSecretText& password, std::u16string& vpnServer,
                                                   std::u16string& message) {
  userName.clear();
  password.clear();
  vpnServer.clear();
  message.clear();
  try {
    const std::u16string addresses = JoinAddressList(LocalIPv4Addresses());
    const TSecretText result = ServiceProxy(url)->GetVpnConnectionInfo(addresses);
    const json object = ParseResultObject(result);
    if (!object.contains("IsSuccess")) return 1;
    if (IsLiteral(object, "IsSuccess", false)) return ReadServiceMessage(object, message);
    // In this order, each output set as soon as it is read: a caller that gets 1 sees
    // how far the payload went.
    auto it = object.find("UserName");
    if (it == object.end()) return 1;
    MemberText(*it, userName);
    it = object.find("Password");
    if (it == object.end()) return 1;
    MemberText(*it, password);
    it = object.find("VpnServerFqdn");
    if (it == object.end()) return 1;
    MemberText(*it, vpnServer);
    return 0;
  } catch (...) {
    LogCurrentException(*this, kVpnInfoOperation);
    return 1;
  }
}

}  // namespace zrkq
