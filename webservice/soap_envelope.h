// SOAP 1.1 envelopes, document/literal in the wrapped form: the request the proxy posts
// and the reading of the response. Our own code over RapidXML (which knows nothing of
// namespaces: prefixes are resolved here, and elements are matched by namespace URI and
// local name, never by prefix).
//
// Error convention: BuildRequestEnvelope and ParseResponseEnvelope throw Exception with
// a readable message; a SOAP fault is not an error here but a result (the proxy raises
// ERemotableException for it).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/exceptions.h"
#include "platform/secure_zero.h"

namespace zrkq {

inline constexpr char16_t kSoapEnvelopeNamespace[] = u"http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr char16_t kSoap12EnvelopeNamespace[] = u"http://www.w3.org/2003/05/soap-envelope";

// A SOAP fault returned by the service. The message is the fault string.
class ERemotableException : public Exception {
 public:
  ERemotableException(std::u16string faultString, std::u16string faultCode, std::u16string faultActor)
      : Exception(std::move(faultString)), FaultCode(std::move(faultCode)), FaultActor(std::move(faultActor)) {}
  std::u16string FaultCode;
  std::u16string FaultActor;
};

// XML character data for text and attribute values: & < > " ' and CR as references
// (CR so that it survives the parser's line-end normalisation). Throws Exception for a
// character that XML 1.0 cannot carry at all (most C0 controls, U+FFFE, U+FFFF, a lone
// surrogate): such a value could not arrive as it was sent.
std::string EscapeXml(std::u16string_view text);
// The same, appended to out (the request envelope, which may carry a secret).
void AppendEscapedXml(TSecretBytes& out, std::u16string_view text);

// The UTF-8 request envelope: Envelope/Body/<operation xmlns=ns>, with one child
// <parameterName> holding value when parameterName is not empty. No SOAP header. Built
// in one wiping buffer: the value may be the one-time password.
TSecretBytes BuildRequestEnvelope(std::u16string_view ns, std::u16string_view operation,
                                  std::u16string_view parameterName, std::u16string_view value);

struct TSoapResponse {
  bool IsFault = false;
  TSecretText Result;  // the return element's text; empty when the element is missing
  std::u16string FaultCode;
  std::u16string FaultString;
  std::u16string FaultActor;
};

// Deepest element nesting a response may have. RapidXML descends recursively, so deeper
// documents are refused before parsing rather than allowed to exhaust the stack.
inline constexpr int kMaxResponseDepth = 64;

// Reads a response body: a UTF-8 SOAP 1.1 envelope whose Body holds either a Fault or
// the wrapper element responseElement in namespace ns, whose child returnElement (in ns,
// or unqualified) carries the result text. Throws Exception for anything else: not
// well-formed XML, a document type declaration, another encoding, another envelope
// namespace (SOAP 1.2 included), an unexpected wrapper, a return element with child
// elements, nesting deeper than kMaxResponseDepth.
//
// The body is parsed in place (RapidXML writes into it): the result text is copied out
// only into the wiping Result, and no other buffer holds the answer.
TSoapResponse ParseResponseEnvelope(TSecretBytes& body, std::u16string_view ns, std::u16string_view responseElement,
                                    std::u16string_view returnElement);
// The same on a copy of body (in a wiping buffer).
TSoapResponse ParseResponseEnvelope(std::string_view body, std::u16string_view ns, std::u16string_view responseElement,
                                    std::u16string_view returnElement);

}  // namespace zrkq
