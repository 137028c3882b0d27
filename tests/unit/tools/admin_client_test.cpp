// zrkqadmin client-settings and service-check, driven in-process: the documents it
// writes are read back by the tool's own TSettingXMLDocument, and service-check talks to
// the cloud service stand-in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "platform/stream.h"
#include "platform/text.h"
#include "tools/admin.h"
#include "tools/admin_client.h"
#include "unit/test_util.h"
#include "unit/tools/admin_capture.h"
#include "unit/webservice/cloud_stand_in.h"
#include "webservice/setting_xml_document.h"
#include "zrkq_config.h"

using namespace zrkq;

namespace {

using TResult = test::TAdminRun;
using test::Admin;

// The value of a "name: value" line of the output; nullopt when there is no such line.
std::optional<std::string> Field(const std::string& out, const std::string& name) {
  // The prefix includes ": ", so a name that begins another field's name never matches it. Only
  // the first matching line counts. A line "name: " with nothing after it yields "", not nullopt,
  // and the service-check tests rely on that difference. For example, "a: 1\nb: 2" with name "b"
  // moves at to 5, reads "b: 2" and returns "2".
  const std::string prefix = name + ": ";
  size_t at = 0;
  while (at < out.size()) {
    const size_t end = out.find('\n', at);
    // A last line without a trailing newline is still examined, because npos as the length takes
    // the rest of the string.
    const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.starts_with(prefix)) return line.substr(prefix.size());
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return std::nullopt;
}

// Writes xml in the tool's encrypted-document format under key. fmCreate creates the file or
// truncates an existing one, so each call leaves exactly these bytes.
void WriteEncrypted(const std::u16string& path, const std::string& xml, const std::u16string& key) {
  TMemoryStream source(TBytes(xml.begin(), xml.end()));
  const TBytes bytes = TCrypto::EncryptStream(source, key)->Bytes();
  TFileStream f(path, TFileMode::fmCreate);
  f.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// The URL holds non-ASCII text and all five XML-special characters, so escaping on write and
// unescaping on read are both exercised by the round trip.
TEST(AdminClientSettings, WrittenDocumentReadsBackThroughTheTool) {
  test::TempDir dir;
  const std::u16string file = dir / u"Settings_Client.xml";
  const std::u16string url = u"https://クラウド.example/a&b\"c'<d>/";
  const TResult w = Admin({u"client-settings", u"--url", url, u"--out", file});
  ASSERT_EQ(w.Code, 0) << w.Err;

  TSettingXMLDocument doc;
  doc.LoadFromFile(file);
  EXPECT_EQ(doc.GetWebSettingValue(u"URL"), url);
  EXPECT_EQ(doc.GetAppName(), u"ZRKQConfirmConnect");
  // client-settings writes only the WebSetting group; the DataSnap and ticket groups must stay
  // absent.
  EXPECT_FALSE(doc.HasDataSnapSettingValue(u"Host"));
  EXPECT_FALSE(doc.HasTicketSettingValue(u"Lifetime"));

  const TResult r = Admin({u"client-settings", u"--read", file});
  ASSERT_EQ(r.Code, 0) << r.Err;
  EXPECT_TRUE(r.Out.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << r.Out;
  // The --read output shows the attribute escaped, while the parsed document above returns it
  // unescaped.
  EXPECT_NE(r.Out.find("<WebSetting URL=\"https://クラウド.example/a&amp;b&quot;c&apos;&lt;d&gt;/\""),
            std::string::npos)
      << r.Out;
  // The endpoint line is the base URL with the service's .asmx file name appended, and it is the
  // last line of the output.
  EXPECT_TRUE(r.Out.ends_with("\nendpoint: " + Utf16ToUtf8(url) + "ZoraQvConnectWebService.asmx\n")) << r.Out;
  // Nothing but the document is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

// The refused inputs are a base without a trailing slash, other schemes, relative or hostless
// addresses, a space in the host, a bare scheme and an empty string. Each must exit 1 with the
// same message.
TEST(AdminClientSettings, RefusesBaseAddressesTheToolCannotUse) {
  test::TempDir dir;
  const std::u16string file = dir / u"Settings_Client.xml";
  for (const std::u16string url : {u"http://host/svc", u"ftp://host/", u"/relative/", u"host/", u"http:///svc/",
                                   u"http://ho st/", u"http://", u""}) {
    SCOPED_TRACE(Utf16ToUtf8(url));
    const TResult r = Admin({u"client-settings", u"--url", url, u"--out", file});
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find("cannot be used"), std::string::npos) << r.Err;
    // Checked on every pass, so a refused URL never leaves a file behind, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(file)));
  }
  // The scheme is matched without regard to case, and a port and a deeper path are accepted; an
  // empty string from CheckBaseAddress means accepted.
  for (const std::u16string url : {u"http://host/", u"HTTPS://host:8443/a/b/"})
    EXPECT_EQ(admin::CheckBaseAddress(url), "");
}

TEST(AdminClientSettings, ReadReportsWhatTheToolWouldMeet) {
  test::TempDir dir;
  const std::u16string noGroup = dir / u"no_group.xml", otherKey = dir / u"other_key.xml";
  // The element is spelled "websetting", so the document decrypts and parses but the tool finds no
  // WebSetting node.
  WriteEncrypted(noGroup, "<?xml version=\"1.0\"?>\n<Settings><websetting URL=\"http://h/\"/></Settings>",
                 config::kClientSettingsKey);
  WriteEncrypted(otherKey, "<?xml version=\"1.0\"?><Settings><WebSetting URL=\"http://h/\"/></Settings>",
                 u"another key");
  // What a wrong key gives when its garbage happens to end in valid padding.
  const std::u16string garbage = dir / u"garbage.xml";
  // Encrypted under the right key, so it decrypts, but the bytes are not valid text.
  WriteEncrypted(garbage, "\x80\xC3\x28 not text", config::kClientSettingsKey);

  // The document decrypts but has no WebSetting: it is shown, and the reason follows.
  const TResult a = Admin({u"client-settings", u"--read", noGroup});
  // A document that decrypts is still printed, yet the command fails, prints no endpoint line and
  // names the file in the error.
  EXPECT_EQ(a.Code, 1);
  EXPECT_NE(a.Out.find("<websetting"), std::string::npos);
  EXPECT_EQ(Field(a.Out, "endpoint"), std::nullopt);
  EXPECT_NE(a.Err.find(Utf16ToUtf8(noGroup + u"にWebSettingノードが見つかりません。")), std::string::npos) << a.Err;

  // A wrong key, undecodable text and a missing file all print nothing to standard output, and the
  // error names the file.
  for (const std::u16string& file : {otherKey, garbage, dir / u"missing.xml"}) {
    const TResult r = Admin({u"client-settings", u"--read", file});
    EXPECT_EQ(r.Code, 1);
    EXPECT_EQ(r.Out, "");
    EXPECT_NE(r.Err.find(Utf16ToUtf8(file)), std::string::npos) << r.Err;
  }

  // --read and --url together are a usage error that points to the help.
  const TResult usage = Admin({u"client-settings", u"--read", noGroup, u"--url", u"http://h/"});
  EXPECT_EQ(usage.Code, 1);
  EXPECT_NE(usage.Err.find("client-settings --help"), std::string::npos);
}

// Results are seconds since the Unix epoch; the epoch itself gives 0. Another zone name, the older
// long-weekday and asctime layouts, a leap day in a common year, hour 24, a one-digit day, a
// trailing space and an unknown month must all be rejected.
TEST(AdminServiceCheck, ImfFixdate) {
  EXPECT_EQ(admin::ParseImfFixdate(u"Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  EXPECT_EQ(admin::ParseImfFixdate(u"Tue, 29 Feb 2000 23:59:59 GMT"), 951868799);
  EXPECT_EQ(admin::ParseImfFixdate(u"Thu, 01 Jan 1970 00:00:00 GMT"), 0);
  for (const std::u16string_view bad :
       {u"", u"Sun, 06 Nov 1994 08:49:37 UTC", u"Sunday, 06-Nov-94 08:49:37 GMT", u"Sun Nov  6 08:49:37 1994",
        u"Thu, 29 Feb 2001 00:00:00 GMT", u"Sun, 06 Nov 1994 24:00:00 GMT", u"Sun, 6 Nov 1994 08:49:37 GMT ",
        u"Sun, 06 Nox 1994 08:49:37 GMT"})
    EXPECT_EQ(admin::ParseImfFixdate(bad), std::nullopt) << Utf16ToUtf8(bad);
}

TEST(AdminServiceCheck, AnswerFaultAndNoAnswer) {
  ZRKQ_REQUIRE_CLOUD_STAND_IN();
  test::TCloudStandIn cloud;
  // The script maps an action to its answer; "result" is the JSON text returned as Logout's
  // result.
  cloud.Script(R"({"Logout": {"result": "{\"IsSuccess\":true,\"Message\":\"bye\"}"}})");

  const TResult ok = Admin({u"service-check", u"--endpoint", cloud.Endpoint()});
  EXPECT_EQ(ok.Code, 0) << ok.Out << ok.Err;
  EXPECT_EQ(Field(ok.Out, "endpoint"), Utf16ToUtf8(cloud.Endpoint()));
  EXPECT_EQ(Field(ok.Out, "http-status"), "200");
  EXPECT_EQ(Field(ok.Out, "result"), R"({"IsSuccess":true,"Message":"bye"})");
  const std::optional<std::string> date = Field(ok.Out, "server-date");
  ASSERT_TRUE(date);
  EXPECT_TRUE(admin::ParseImfFixdate(Utf8ToUtf16(*date))) << *date;
  const std::optional<std::string> offset = Field(ok.Out, "clock-offset-seconds");
  ASSERT_TRUE(offset && !offset->empty());
  EXPECT_LE(std::abs(std::stoll(*offset)), 5);  // the stand-in runs on this machine
  EXPECT_EQ(ok.Out.find("warning"), std::string::npos);
  // service-check sends exactly one request, and it is a Logout.
  ASSERT_EQ(cloud.RequestCount(), 1u);
  EXPECT_NE(cloud.Request(-1).Body.find("Logout"), std::string::npos);

  // A SOAP fault gives status 500 and the fault text as the result. The server's date is still
  // reported from the response headers.
  cloud.Script(R"({"Logout": {"fault": "Server was unable to process request. ---> session expired"}})");
  const TResult fault = Admin({u"service-check", u"--endpoint", cloud.Endpoint()});
  EXPECT_EQ(fault.Code, 1);
  EXPECT_EQ(Field(fault.Out, "http-status"), "500");
  EXPECT_NE(Field(fault.Out, "result").value_or("").find("session expired"), std::string::npos) << fault.Out;
  EXPECT_NE(Field(fault.Out, "server-date").value_or(""), "");

  // Nothing listens at ClosedEndpoint. Every field line is still printed, the HTTP and clock ones
  // empty, and the result carries the error text.
  const TResult refused = Admin({u"service-check", u"--endpoint", test::TCloudStandIn::ClosedEndpoint()});
  EXPECT_EQ(refused.Code, 1);
  EXPECT_EQ(Field(refused.Out, "http-status"), "");
  EXPECT_NE(Field(refused.Out, "result").value_or(""), "");
  EXPECT_EQ(Field(refused.Out, "server-date"), "");
  EXPECT_EQ(Field(refused.Out, "clock-offset-seconds"), "");
}

TEST(AdminServiceCheck, EndpointFromTheSettingsDocument) {
  ZRKQ_REQUIRE_CLOUD_STAND_IN();
  test::TCloudStandIn cloud;
  std::u16string base = cloud.Endpoint();
  // Cuts the service file name off the endpoint to get the base URL, which client-settings stores
  // and service-check extends again.
  base.resize(base.size() - std::u16string_view(u"ZoraQvConnectWebService.asmx").size());
  test::TempDir dir;
  const std::u16string file = dir / u"Settings_Client.xml";
  ASSERT_EQ(Admin({u"client-settings", u"--url", base, u"--out", file}).Code, 0);

  const TResult r = Admin({u"service-check", u"--settings", file});
  EXPECT_EQ(r.Code, 0) << r.Out << r.Err;
  EXPECT_EQ(Field(r.Out, "endpoint"), Utf16ToUtf8(cloud.Endpoint()));
  EXPECT_EQ(cloud.RequestCount(), 1u);

  // A missing settings file fails before any output. No endpoint source at all, or an empty
  // --endpoint, also exits 1.
  const TResult missing = Admin({u"service-check", u"--settings", dir / u"none.xml"});
  EXPECT_EQ(missing.Code, 1);
  EXPECT_EQ(missing.Out, "");
  EXPECT_EQ(Admin({u"service-check"}).Code, 1);
  EXPECT_EQ(Admin({u"service-check", u"--endpoint", u""}).Code, 1);
}

}  // namespace
