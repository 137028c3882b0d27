/*
 * Builds the fixed registration of the service contract and implements the HTTP SOAP proxy on top
 * of it. Each public proxy method passes its operation slot and argument to Invoke. Invoke looks
 * the operation up in the registration, builds the request envelope and posts it through the
 * transport with the SOAPAction header. It then records the status and Date and turns the parsed
 * answer into a result or an exception. The registration is built on the first call to
 * ServiceRegistration and shared by every call after that.
 */
#include "webservice/service_contract.h"

#include <optional>

#include "platform/text.h"
#include "zrkq_config.h"

namespace zrkq {
namespace {

// SoapAction replaces this marker in DefaultSoapAction with the operation's name.
constexpr std::u16string_view kOperationPlaceholder = u"%operationName%";

TServiceRegistration MakeRegistration() {
  TServiceRegistration r;
  r.InterfaceName = u"ZoraQvConnectWebServiceSoap";
  r.InterfaceGuid = u"{CCF1EF24-091E-E0E4-97E6-C3160FEF68C9}";
  r.TargetNamespace = config::kServiceNamespace;
  r.Encoding = u"utf-8";
  // For a namespace N, this gives "N%operationName%", so the action of Login becomes "NLogin".
  r.DefaultSoapAction = std::u16string(config::kServiceNamespace) + std::u16string(kOperationPlaceholder);
  r.DocumentLiteral = true;
  r.ReturnElementOptional = true;
  // In the order of the interface's slots (TSoapOperation).
  r.Operations = {{
      {u"Login", u"onetimePassword", u"LoginResult"},
      {u"Logout", u"", u"LogoutResult"},
      {u"GetVpnConnectionInfo", u"ipAddressList", u"GetVpnConnectionInfoResult"},
      {u"GetDatabaseConnectionInfo", u"", u"GetDatabaseConnectionInfoResult"},
      {u"GetSkpDatabaseConnectionInfo", u"term", u"GetSkpDatabaseConnectionInfoResult"},
  }};
  return r;
}

// For example, status 503 with the text "Service Unavailable" gives "HTTP status 503 Service
// Unavailable"; with an empty text it gives just "HTTP status 503".
std::u16string StatusMessage(const THttpResponse& r) {
  std::u16string m = u"HTTP status " + AsciiToUtf16(std::to_string(r.StatusCode));
  if (!r.StatusText.empty()) m += u" " + r.StatusText;
  return m;
}

}  // namespace

std::u16string TServiceRegistration::SoapAction(const TSoapOperationInfo& op) const {
  std::u16string action = DefaultSoapAction;
  const size_t at = action.find(kOperationPlaceholder);
  // Only the first occurrence is replaced; without a placeholder, the default action is returned
  // unchanged for every operation.
  if (at != std::u16string::npos) action.replace(at, kOperationPlaceholder.size(), op.Name);
  return action;
}

const TServiceRegistration& ServiceRegistration() {
  // The function-local static is built on the first call; every later call returns the same
  // object.
  static const TServiceRegistration registration = MakeRegistration();
  return registration;
}

THttpSoapProxy::THttpSoapProxy(std::u16string url, std::shared_ptr<IHttpTransport> transport)
    : FURL(std::move(url)), FTransport(std::move(transport)) {}

TSecretText THttpSoapProxy::Invoke(TSoapOperation which, std::u16string_view value) {
  const TServiceRegistration& reg = ServiceRegistration();
  const TSoapOperationInfo& op = reg.Operation(which);
  const TSecretBytes envelope = BuildRequestEnvelope(reg.TargetNamespace, op.Name, op.Parameter, value);
  // The header carries the action in double quotes, as SOAP 1.1 writes it.
  std::u16string action = u"\"";
  action += reg.SoapAction(op);
  action += u'"';
  const std::vector<THttpHeader> headers = {
      {u"Content-Type", u"text/xml; charset=utf-8"},
      {u"SOAPAction", action},
  };

  // These are reset before Post, so a transport failure that throws leaves 0 and an empty date
  // rather than the previous call's values.
  FLastHttpStatus = 0;
  FLastServerDate.clear();
  THttpResponse response = FTransport->Post(FURL, headers, envelope, kMaxSoapResponseBytes);
  FLastHttpStatus = response.StatusCode;
  FLastServerDate = response.Date;

  // The body is parsed in place (and so changed): each path below reads it once.
  if (response.StatusCode < 200 || response.StatusCode > 299) {
    // SOAP 1.1 sends faults with status 500; any other error answer that is not a fault
    // envelope is reported with the status the transport received.
    std::optional<TSoapResponse> fault;
    // A parse failure of an error body is swallowed, so the HTTP status exception below is raised
    // instead.
    try {
      fault = ParseResponseEnvelope(response.Body, reg.TargetNamespace, op.ResponseName(), op.ReturnName);
    } catch (const Exception&) {
    }
    // A fault envelope takes precedence over the HTTP status, whatever the error code.
    if (fault && fault->IsFault) throw ERemotableException(fault->FaultString, fault->FaultCode, fault->FaultActor);
    throw ESOAPHTTPException(StatusMessage(response), response.StatusCode, 0);
  }
  // For a 2xx answer, parse errors propagate as Exception, and a fault inside a 2xx answer still
  // raises ERemotableException.
  TSoapResponse r = ParseResponseEnvelope(response.Body, reg.TargetNamespace, op.ResponseName(), op.ReturnName);
  if (r.IsFault) throw ERemotableException(r.FaultString, r.FaultCode, r.FaultActor);
  return std::move(r.Result);
}

TSecretText THttpSoapProxy::Login(std::u16string_view onetimePassword) {
  return Invoke(TSoapOperation::Login, onetimePassword);
}

// The empty value is never written, because this operation's registered parameter name is empty
// and the envelope then holds no parameter element.
TSecretText THttpSoapProxy::Logout() { return Invoke(TSoapOperation::Logout, {}); }

TSecretText THttpSoapProxy::GetVpnConnectionInfo(std::u16string_view ipAddressList) {
  return Invoke(TSoapOperation::GetVpnConnectionInfo, ipAddressList);
}

TSecretText THttpSoapProxy::GetDatabaseConnectionInfo() {
  return Invoke(TSoapOperation::GetDatabaseConnectionInfo, {});
}

TSecretText THttpSoapProxy::GetSkpDatabaseConnectionInfo(std::u16string_view term) {
  return Invoke(TSoapOperation::GetSkpDatabaseConnectionInfo, term);
}

std::shared_ptr<THttpSoapProxy> CreateServiceProxy(const std::u16string& Addr) {
  return CreateServiceProxy(Addr, ProcessHttpTransport());
}

std::shared_ptr<THttpSoapProxy> CreateServiceProxy(const std::u16string& Addr,
                                                   std::shared_ptr<IHttpTransport> transport) {
  // An empty Addr falls back to the build's default service address.
  return std::make_shared<THttpSoapProxy>(Addr.empty() ? std::u16string(config::kDefaultServiceAddress) : Addr,
                                          std::move(transport));
}

}  // namespace zrkq
