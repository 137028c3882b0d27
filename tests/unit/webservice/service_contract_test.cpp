// The service contract over the real transport of the build (libcurl on the host,
// WinHTTP under wine64) against the cloud service stand-in, an independent SOAP server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/text.h"
#include "unit/test_process.h"
#include "unit/test_util.h"
#include "unit/webservice/cloud_stand_in.h"
#include "unit/webservice/silent_listener.h"
#include "webservice/service_contract.h"
#include "zrkq_config.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/handle_win32.h"
#endif

namespace zrkq {
namespace {

std::string U8(std::u16string_view s) { return Utf16ToUtf8(s); }
const std::string kNs = U8(config::kServiceNamespace);

TEST(ServiceRegistration, HoldsTheContractsNamesAndActions) {
  const TServiceRegistration& r = ServiceRegistration();
  EXPECT_EQ(r.InterfaceName, u"ZoraQvConnectWebServiceSoap");
  EXPECT_EQ(r.InterfaceGuid, u"{CCF1EF24-091E-E0E4-97E6-C3160FEF68C9}");
  EXPECT_EQ(r.TargetNamespace, config::kServiceNamespace);
  EXPECT_EQ(r.TargetNamespace.back(), u'/');
  EXPECT_EQ(r.Encoding, u"utf-8");
  EXPECT_EQ(r.DefaultSoapAction, std::u16string(config::kServiceNamespace) + u"%operationName%");
  EXPECT_TRUE(r.DocumentLiteral);
  EXPECT_TRUE(r.ReturnElementOptional);
  const struct {
    TSoapOperation Op;
    std::u16string_view Name, Parameter, ReturnName;
  } slots[] = {
      {TSoapOperation::Login, u"Login", u"onetimePassword", u"LoginResult"},
      {TSoapOperation::Logout, u"Logout", u"", u"LogoutResult"},
      {TSoapOperation::GetVpnConnectionInfo, u"GetVpnConnectionInfo", u"ipAddressList", u"GetVpnConnectionInfoResult"},
      {TSoapOperation::GetDatabaseConnectionInfo, u"GetDatabaseConnectionInfo", u"",
       u"GetDatabaseConnectionInfoResult"},
      {TSoapOperation::GetSkpDatabaseConnectionInfo, u"GetSkpDatabaseConnectionInfo", u"term",
       u"GetSkpDatabaseConnectionInfoResult"},
  };
  for (const auto& s : slots) {
    const TSoapOperationInfo& op = r.Operation(s.Op);
    EXPECT_EQ(op.Name, s.Name);
    EXPECT_EQ(op.Parameter, s.Parameter);
    EXPECT_EQ(op.ReturnName, s.ReturnName);
    EXPECT_EQ(r.SoapAction(op), std::u16string(config::kServiceNamespace) + std::u16string(s.Name));
  }
}

TEST(ServiceRegistration, EmptyAddressMeansTheDefaultServiceAddress) {
  EXPECT_EQ(CreateServiceProxy(u"")->URL(), config::kDefaultServiceAddress);
  EXPECT_EQ(CreateServiceProxy(u"http://127.0.0.1:1/x.asmx")->URL(), u"http://127.0.0.1:1/x.asmx");
  // A proxy that has made no call reports no response.
  EXPECT_EQ(CreateServiceProxy(u"")->LastHttpStatus(), 0u);
}

class CloudService : public ::testing::Test {
 protected:
  void SetUp() override {
    ZRKQ_REQUIRE_CLOUD_STAND_IN();
    FCloud.emplace();
    // A stand-in started with another namespace would reject every call.
    ASSERT_EQ(FCloud->Namespace(), kNs) << "the stand-in serves another service namespace";
  }
  test::TCloudStandIn& Cloud() { return *FCloud; }
  std::shared_ptr<THttpSoapProxy> Proxy() { return CreateServiceProxy(Cloud().Endpoint()); }

  std::optional<test::TCloudStandIn> FCloud;
};

TEST_F(CloudService, EveryOperationPostsItsEnvelopeWithTheExactHeaders) {
  Cloud().Script(R"({"Login": {"result": "r-login"}, "Logout": {"result": "r-logout"},
                    "GetVpnConnectionInfo": {"result": "r-vpn"}, "GetDatabaseConnectionInfo": {"result": "r-db"},
                    "GetSkpDatabaseConnectionInfo": {"result": "r-skp"}})");
  const struct {
    const char* Op;
    const char* Parameter;
    std::function<TSecretText(THttpSoapProxy&)> Call;
    std::u16string Expected;
  } cases[] = {
      {"Login", "onetimePassword", [](THttpSoapProxy& p) { return p.Login(u"0123abcd"); }, u"r-login"},
      {"Logout", nullptr, [](THttpSoapProxy& p) { return p.Logout(); }, u"r-logout"},
      {"GetVpnConnectionInfo", "ipAddressList",
       [](THttpSoapProxy& p) { return p.GetVpnConnectionInfo(u"192.168.1.2;10.0.0.3"); }, u"r-vpn"},
      {"GetDatabaseConnectionInfo", nullptr, [](THttpSoapProxy& p) { return p.GetDatabaseConnectionInfo(); }, u"r-db"},
      {"GetSkpDatabaseConnectionInfo", "term",
       [](THttpSoapProxy& p) { return p.GetSkpDatabaseConnectionInfo(u"2024"); }, u"r-skp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Op);
    auto proxy = Proxy();
    EXPECT_EQ(c.Call(*proxy).View(), c.Expected);
    EXPECT_EQ(proxy->LastHttpStatus(), 200u);
    const test::TRecordedRequest r = Cloud().Request(-1);
    EXPECT_EQ(r.RequestLine, "POST /s/" + Cloud().Session() + "/ZoraQvConnectWebService.asmx HTTP/1.1");
    EXPECT_EQ(r.Header("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(r.HeaderCount("SOAPAction"), 1u);
    EXPECT_EQ(r.Header("SOAPAction"), "\"" + kNs + c.Op + "\"");
    const std::string op = c.Op;
    const std::string element = std::string("<").append(op).append(" xmlns=\"").append(kNs).append("\">");
    EXPECT_NE(r.Body.find(element), std::string::npos) << r.Body;
    if (c.Parameter) {
      EXPECT_NE(r.Body.find(std::string("<").append(c.Parameter).append(">")), std::string::npos) << r.Body;
    } else {
      EXPECT_NE(r.Body.find(std::string(element).append("</").append(op).append(">")), std::string::npos) << r.Body;
    }
    EXPECT_EQ(r.Body.find("Header"), std::string::npos) << "no SOAP header is sent";
  }
}

TEST_F(CloudService, ParameterTextArrivesUnchangedThroughTheServersParser) {
  Cloud().Script(R"({"*": {"echo": true}})");
  for (const std::u16string value :
       {u"a<b&c>d\"e'f", u"ワンタイム・パスワード", u"", u"  two  spaces  ", u"]]>&amp;", u"\U0001F600 \u00e9"}) {
    SCOPED_TRACE(U8(value));
    EXPECT_EQ(Proxy()->Login(value).View(), value);
    EXPECT_EQ(Proxy()->GetVpnConnectionInfo(value).View(), value);
  }
  const test::TRecordedRequest r = Cloud().Request(0);
  EXPECT_NE(r.Body.find("<onetimePassword>a&lt;b&amp;c&gt;d&quot;e&apos;f</onetimePassword>"), std::string::npos)
      << r.Body;
}

TEST_F(CloudService, CookieSetAtLoginIsSentByLaterCallsFromNewProxies) {
  Cloud().Script(R"({"Login": {"setCookie": "ZRKQSESSION=c00k1e-)" + Cloud().Session() + "; Path=/s/" +
                 Cloud().Session() + R"(/; HttpOnly"}})");
  const std::string cookie = "ZRKQSESSION=c00k1e-" + Cloud().Session();
  EXPECT_EQ(Proxy()->Login(u"otp"), u"{\"IsSuccess\":true}");
  EXPECT_EQ(Proxy()->GetVpnConnectionInfo(u"10.0.0.3"), u"{\"IsSuccess\":true}");
  EXPECT_EQ(Proxy()->Logout(), u"{\"IsSuccess\":true}");
  ASSERT_EQ(Cloud().RequestCount(), 3u);
  EXPECT_FALSE(Cloud().Request(0).Header("Cookie"));
  EXPECT_EQ(Cloud().Request(1).Header("Cookie"), cookie);
  EXPECT_EQ(Cloud().Request(2).Header("Cookie"), cookie);
}

TEST_F(CloudService, SoapFaultRaisesTheFaultText) {
  Cloud().Script(R"({"Logout": {"fault": "ログインされていません <E42> & 再試行してください"}})");
  auto proxy = Proxy();
  const auto e = test::Catch<ERemotableException>([&] { proxy->Logout(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message(), u"ログインされていません <E42> & 再試行してください");
  EXPECT_EQ(e->FaultCode, u"soap:Server");
  EXPECT_EQ(proxy->LastHttpStatus(), 500u);
}

TEST_F(CloudService, HttpErrorWithoutEnvelopeRaisesTheTransportsDescription) {
  Cloud().Script(R"({"Login": {"http500": "Stand-in Gateway Trouble"}})");
  auto proxy = Proxy();
  const auto e = test::Catch<ESOAPHTTPException>([&] { proxy->Login(u"otp"); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->StatusCode, 500u);
  EXPECT_NE(e->Message().find(u"500"), std::u16string::npos) << e->what();
  EXPECT_NE(e->Message().find(u"Stand-in Gateway Trouble"), std::u16string::npos) << e->what();
  EXPECT_EQ(proxy->LastHttpStatus(), 500u);
}

TEST_F(CloudService, MissingReturnElementGivesTheEmptyString) {
  Cloud().Script(R"({"GetVpnConnectionInfo": {"omitResult": true}})");
  EXPECT_EQ(Proxy()->GetVpnConnectionInfo(u"10.0.0.3"), u"");
}

TEST_F(CloudService, ResponsesThatAreNotSoap11EnvelopesAreErrors) {
  // Nesting that would overflow the parser's stack, behind a start tag whose name holds
  // a quote (the parser reads it as a name, not as the start of a value).
  std::string deep = "<soap:En'velope>";
  for (int i = 0; i < 300000; ++i) deep += "<b>";
  const struct {
    const char* Name;
    std::string Raw;
    std::u16string Message;
    uint32_t HttpStatus;  // of an ESOAPHTTPException; 0: a plain Exception
  } cases[] = {
      {"SOAP 1.2 envelope",
       R"({"status": 200, "body": "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body><LoginResponse xmlns=\")" +
           kNs + R"(\"><LoginResult>x</LoginResult></LoginResponse></s:Body></s:Envelope>"})",
       u"not in the SOAP 1.1 namespace", 0},
      {"not XML", R"({"status": 200, "contentType": "text/plain", "body": "upstream said no"})", u"not well-formed XML",
       0},
      {"HTML page", R"({"status": 200, "contentType": "text/html", "body": "<html><body>maintenance</body></html>"})",
       u"not a SOAP envelope", 0},
      {"SOAP 1.2 fault with status 500",
       R"({"status": 500, "body": "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body><s:Fault/></s:Body></s:Envelope>"})",
       u"500", 500},
      {"deep nesting", R"({"status": 200, "body": )" + test::JsonString(deep) + "}", u"deeper than 64 levels", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Cloud().Script(R"({"Login": {"raw": )" + c.Raw + "}}");
    try {
      Proxy()->Login(u"otp");
      ADD_FAILURE() << "no error";
    } catch (const ESOAPHTTPException& e) {
      EXPECT_NE(e.Message().find(c.Message), std::u16string::npos) << e.what();
      EXPECT_EQ(e.StatusCode, c.HttpStatus);
    } catch (const ERemotableException& e) {
      ADD_FAILURE() << "read as a fault: " << e.what();
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find(c.Message), std::u16string::npos) << e.what();
      EXPECT_EQ(0u, c.HttpStatus) << e.what();
    }
  }
}

TEST_F(CloudService, OversizedResponsesAreRefusedWithoutReadingThem) {
  for (const char* chunked : {"false", "true"}) {
    SCOPED_TRACE(std::string("chunked ") + chunked);
    Cloud().Script(R"({"Login": {"oversize": {"bytes": 10485761, "chunked": )" + std::string(chunked) + "}}}");
    const auto e = test::Catch<ESOAPHTTPException>([&] { Proxy()->Login(u"otp"); });
    ASSERT_TRUE(e);
    EXPECT_NE(e->Message().find(u"larger than 1048576 bytes"), std::u16string::npos) << e->what();
  }
  // Below the bound a large answer is read whole, and the transport is fine afterwards.
  Cloud().Script(R"({"Login": {"oversize": {"bytes": 600000, "chunked": true}}})");
  const TSecretText big = Proxy()->Login(u"otp");
  EXPECT_GT(big.size(), 599000u);
  EXPECT_EQ(big.find_first_not_of(u'x'), std::u16string::npos);
  Cloud().Script(R"({"Login": null})");
  EXPECT_EQ(Proxy()->Login(u"otp"), u"{\"IsSuccess\":true}");
}

TEST_F(CloudService, SlowAnswerIsAwaited) {
  Cloud().Script(R"({"GetVpnConnectionInfo": {"delayMs": 2500, "result": "late but fine"}})");
  EXPECT_EQ(Proxy()->GetVpnConnectionInfo(u"10.0.0.3"), u"late but fine");
}

// A service (or anything on the way) that accepts the connection and never answers:
// the call fails within the transport's time-out like any other transport failure, and
// its message says which limit ran out. The transport is made with short limits; the
// product's come from the same object with its defaults.
TEST(HttpTimeouts, ServiceThatNeverAnswersFailsWithinTheTimeoutAndSaysSo) {
  test::TSilentListener silent;
  auto proxy = CreateServiceProxy(silent.Endpoint(), MakeHttpTransport(THttpTimeouts{1000, 1000, 1000, 1000}));
  const auto start = std::chrono::steady_clock::now();
  const auto e = test::Catch<ESOAPHTTPException>([&] { proxy->Login(u"otp"); });
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(e);
  EXPECT_EQ(e->StatusCode, 0u);
  EXPECT_EQ(proxy->LastHttpStatus(), 0u);
#ifdef _WIN32
  // ERROR_WINHTTP_TIMEOUT; wine's WinHTTP passes the socket's WSAETIMEDOUT on instead.
  EXPECT_TRUE(e->ErrorCode == 12002u || e->ErrorCode == 10060u) << e->what();
  EXPECT_NE(e->Message().find(u"in WinHttpReceiveResponse: The operation timed out"), std::u16string::npos)
      << e->what();
  EXPECT_NE(e->Message().find(u"the receive time-out of 1000 ms ran out"), std::u16string::npos) << e->what();
#else
  EXPECT_EQ(e->ErrorCode, 28u) << e->what();  // CURLE_OPERATION_TIMEDOUT
  EXPECT_NE(e->Message().find(u"Timeout was reached"), std::u16string::npos) << e->what();
  EXPECT_NE(e->Message().find(u"the send and receive time-out of 1000 ms ran out"), std::u16string::npos) << e->what();
#endif
  // Not a speed target: without a time-out the call never returns at all. The bound is
  // far above the limit, for a loaded machine.
  EXPECT_LT(took, std::chrono::seconds(20)) << e->what();
}

TEST_F(CloudService, StatusAndDateOfTheLastCallAreKept) {
  auto proxy = Proxy();
  proxy->Logout();
  EXPECT_EQ(proxy->LastHttpStatus(), 200u);
  // The stand-in's Date header, e.g. "Wed, 16 Dec 2026 22:34:03 GMT".
  EXPECT_EQ(proxy->LastServerDate().size(), 29u) << U8(proxy->LastServerDate());
  EXPECT_EQ(proxy->LastServerDate().substr(26), u"GMT");
}

TEST_F(CloudService, SelfSignedHttpsServerIsRefusedWithTheReason) {
  auto proxy = CreateServiceProxy(Cloud().SecureEndpoint());
  const auto e = test::Catch<ESOAPHTTPException>([&] { proxy->Login(u"otp"); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->StatusCode, 0u);
  EXPECT_NE(e->ErrorCode, 0u);
#ifdef _WIN32
  // WinHTTP reports a refused certificate as a security failure (12175, with the
  // certificate problem from its callback) or, as wine does, as a failed secure channel
  // (12157); the message names the error and WinHTTP's description of it.
  EXPECT_TRUE(e->ErrorCode == 12175 || e->ErrorCode == 12157 || e->ErrorCode == 12045) << e->what();
  EXPECT_NE(e->Message().find(u"WinHTTP error " + AsciiToUtf16(std::to_string(e->ErrorCode))), std::u16string::npos)
      << e->what();
#else
  // libcurl: "SSL peer certificate ... (SSL certificate problem: self-signed certificate)".
  EXPECT_NE(e->Message().find(u"self-signed certificate"), std::u16string::npos) << e->what();
#endif
  EXPECT_EQ(proxy->LastHttpStatus(), 0u);
  EXPECT_EQ(Cloud().RequestCount(), 0u) << "nothing may be posted to an unverified server";
}

TEST_F(CloudService, UnreachableOrUnsupportedAddressesRaiseTheTransportsDescription) {
  for (const std::u16string& url : {test::TCloudStandIn::ClosedEndpoint(), std::u16string(u"file:///etc/passwd"),
                                    std::u16string(u"ftp://127.0.0.1/x")}) {
    SCOPED_TRACE(U8(url));
    const auto e = test::Catch<ESOAPHTTPException>([&] { CreateServiceProxy(url)->Logout(); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->StatusCode, 0u);
    EXPECT_NE(e->ErrorCode, 0u);
    EXPECT_GT(e->Message().size(), 20u) << e->what();
  }
}

#ifdef _WIN32
// The user's Internet settings (what the desktop HTTP stack and WinHTTP's
// WinHttpGetIEProxyConfigForCurrentUser read) set to a fixed proxy for the life of the
// object, then put back as they were. Loopback addresses stay direct, so that other
// programs of the test prefix are not sent through it meanwhile.
class TUserProxySetting {
 public:
  explicit TUserProxySetting(const std::string& proxy) {
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, FKey.Put(), nullptr) !=
        ERROR_SUCCESS)
      throw std::runtime_error("cannot open the Internet settings");
    DWORD size = 0;
    if (RegQueryValueExW(FKey.Get(), kValue, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
      FOld.resize(size);
      FHadOld = RegQueryValueExW(FKey.Get(), kValue, nullptr, nullptr, FOld.data(), &size) == ERROR_SUCCESS;
    }
    // The connection settings record: version, change counter, flags (direct | fixed
    // proxy), then length-prefixed proxy, bypass list and configuration script address.
    std::vector<BYTE> blob;
    auto dword = [&blob](DWORD v) {
      blob.insert(blob.end(), reinterpret_cast<BYTE*>(&v), reinterpret_cast<BYTE*>(&v) + 4);
    };
    auto text = [&](const std::string& t) {
      dword(static_cast<DWORD>(t.size()));
      blob.insert(blob.end(), t.begin(), t.end());
    };
    dword(0x46);
    dword(1);
    dword(0x1 | 0x2);
    text(proxy);
    text("<local>;127.0.0.1;localhost");
    text("");
    blob.resize(blob.size() + 32);
    RegSetValueExW(FKey.Get(), kValue, 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size()));
  }
  ~TUserProxySetting() {
    if (FHadOld) RegSetValueExW(FKey.Get(), kValue, 0, REG_BINARY, FOld.data(), static_cast<DWORD>(FOld.size()));
    else
      RegDeleteValueW(FKey.Get(), kValue);
  }
  TUserProxySetting(const TUserProxySetting&) = delete;
  TUserProxySetting& operator=(const TUserProxySetting&) = delete;

 private:
  static constexpr wchar_t kKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
  static constexpr wchar_t kValue[] = L"DefaultConnectionSettings";
  TRegKey FKey;
  std::vector<BYTE> FOld;
  bool FHadOld = false;
};
#else
// The host's proxy configuration is the environment, as libcurl reads it.
class TUserProxySetting {
 public:
  explicit TUserProxySetting(const std::string& proxy) { setenv("http_proxy", ("http://" + proxy).c_str(), 1); }
  ~TUserProxySetting() { unsetenv("http_proxy"); }
  TUserProxySetting(const TUserProxySetting&) = delete;
  TUserProxySetting& operator=(const TUserProxySetting&) = delete;
};
#endif

// The machine's proxy configuration is used (on Windows the user's Internet settings,
// where WinHTTP's own default names none). The call is made by a fresh process, which
// reads the configuration at its first call as the tool does. The stand-in plays the
// proxy: it receives the request in the proxy's absolute form for a host that does not
// exist.
TEST_F(CloudService, MachineProxyConfigurationIsUsed) {
  Cloud().Script(R"({"Logout": {"result": "via proxy"}})");
  const std::u16string url =
      u"http://zrkq-proxy-check.invalid/s/" + AsciiToUtf16(Cloud().Session()) + u"/ZoraQvConnectWebService.asmx";
  int exitCode = -1;
  {
    TUserProxySetting proxy("127.0.0.1:" + std::to_string(Cloud().HttpPort()));
    test::TChildProcess call(test::TestProgramPath(u"zrkq_test_soap_call"), {url});
    exitCode = call.Wait(60000);
  }
  EXPECT_EQ(exitCode, 0);
  ASSERT_EQ(Cloud().RequestCount(), 1u);
  // libcurl writes "http://host/path", WinHTTP "http://host:80/path".
  const std::string line = Cloud().Request(-1).RequestLine;
  EXPECT_EQ(line.rfind("POST http://zrkq-proxy-check.invalid", 0), 0u) << line;
  EXPECT_NE(line.find("/s/" + Cloud().Session() + "/ZoraQvConnectWebService.asmx"), std::string::npos) << line;
}

}  // namespace
}  // namespace zrkq
