// The envelope code on its own: what the request looks like and how responses of every
// shape are read. The exchange with a real SOAP server is in service_contract_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"
#include "unit/test_util.h"
#include "webservice/soap_envelope.h"

namespace zrkq {
namespace {

// Namespace URI passed both to the builder and to the parser. Request elements carry it, and each
// response wrapper must carry it too, so the cases below only ever see it echoed back or matched.
constexpr char16_t kNs[] = u"http://example.invalid/Service/";

// Wraps Body content in the same SOAP 1.1 envelope text, with the soap prefix, that
// BuildRequestEnvelope is expected to put around its operation. Response cases then differ only in
// what the Body holds.
std::string Envelope(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
         "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>" +
         body + "</soap:Body></soap:Envelope>";
}

// Every response here is read as the reply to Login: the wrapper must be LoginResponse in kNs, and
// the result comes from its LoginResult child.
TSoapResponse Parse(const std::string& body) {
  return ParseResponseEnvelope(body, kNs, u"LoginResponse", u"LoginResult");
}

TEST(SoapEnvelope, RequestHasTheOperationInTheNamespaceWithItsParameter) {
  // The whole request is compared byte for byte: the declaration, the soap prefix bound to the
  // SOAP 1.1 namespace, and the operation element with kNs as its default namespace and the
  // parameter as its only child.
  EXPECT_EQ(BuildRequestEnvelope(kNs, u"Login", u"onetimePassword", u"abc"),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
            "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
            "<Login xmlns=\"http://example.invalid/Service/\"><onetimePassword>abc</onetimePassword></Login>"
            "</soap:Body></soap:Envelope>");
  // No parameter: an empty operation element; an empty value: an empty parameter element.
  EXPECT_NE(BuildRequestEnvelope(kNs, u"Logout", u"", u"")
                .find("<Logout xmlns=\"http://example.invalid/Service/\"></Logout>"),
            std::string::npos);
  // An empty value still gets an open and a close tag rather than a self-closing element, just as
  // an empty parameter name leaves the operation element empty between its tags.
  EXPECT_NE(BuildRequestEnvelope(kNs, u"Login", u"onetimePassword", u"").find("<onetimePassword></onetimePassword>"),
            std::string::npos);
}

TEST(SoapEnvelope, ValuesAreEscapedAndUtf8) {
  // All five special characters become named references, quotes included, so the same escaped text
  // fits both element content and attribute values.
  EXPECT_EQ(EscapeXml(u"a<b&c>d\"e'f"), "a&lt;b&amp;c&gt;d&quot;e&apos;f");
  EXPECT_EQ(EscapeXml(u"日本語"), "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E");
  // The input is UTF-16 and the output is UTF-8 bytes: a character outside the Basic Multilingual
  // Plane, given as a surrogate pair, becomes one four-byte sequence.
  EXPECT_EQ(EscapeXml(u"\U0001F600"), "\xF0\x9F\x98\x80");
  // CR as a reference, or the receiving parser turns CR LF into LF.
  EXPECT_EQ(EscapeXml(u"1\r\n2\t3"), "1&#13;\n2\t3");
}

TEST(SoapEnvelope, ValuesXmlCannotCarryAreRefused) {
  // Each value holds a code point that XML 1.0 cannot carry even as a reference: a control other
  // than tab, LF or CR; NUL; U+FFFE; a high surrogate with no low one after it; a low surrogate
  // with no high one before it.
  for (std::u16string bad : {std::u16string(u"a\u0001b"), std::u16string(1, u'\0'), std::u16string(u"\uFFFE"),
                             std::u16string(1, char16_t(0xD800)), std::u16string(1, char16_t(0xDC00)) + u"x"}) {
    // ASSERT_TRUE stops this case when Catch hands nothing back, that is when EscapeXml returned
    // instead of throwing, because e is dereferenced below.
    const auto e = test::Catch<Exception>([&] { EscapeXml(bad); });
    ASSERT_TRUE(e) << Utf16ToUtf8(bad);
    EXPECT_NE(e->Message().find(u"XML cannot carry"), std::u16string::npos);
  }
}

// A well-formed reply yields the return element's text with entities and character references
// resolved and CDATA taken literally. A missing return element, one in another namespace and one
// marked nil all give an empty result, not an error.
TEST(SoapEnvelope, ResultIsTheReturnElementsText) {
  const struct {
    const char* Name;
    std::string Body;
    std::u16string Expected;
  } cases[] = {
      {"default namespace",
       Envelope(
           R"(<LoginResponse xmlns="http://example.invalid/Service/"><LoginResult>{"IsSuccess":true}</LoginResult></LoginResponse>)"),
       u"{\"IsSuccess\":true}"},
      // Namespaces count by URI: any prefix, declared anywhere above.
      {"other prefixes",
       "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:x=\"http://example.invalid/Service/\">"
       "<e:Header/><e:Body><x:LoginResponse><x:LoginResult>ok</x:LoginResult></x:LoginResponse></e:Body></e:Envelope>",
       u"ok"},
      {"unqualified return element",
       Envelope(
           R"(<p:LoginResponse xmlns:p="http://example.invalid/Service/"><LoginResult>ok</LoginResult></p:LoginResponse>)"),
       u"ok"},
      {"entities, references, CDATA and Japanese",
       Envelope("<LoginResponse "
                "xmlns=\"http://example.invalid/Service/\"><LoginResult>&lt;a&amp;b&gt;&quot;&apos;&#x65E5;&#26412;"
                "<![CDATA[<x>&amp;]]>\xE8\xAA\x9E</LoginResult></LoginResponse>"),
       u"<a&b>\"'日本<x>&amp;語"},
      {"missing return element", Envelope(R"(<LoginResponse xmlns="http://example.invalid/Service/"/>)"), u""},
      {"return element in another namespace",
       Envelope(
           R"(<LoginResponse xmlns="http://example.invalid/Service/"><LoginResult xmlns="urn:other">x</LoginResult></LoginResponse>)"),
       u""},
      {"nil",
       Envelope(
           R"(<LoginResponse xmlns="http://example.invalid/Service/"><LoginResult xmlns:i="http://www.w3.org/2001/XMLSchema-instance" i:nil="true"/></LoginResponse>)"),
       u""},
      {"byte order mark and whitespace kept",
       "\xEF\xBB\xBF" +
           Envelope(
               R"(<LoginResponse xmlns="http://example.invalid/Service/"><LoginResult>  a b  </LoginResult></LoginResponse>)"),
       u"  a b  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // None of these bodies may be read as a fault, whatever its result.
    const TSoapResponse r = Parse(c.Body);
    EXPECT_FALSE(r.IsFault);
    EXPECT_EQ(r.Result.View(), c.Expected);
  }
}

TEST(SoapEnvelope, FaultIsReadWithItsText) {
  // A Fault fills the three strings from faultstring, faultcode and faultactor, decoding entities
  // and UTF-8 as results do; the detail element is not checked.
  const TSoapResponse r = Parse(Envelope(
      "<soap:Fault><faultcode>soap:Server</faultcode><faultstring>\xE8\xAA\x8D\xE8\xA8\xBC &amp; more</faultstring>"
      "<faultactor>urn:actor</faultactor><detail><x>1</x></detail></soap:Fault>"));
  EXPECT_TRUE(r.IsFault);
  EXPECT_EQ(r.FaultString, u"認証 & more");
  EXPECT_EQ(r.FaultCode, u"soap:Server");
  EXPECT_EQ(r.FaultActor, u"urn:actor");
  // A SOAP 1.2 style fault inside a 1.1 envelope still gives its text.
  EXPECT_EQ(
      Parse(Envelope("<soap:Fault><soap:Reason><soap:Text>broken</soap:Text></soap:Reason></soap:Fault>")).FaultString,
      u"broken");
}

TEST(SoapEnvelope, AnythingElseIsAnErrorNamingTheProblem) {
  // One hundred thousand unclosed levels inside a valid envelope, far past the limit of 64 named
  // in the expected message.
  const std::string deep = [] {
    std::string s;
    for (int i = 0; i < 100000; ++i) s += "<a>";
    return Envelope(s);
  }();
  // An attribute value opened with a single quote and never closed, so everything after it,
  // including the deep nesting, is value text rather than elements.
  const std::string unterminated = "<soap:Envelope xmlns:soap='http://schemas.xmlsoap.org/soap/envelope/";
  // Message is a fragment the error text must contain. For the unterminated-value case the
  // expected offset is unterminated.size() + deep.size(), the whole document: the search for the
  // closing quote reaches the end of input before any level is counted.
  const struct {
    const char* Name;
    std::string Body;
    std::u16string Message;
  } cases[] = {
      {"empty", "", u"empty"},
      {"not XML", "Service Unavailable", u"not well-formed XML"},
      {"HTML", "<html><body><h1>Error</h1></body></html>", u"not a SOAP envelope"},
      {"unclosed", Envelope("<LoginResponse xmlns=\"http://example.invalid/Service/\">"), u"not well-formed XML"},
      {"mismatched closing tag", "<a:Envelope xmlns:a=\"http://schemas.xmlsoap.org/soap/envelope/\"></b:Envelope>",
       u"not well-formed XML"},
      {"SOAP 1.2 envelope",
       "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\"><env:Body><LoginResponse "
       "xmlns=\"http://example.invalid/Service/\"><LoginResult>x</LoginResult></LoginResponse></env:Body></"
       "env:Envelope>",
       u"not in the SOAP 1.1 namespace"},
      {"envelope without namespace", "<Envelope><Body/></Envelope>", u"not in the SOAP 1.1 namespace"},
      {"right prefix, wrong URI", "<soap:Envelope xmlns:soap=\"urn:not-soap\"><soap:Body/></soap:Envelope>",
       u"not in the SOAP 1.1 namespace"},
      {"undeclared prefix", "<soap:Envelope><soap:Body/></soap:Envelope>", u"undeclared namespace prefix"},
      {"no Body", "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"/>", u"no Body"},
      {"empty Body", Envelope(""), u"Body is empty"},
      {"another operation's wrapper", Envelope("<LogoutResponse xmlns=\"http://example.invalid/Service/\"/>"),
       u"instead of"},
      {"wrapper in another namespace", Envelope("<LoginResponse xmlns=\"urn:other\"/>"), u"instead of"},
      {"return element with elements",
       Envelope("<LoginResponse "
                "xmlns=\"http://example.invalid/Service/\"><LoginResult><b>x</b></LoginResult></LoginResponse>"),
       u"holds elements"},
      {"document type (entity expansion)",
       "<?xml version=\"1.0\"?><!DOCTYPE lol [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>" +
           Envelope("<LoginResponse "
                    "xmlns=\"http://example.invalid/Service/\"><LoginResult>&b;</LoginResult></LoginResponse>"),
       u"document type declaration"},
      {"deep nesting", deep, u"deeper than 64"},
      {"deep nesting behind a quote in a name", "<soap:En'velope>" + deep, u"deeper than 64"},
      {"deep nesting behind an unterminated value", unterminated + deep,
       u"not well-formed XML: expected ' or \" at byte " +
           AsciiToUtf16(std::to_string(unterminated.size() + deep.size()))},
      {"declared Shift_JIS", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><a/>", u"Shift_JIS"},
      {"UTF-16", std::string("\xFF\xFE<\0a\0/\0>\0", 10), u"UTF-16"},
      {"invalid UTF-8",
       Envelope("<LoginResponse "
                "xmlns=\"http://example.invalid/Service/\"><LoginResult>\xC0\xAF</LoginResult></LoginResponse>"),
       u"not valid UTF-8"},
      {"NUL byte", Envelope("<LoginResponse xmlns=\"http://example.invalid/Service/\"/>" + std::string(1, '\0')),
       u"NUL"},
      {"two roots", Envelope("") + "<x/>", u"more than one root"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A body that parses fails ASSERT_TRUE, and the test stops there.
    const auto e = test::Catch<Exception>([&] { Parse(c.Body); });
    ASSERT_TRUE(e);
    // On a mismatch the full what() text is printed, so changed wording shows which fragment no
    // longer matches.
    EXPECT_NE(e->Message().find(c.Message), std::u16string::npos) << e->what();
  }
}

}  // namespace
}  // namespace zrkq
