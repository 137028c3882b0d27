// The service calls of the progress form against the cloud service stand-in, over the
// build's real transport (libcurl on the host, WinHTTP under wine64), with the
// application log read back and decrypted.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "platform/stream.h"
#include "platform/text.h"
#include "unit/app/app_fixture.h"
#include "unit/webservice/cloud_stand_in.h"
#include "webservice/local_addresses.h"

namespace zrkq {
namespace {

// Drives the form's three service calls (login, logout, VPN info) and its endpoint lookup against
// a scripted local server, then reads back and decrypts the application log to check what each
// call returns, writes to its outputs and logs. ServiceCallTest scripts one operation's result
// text with Returns, makes the call, and uses TakeEntry to collect at most one exception entry and
// delete the log, so the next call starts from an empty log. WebServiceURLTest writes an encrypted
// settings file with WriteSettings before calling GetWebServiceURL. Recorded requests are
// inspected afterwards to check headers, bodies and the request count.
std::string U8(std::u16string_view s) { return Utf16ToUtf8(s); }

const std::u16string kLoginPrefix = u"【TFMZRKQMonitoringMain.CallAuthLoginOnWebService】異常終了 E.Message=";
const std::u16string kLogoutPrefix = u"【TFMZRKQMonitoringMain.CallAuthLogoutOnWebService】異常終了 E.Message=";
const std::u16string kVpnPrefix = u"【TFMZRKQMonitoringMain.CallVPNInfoOnWebService】異常終了 E.Message=";

// A one-time password as the run makes them (hash text and time); it must never reach
// the log.
const std::u16string kOtp = u"5d41402abc4b2a76b9719d911017c592202403050708";

class ServiceCallTest : public test::TFormFixture {
 protected:
  void SetUp() override {
    ZRKQ_REQUIRE_CLOUD_STAND_IN();
    // The server object sits in an optional so it is built only after the availability check on
    // the line above.
    FCloud.emplace();
  }
  test::TCloudStandIn& Cloud() { return *FCloud; }
  std::u16string Url() { return Cloud().Endpoint(); }

  // The operation returns exactly this text as its string result.
  void Returns(const std::string& op, const std::string& result) {
    // JsonString turns the result into a quoted JSON string, so the text arrives verbatim as the
    // string result. For example, Returns("Login", "{\"IsSuccess\":true}") scripts {"Login":
    // {"result": "{\"IsSuccess\":true}"}}, and an empty result is sent as "".
    Cloud().Script("{\"" + op + "\": {\"result\": " + test::JsonString(result) + "}}");
  }

  // The decrypted texts of the log's entries, in order; every one must be an exception
  // entry.
  std::vector<std::u16string> Entries() {
    std::vector<std::u16string> out;
    for (const test::TLogEntry& e : test::ParseLog(Log())) {
      // Each entry must be framed by the exception start and end tags; only the body between them
      // is decrypted.
      EXPECT_EQ(e.StartTag, "ExceptMsgST/");
      EXPECT_EQ(e.EndTag, "/ExceptMsgED");
      out.push_back(test::DecryptBody(e.Body));
    }
    return out;
  }
  // The one entry written since the last call (the log is removed after reading it).
  std::optional<std::u16string> TakeEntry() {
    std::vector<std::u16string> entries = Entries();
    std::error_code ec;
    // The error_code overload keeps a missing log (no entry written) from throwing, and deleting
    // the log means the next TakeEntry sees only entries from later calls.
    std::filesystem::remove(std::filesystem::path(form.GetLogFilePath()), ec);
    EXPECT_LE(entries.size(), 1u);
    for (const std::u16string& e : entries)
      EXPECT_EQ(e.find(kOtp), std::u16string::npos) << "the one-time password was logged";
    if (entries.empty()) return std::nullopt;
    return entries.front();
  }

  std::optional<test::TCloudStandIn> FCloud;
};

// Expects one exception entry: prefix followed by a message that contains `part`.
void ExpectEntry(const std::optional<std::u16string>& entry, const std::u16string& prefix, const std::u16string& part) {
  ASSERT_TRUE(entry) << "no exception entry";
  ASSERT_TRUE(entry->starts_with(prefix)) << U8(*entry);
  // The search starts after the prefix, so text inside the prefix cannot satisfy it. An empty part
  // matches at prefix.size(), so only the prefix is checked then.
  EXPECT_NE(entry->find(part, prefix.size()), std::u16string::npos) << U8(*entry);
}

struct TEnvelopeCase {
  const char* Name;
  std::string Result;
  int Code;
  std::optional<std::u16string> Message;  // nullopt: the caller's message is left as it was
  std::optional<std::u16string> Entry;    // nullopt: nothing logged; else part of the entry's message
};

const std::u16string kKept = u"from before the call";

// These cases show the code mapping: 0 unless IsSuccess is the boolean false (a string "false",
// null or 0 still give 0); then 2 only when IsError is the boolean true and ErrorMessage exists,
// otherwise 3 when InfoMessage exists. A missing or differently cased IsSuccess gives 1 with no
// entry. Malformed, non-object or over-deep input gives 1 with an entry. A non-string message
// comes back as its compact JSON text.
std::vector<TEnvelopeCase> EnvelopeCases() {
  return {
      {"only IsSuccess true", R"({"IsSuccess":true})", 0, std::nullopt, std::nullopt},
      {"IsSuccess the string false", R"({"IsSuccess":"false","IsError":true,"ErrorMessage":"e"})", 0, std::nullopt,
       std::nullopt},
      {"IsSuccess null", R"({"IsSuccess":null})", 0, std::nullopt, std::nullopt},
      {"IsSuccess 0", R"({"IsSuccess":0,"InfoMessage":"i"})", 0, std::nullopt, std::nullopt},
      {"nested member within the bound", R"({"IsSuccess":true,"Extra":[[[{"a":[1,{"b":null}]}]]]})", 0, std::nullopt,
       std::nullopt},
      {"information without IsError", R"({"IsSuccess":false,"InfoMessage":"メンテナンス中です"})", 3,
       u"メンテナンス中です", std::nullopt},
      {"IsError the string true", R"({"IsSuccess":false,"IsError":"true","ErrorMessage":"e","InfoMessage":"i"})", 3,
       u"i", std::nullopt},
      {"IsError false", R"({"IsSuccess":false,"IsError":false,"ErrorMessage":"e","InfoMessage":"i"})", 3, u"i",
       std::nullopt},
      {"error", R"({"IsSuccess":false,"IsError":true,"ErrorMessage":"認証に失敗しました","InfoMessage":"i"})", 2,
       u"認証に失敗しました", std::nullopt},
      {"escaped message text", R"({"IsSuccess":false,"IsError":true,"ErrorMessage":"a\"b\\c\n\u00e9\ud83d\ude00"})", 2,
       u"a\"b\\c\n\u00e9\U0001F600", std::nullopt},
      {"message of another type", R"({"IsSuccess":false,"IsError":true,"ErrorMessage":{"code":42,"x":[true,null]}})", 2,
       u"{\"code\":42,\"x\":[true,null]}", std::nullopt},
      {"empty message", R"({"IsSuccess":false,"InfoMessage":""})", 3, u"", std::nullopt},
      {"names differ in case", R"({"issuccess":false,"InfoMessage":"i"})", 1, std::nullopt, std::nullopt},
      {"empty object", R"({})", 1, std::nullopt, std::nullopt},
      {"error without ErrorMessage", R"({"IsSuccess":false,"IsError":true,"InfoMessage":"i"})", 1, std::nullopt,
       u"ErrorMessage"},
      {"information without InfoMessage", R"({"IsSuccess":false,"ErrorMessage":"e"})", 1, std::nullopt, u"InfoMessage"},
      {"empty result", "", 1, std::nullopt, u"not valid JSON"},
      {"invalid JSON", R"({"IsSuccess":tru})", 1, std::nullopt, u"not valid JSON"},
      {"trailing text", R"({"IsSuccess":true} x)", 1, std::nullopt, u"not valid JSON"},
      {"number beyond a double", R"({"IsSuccess":true,"n":-1e400})", 1, std::nullopt, u"not valid JSON (error 406)"},
      {"array", R"([{"IsSuccess":true}])", 1, std::nullopt, u"not a JSON object"},
      {"number", "42", 1, std::nullopt, u"not a JSON object"},
      {"string", R"("{\"IsSuccess\":true}")", 1, std::nullopt, u"not a JSON object"},
      {"deep unterminated nesting", std::string(100000, '['), 1, std::nullopt, u"nested deeper"},
      {"deep well-formed nesting", std::string(100000, '[') + std::string(100000, ']'), 1, std::nullopt,
       u"nested deeper"},
      {"deep nesting in a member", R"({"IsSuccess":true,"x":)" + std::string(50000, '['), 1, std::nullopt,
       u"nested deeper"},
  };
}

TEST_F(ServiceCallTest, LoginAndLogoutReadTheResultEnvelope) {
  for (const TEnvelopeCase& c : EnvelopeCases()) {
    SCOPED_TRACE(c.Name);
    // Both operations get the same envelope, so login and logout are held to the same mapping.
    Returns("Login", c.Result);
    Returns("Logout", c.Result);
    // Seeding the message with kKept shows whether the call wrote it; cases with nullopt expect it
    // untouched.
    std::u16string message = kKept;
    EXPECT_EQ(form.CallAuthLoginOnWebService(kOtp, Url(), message), c.Code);
    EXPECT_EQ(message, c.Message.value_or(kKept));
    if (c.Entry) {
      ExpectEntry(TakeEntry(), kLoginPrefix, *c.Entry);
    } else {
      EXPECT_FALSE(TakeEntry());
    }

    message = kKept;
    EXPECT_EQ(form.CallAuthLogoutOnWebService(Url(), message), c.Code);
    EXPECT_EQ(message, c.Message.value_or(kKept));
    if (c.Entry) {
      ExpectEntry(TakeEntry(), kLogoutPrefix, *c.Entry);
    } else {
      EXPECT_FALSE(TakeEntry());
    }
  }
  // The calls went to their operations, the login with the one-time password unchanged.
  const test::TRecordedRequest login = Cloud().Request(0);
  EXPECT_EQ(login.Header("SOAPAction"), "\"" + Cloud().Namespace() + "Login\"");
  // The one-time password must appear byte for byte inside the onetimePassword element of the SOAP
  // body.
  EXPECT_NE(login.Body.find("<onetimePassword>" + U8(kOtp) + "</onetimePassword>"), std::string::npos) << login.Body;
  EXPECT_EQ(Cloud().Request(1).Header("SOAPAction"), "\"" + Cloud().Namespace() + "Logout\"");
}

TEST_F(ServiceCallTest, VpnInfoFillsTheOutputsInOrderAndStopsAtTheFirstMissingMember) {
  // The outputs fill in the order user, password, server and stop at the first missing member. "no
  // VpnServerFqdn" keeps user and password but returns 1. "no UserName" leaves all three empty.
  // Non-string values such as 12345 or null come back as their JSON text. On 2 or 3 the outputs
  // stay empty even when UserName is present.
  const struct {
    const char* Name;
    std::string Result;
    int Code;
    std::u16string User, Password, Server, Message;
    std::optional<std::u16string> Entry;
  } cases[] = {
      {"all three",
       R"({"IsSuccess":true,"UserName":"zr-user01","Password":"p@ss<w>rd","VpnServerFqdn":"vpn.example.jp"})", 0,
       u"zr-user01", u"p@ss<w>rd", u"vpn.example.jp", u"", std::nullopt},
      {"IsSuccess a string, payload of other types",
       R"({"IsSuccess":"yes","UserName":"u","Password":12345,"VpnServerFqdn":null})", 0, u"u", u"12345", u"null", u"",
       std::nullopt},
      {"no VpnServerFqdn", R"({"IsSuccess":true,"UserName":"zr-user01","Password":"pw"})", 1, u"zr-user01", u"pw", u"",
       u"", std::nullopt},
      {"no UserName", R"({"IsSuccess":true,"Password":"pw","VpnServerFqdn":"vpn.example.jp"})", 1, u"", u"", u"", u"",
       std::nullopt},
      {"no IsSuccess", R"({"UserName":"u","Password":"pw","VpnServerFqdn":"s"})", 1, u"", u"", u"", u"", std::nullopt},
      {"error", R"({"IsSuccess":false,"IsError":true,"ErrorMessage":"端末が登録されていません","UserName":"u"})", 2,
       u"", u"", u"", u"端末が登録されていません", std::nullopt},
      {"information", R"({"IsSuccess":false,"InfoMessage":"info"})", 3, u"", u"", u"", u"info", std::nullopt},
      {"error without ErrorMessage", R"({"IsSuccess":false,"IsError":true})", 1, u"", u"", u"", u"", u"ErrorMessage"},
      // The parser's own message would quote the text near the error: the password.
      {"invalid JSON around the password", R"({"IsSuccess":true,"UserName":"u","Password":"s3cr3t-pw" "x"})", 1, u"",
       u"", u"", u"", u"not valid JSON"},
      {"password a number beyond a double",
       R"({"IsSuccess":true,"UserName":"u","Password":31415e400,"VpnServerFqdn":"s"})", 1, u"", u"", u"", u"",
       u"not valid JSON"},
      {"array", R"([])", 1, u"", u"", u"", u"", u"not a JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Returns("GetVpnConnectionInfo", c.Result);
    // Stale values show that every case overwrites all outputs, including clearing the message to
    // empty on success.
    std::u16string user = u"stale user", server = u"stale server", message = u"stale message";
    TSecretText password(std::u16string_view(u"stale password"));
    EXPECT_EQ(form.CallVPNInfoOnWebService(Url(), user, password, server, message), c.Code);
    EXPECT_EQ(user, c.User);
    EXPECT_EQ(password.View(), c.Password);
    EXPECT_EQ(server, c.Server);
    EXPECT_EQ(message, c.Message);
    const std::optional<std::u16string> entry = TakeEntry();
    if (c.Entry) {
      ExpectEntry(entry, kVpnPrefix, *c.Entry);
      if (entry) {
        // These are the password texts from the two password cases, which a parser error message
        // could otherwise quote near the failure point.
        for (const char16_t* secret : {u"s3cr3t-pw", u"31415"})
          EXPECT_EQ(entry->find(secret), std::u16string::npos) << "the password was logged: " << U8(*entry);
      }
    } else {
      EXPECT_FALSE(entry) << U8(entry.value_or(u""));
    }
  }
}

TEST_F(ServiceCallTest, VpnInfoSendsTheLocalAddressList) {
  std::u16string user, server, message;
  TSecretText password;
  form.CallVPNInfoOnWebService(Url(), user, password, server, message);
  // The expected list is built with the same helpers the call uses, so the body must carry exactly
  // that joined text inside the ipAddressList element.
  const std::string list = U8(JoinAddressList(LocalIPv4Addresses()));
  // The call's return code is not checked; only the sent body matters here.
  const std::string body = Cloud().Request(-1).Body;
  EXPECT_NE(body.find("<ipAddressList>" + list + "</ipAddressList>"), std::string::npos) << body;
}

// Every failure on the way ends in 1 with an exception entry, the caller's message as it
// was for login and logout, the VPN outputs cleared.
TEST_F(ServiceCallTest, TransportAndServiceFailuresGiveOneAndAnEntry) {
  const struct {
    const char* Name;
    std::string Script;  // for every operation; empty: none
    bool Secure;
    bool Closed;
    std::u16string Part;  // in the entry's message
    bool PartEndsEntry;
  } cases[] = {
      {"SOAP fault", R"({"fault": "ログインされていません <E42> & 再試行してください"})", false, false,
       u"ログインされていません <E42> & 再試行してください", true},
      {"HTTP 500 without an envelope", R"({"http500": "Stand-in Gateway Trouble"})", false, false,
       u"Stand-in Gateway Trouble", false},
      {"not a SOAP envelope", R"({"raw": {"status": 200, "contentType": "text/plain", "body": "upstream said no"}})",
       false, false, u"XML", false},
      {"connection refused", "", false, true, u"", false},
#ifdef _WIN32
      {"self-signed HTTPS", "", true, false, u"WinHTTP error", false},
#else
      {"self-signed HTTPS", "", true, false, u"self-signed certificate", false},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (!c.Script.empty()) Cloud().Script(R"({"*": )" + c.Script + "}");
    // The closed endpoint takes precedence over the secure one; the other cases use the plain
    // endpoint.
    const std::u16string url = c.Closed   ? test::TCloudStandIn::ClosedEndpoint()
                               : c.Secure ? Cloud().SecureEndpoint()
                                          : Url();
    const auto expect = [&](const std::u16string& prefix) {
      const std::optional<std::u16string> entry = TakeEntry();
      ExpectEntry(entry, prefix, c.Part);
      if (!entry) return;
      if (c.PartEndsEntry) {
        EXPECT_TRUE(entry->ends_with(c.Part)) << U8(*entry);
      }
      // More than ten characters past the prefix ensures the entry says something about the
      // failure even when Part is empty, as for a refused connection.
      EXPECT_GT(entry->size(), prefix.size() + 10) << "the entry names the failure: " << U8(*entry);
    };
    std::u16string message = kKept;
    EXPECT_EQ(form.CallAuthLoginOnWebService(kOtp, url, message), 1);
    EXPECT_EQ(message, kKept);
    expect(kLoginPrefix);
    std::u16string user = u"u", server = u"s";
    TSecretText password(std::u16string_view(u"p"));
    EXPECT_EQ(form.CallVPNInfoOnWebService(url, user, password, server, message), 1);
    // Concatenating the three outputs and comparing with the empty string checks that user, server
    // and message are all cleared; unlike login and logout, the VPN call clears the message too.
    EXPECT_EQ(std::u16string(user).append(server).append(message), u"");
    EXPECT_TRUE(password.empty());
    expect(kVpnPrefix);
    message = kKept;
    EXPECT_EQ(form.CallAuthLogoutOnWebService(url, message), 1);
    EXPECT_EQ(message, kKept);
    expect(kLogoutPrefix);
  }
  // Nine is three server-reaching cases (fault, HTTP 500, non-SOAP) times three calls. The refused
  // and self-signed cases must add nothing.
  EXPECT_EQ(Cloud().RequestCount(), 9u) << "nothing reaches the server over an unverified connection";
}

TEST_F(ServiceCallTest, CookieFromLoginIsSentByTheLaterCalls) {
  Cloud().Script(
      R"({"Login": {"setCookie": "ZRKQSESSION=c-)" + Cloud().Session() + "; Path=/s/" + Cloud().Session() +
      R"(/; HttpOnly"}, "GetVpnConnectionInfo": {"result": "{\"IsSuccess\":true,\"UserName\":\"u\",\"Password\":\"p\",\"VpnServerFqdn\":\"s\"}"}})");
  std::u16string message, user, server;
  TSecretText password;
  EXPECT_EQ(form.CallAuthLoginOnWebService(kOtp, Url(), message), 0);
  EXPECT_EQ(form.CallVPNInfoOnWebService(Url(), user, password, server, message), 0);
  EXPECT_EQ(form.CallAuthLogoutOnWebService(Url(), message), 0);
  ASSERT_EQ(Cloud().RequestCount(), 3u);
  const std::string cookie = "ZRKQSESSION=c-" + Cloud().Session();
  // The first request carries no cookie. The later two send only name=value, without the Path or
  // HttpOnly attributes.
  EXPECT_FALSE(Cloud().Request(0).Header("Cookie"));
  EXPECT_EQ(Cloud().Request(1).Header("Cookie"), cookie);
  EXPECT_EQ(Cloud().Request(2).Header("Cookie"), cookie);
  EXPECT_FALSE(TakeEntry());
}

// ---------------------------------------------------------------- GetWebServiceURL

class WebServiceURLTest : public test::TFormFixture {
 public:
  std::u16string SettingsPath() const { return InFolder(u"Settings_Client.xml"); }
  void WriteSettings(const std::string& xml, const std::u16string& key = config::kClientSettingsKey) {
    TMemoryStream plain(test::Bytes(xml));
    // The XML is encrypted with the given key, the client settings key unless a case passes
    // another, and the ciphertext is written as the settings file.
    const TBytes encrypted = TCrypto::EncryptStream(plain, key)->Bytes();
    test::WriteBytes(SettingsPath(), std::string(encrypted.begin(), encrypted.end()));
  }
  std::vector<std::u16string> Entries() {
    std::vector<std::u16string> out;
    for (const test::TLogEntry& e : test::ParseLog(Log())) {
      EXPECT_EQ(e.StartTag, "ExceptMsgST/");
      // Only the start tag is checked here; the end tag is not compared.
      out.push_back(test::DecryptBody(e.Body));
    }
    return out;
  }
};

std::string Document(const std::string& webSetting) {
  // The WebSetting element is placed between other setting groups with CRLF line ends, so the
  // lookup must find it by name among its siblings.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Settings AppName=\"ZRKQConfirmConnect\" AppType=\"1\">\r\n"
         "  <DBSetting Server=\"db\"/>\r\n  " +
         webSetting + "\r\n  <TicketSetting/>\r\n</Settings>\r\n";
}

TEST_F(WebServiceURLTest, EndpointIsTheUrlValueWithThePageAppendedDirectly) {
  const struct {
    std::string Url;
    std::u16string Endpoint;
  } cases[] = {
      {"https://cloud.example.jp/zrkq/", u"https://cloud.example.jp/zrkq/ZoraQvConnectWebService.asmx"},
      {"http://127.0.0.1:8080/svc", u"http://127.0.0.1:8080/svcZoraQvConnectWebService.asmx"},
      {"", u"ZoraQvConnectWebService.asmx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Url);
    // The Timeout attribute is present only to make the element realistic; just URL feeds the
    // result.
    WriteSettings(Document("<WebSetting URL=\"" + c.Url + "\" Timeout=\"30\"/>"));
    std::u16string result = u"before";
    form.GetWebServiceURL(result);
    EXPECT_EQ(result, c.Endpoint);
  }
  // Successful lookups write nothing to the log.
  EXPECT_TRUE(Entries().empty());
}

TEST_F(WebServiceURLTest, FailuresAreLoggedAndLeaveTheResultUntouched) {
  const std::u16string prefix = u"【TFMZRKQMonitoringMain.GetWebServiceURL】異常終了 E.Message=";
  const struct {
    const char* Name;
    std::function<void(WebServiceURLTest&)> Prepare;
    std::u16string Message;  // part of the entry's message; empty: any message
  } cases[] = {
      {"missing file", [](WebServiceURLTest&) {}, u""},
      {"damaged file",
       [](WebServiceURLTest& t) {
         // The file is encrypted correctly and then truncated by five bytes, so decryption or
         // parsing fails.
         t.WriteSettings(Document("<WebSetting URL=\"http://h/\"/>"));
         std::string bytes = test::ReadBytes(t.SettingsPath());
         bytes.resize(bytes.size() - 5);
         test::WriteBytes(t.SettingsPath(), bytes);
       },
       u""},
      {"another key",
       [](WebServiceURLTest& t) { t.WriteSettings(Document("<WebSetting URL=\"http://h/\"/>"), u"other"); }, u""},
      {"no WebSetting group",
       [](WebServiceURLTest& t) { t.WriteSettings(Document("<websetting URL=\"http://h/\"/>")); },
       u"にWebSettingノードが見つかりません。"},
      {"no URL attribute", [](WebServiceURLTest& t) { t.WriteSettings(Document("<WebSetting Url=\"http://h/\"/>")); },
       u"URL属性が見つかりません。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::error_code ec;
    // Removing both files before each case gives the missing-file case no settings and lets the
    // log hold only this case's entry.
    std::filesystem::remove(std::filesystem::path(SettingsPath()), ec);
    std::filesystem::remove(std::filesystem::path(form.GetLogFilePath()), ec);
    c.Prepare(*this);
    std::u16string result = u"http://kept/";
    form.GetWebServiceURL(result);
    // On every failure the caller's string keeps its prior value.
    EXPECT_EQ(result, u"http://kept/");
    const std::vector<std::u16string> entries = Entries();
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_TRUE(entries[0].starts_with(prefix)) << U8(entries[0]);
    EXPECT_GT(entries[0].size(), prefix.size()) << "the entry carries the error's message";
    EXPECT_NE(entries[0].find(c.Message, prefix.size()), std::u16string::npos) << U8(entries[0]);
  }
}

TEST_F(WebServiceURLTest, NotFoundMessageNamesTheFullPathItBuilt) {
  // A similar group under another name does not count as WebSetting.
  WriteSettings(Document("<DataSnapSetting URL=\"http://h/\"/>"));
  std::u16string result;
  form.GetWebServiceURL(result);
  const std::vector<std::u16string> entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  // The message names the full settings path it built, directly followed by the not-found text,
  // and nothing follows it.
  EXPECT_TRUE(entries[0].ends_with(u"E.Message=" + SettingsPath() + u"にWebSettingノードが見つかりません。"))
      << U8(entries[0]);
  EXPECT_EQ(result, u"");
}

}  // namespace
}  // namespace zrkq
