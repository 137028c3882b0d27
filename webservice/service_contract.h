// The contract of the cloud web service ZoraQvConnectWebService: the invokable interface,
// its registration values, and the HTTP SOAP proxy that CreateServiceProxy hands out.
//
// Every operation is one blocking SOAP 1.1 exchange (document/literal, wrapped). The
// contract layer catches nothing: a SOAP fault raises ERemotableException (message: the
// fault string); an HTTP error status without a SOAP fault, or a transport failure,
// raises ESOAPHTTPException (message: the transport's description); a response that is
// not a SOAP 1.1 envelope of the operation raises Exception. The callers (the service
// calls of the progress form) catch them all.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/secure_zero.h"
#include "webservice/http_transport.h"
#include "webservice/soap_envelope.h"

namespace zrkq {

// The results are wiping strings: the result of GetVpnConnectionInfo carries the VPN
// account's password, and Login's parameter is the one-time password; neither leaves a
// copy in a released buffer on the way (request envelope, response body, parser buffer).
class ZoraQvConnectWebServiceSoap {
 public:
  virtual ~ZoraQvConnectWebServiceSoap() = default;
  virtual TSecretText Login(std::u16string_view onetimePassword) = 0;
  virtual TSecretText Logout() = 0;
  virtual TSecretText GetVpnConnectionInfo(std::u16string_view ipAddressList) = 0;
  virtual TSecretText GetDatabaseConnectionInfo() = 0;
  virtual TSecretText GetSkpDatabaseConnectionInfo(std::u16string_view term) = 0;
};

// One operation as registered: external name, parameter name (empty when the operation
// takes none) and the name of the return element.
struct TSoapOperationInfo {
  std::u16string_view Name;
  std::u16string_view Parameter;
  std::u16string_view ReturnName;
  // The wrapper element of the response: the operation's name followed by "Response".
  std::u16string ResponseName() const { return std::u16string(Name) + u"Response"; }
};

enum class TSoapOperation {
  Login,
  Logout,
  GetVpnConnectionInfo,
  GetDatabaseConnectionInfo,
  GetSkpDatabaseConnectionInfo
};

// The registration of the interface with the SOAP layer: fixed for the life of the
// program (built once, on first use, from the deployment values).
struct TServiceRegistration {
  std::u16string_view InterfaceName;  // "ZoraQvConnectWebServiceSoap"
  std::u16string_view InterfaceGuid;  // "{CCF1EF24-091E-E0E4-97E6-C3160FEF68C9}"
  std::u16string_view TargetNamespace;
  std::u16string_view Encoding;       // of the service description: "utf-8"
  std::u16string DefaultSoapAction;   // the namespace followed by "%operationName%"
  bool DocumentLiteral = true;        // document style, literal parts
  bool ReturnElementOptional = true;  // a missing return element yields ""
  std::array<TSoapOperationInfo, 5> Operations;

  const TSoapOperationInfo& Operation(TSoapOperation op) const { return Operations[static_cast<size_t>(op)]; }
  // The action of an operation: DefaultSoapAction with the placeholder replaced by the
  // operation's name (the namespace directly followed by the name). Unquoted.
  std::u16string SoapAction(const TSoapOperationInfo& op) const;
};

const TServiceRegistration& ServiceRegistration();

// The largest response body the proxy reads. The service's answers are short JSON texts;
// anything larger is refused without reading it, so a broken or hostile server cannot
// make the tool hold more than this in memory.
inline constexpr size_t kMaxSoapResponseBytes = size_t{1024} * 1024;

// The HTTP SOAP proxy for one endpoint address. Each call posts to exactly URL(); no
// service description is fetched. Not thread-safe (one proxy per call, as used).
class THttpSoapProxy final : public ZoraQvConnectWebServiceSoap {
 public:
  explicit THttpSoapProxy(std::u16string url, std::shared_ptr<IHttpTransport> transport = ProcessHttpTransport());

  const std::u16string& URL() const { return FURL; }
  // The HTTP status and the Date header of the last call's response (also of a call that
  // raised a SOAP fault or an HTTP error); 0 and empty when no response arrived.
  uint32_t LastHttpStatus() const { return FLastHttpStatus; }
  const std::u16string& LastServerDate() const { return FLastServerDate; }

  TSecretText Login(std::u16string_view onetimePassword) override;
  TSecretText Logout() override;
  TSecretText GetVpnConnectionInfo(std::u16string_view ipAddressList) override;
  TSecretText GetDatabaseConnectionInfo() override;
  TSecretText GetSkpDatabaseConnectionInfo(std::u16string_view term) override;

 private:
  TSecretText Invoke(TSoapOperation op, std::u16string_view value);

  std::u16string FURL;
  std::shared_ptr<IHttpTransport> FTransport;
  uint32_t FLastHttpStatus = 0;
  std::u16string FLastServerDate;
};

// The proxy for the endpoint Addr; an empty Addr means the default service address of
// the build. The proxy is freed with the last reference to it.
std::shared_ptr<THttpSoapProxy> CreateServiceProxy(const std::u16string& Addr);
// The same over a transport of the caller's (tests: short time-outs).
std::shared_ptr<THttpSoapProxy> CreateServiceProxy(const std::u16string& Addr,
                                                   std::shared_ptr<IHttpTransport> transport);

}  // namespace zrkq
