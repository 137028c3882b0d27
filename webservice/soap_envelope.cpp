#include "webservice/soap_envelope.h"

#include <rapidxml.hpp>

#include <memory>
#include <vector>

#include "platform/number_text.h"
#include "platform/text.h"
#include "webservice/xml_precheck.h"

namespace zrkq {
namespace {

using TNode = rapidxml::xml_node<char>;
using TAttribute = rapidxml::xml_attribute<char>;

constexpr char kXsiNamespace[] = "http://www.w3.org/2001/XMLSchema-instance";


std::u16string Hex4(uint32_t c) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::u16string out = u"U+";
  for (int shift = c > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4)
    out += static_cast<char16_t>(kDigits[(c >> shift) & 15]);
  return out;
}

bool IsXmlChar(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}


// Closing tags are checked against their start tags; entities are only the predefined
// ones and character references (RapidXML knows no others and leaves them as written).
constexpr int kParseFlags = rapidxml::parse_validate_closing_tags | rapidxml::parse_declaration_node;

std::u16string NotWellFormed(const char* what, size_t at) {
  return u"the response is not well-formed XML: " + AsciiToUtf16(what) + u" at byte " + Decimal(at);
}

// Before the parser descends: a document type declaration is refused (SOAP forbids one,
// and entity definitions are how entity expansion attacks begin), and so is nesting
// deeper than kMaxResponseDepth and whatever the parser would stop at.
void CheckResponseMarkup(std::string_view s) {
  const TMarkupCheck check = CheckMarkup(s, kMaxResponseDepth, kParseFlags);
  switch (check.Problem) {
    case TMarkupProblem::DocumentType:
      throw Exception(u"the response has a document type declaration, which SOAP does not allow");
    case TMarkupProblem::TooDeep:
      throw Exception(u"the response nests elements deeper than " + Decimal(kMaxResponseDepth) + u" levels");
    case TMarkupProblem::NotWellFormed: throw Exception(NotWellFormed(check.What, check.At));
    case TMarkupProblem::None: break;
  }
}

std::string_view NameOf(const TNode* n) { return {n->name(), n->name_size()}; }
std::string_view NameOf(const TAttribute* a) { return {a->name(), a->name_size()}; }
std::string_view ValueOf(const TAttribute* a) { return {a->value(), a->value_size()}; }

std::string_view LocalName(std::string_view qname) {
  const size_t colon = qname.find(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

// The namespace URI bound to the prefix of qname at element e (the default namespace
// for a name without prefix when forElement, none for an unprefixed attribute).
std::string_view ResolveNamespace(const TNode* e, std::string_view qname, bool forElement) {
  const size_t colon = qname.find(':');
  if (colon == std::string_view::npos && !forElement) return {};
  const std::string_view prefix = colon == std::string_view::npos ? std::string_view{} : qname.substr(0, colon);
  if (prefix == "xml") return "http://www.w3.org/XML/1998/namespace";
  const std::string declaration = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
  for (const TNode* n = e; n && n->type() == rapidxml::node_element; n = n->parent())
    for (const TAttribute* a = n->first_attribute(); a; a = a->next_attribute())
      if (NameOf(a) == declaration) return ValueOf(a);
  if (prefix.empty()) return {};
  throw Exception(u"the response uses the undeclared namespace prefix \"" + Utf8ToUtf16(prefix) + u"\"");
}

std::string_view NamespaceOf(const TNode* e) { return ResolveNamespace(e, NameOf(e), true); }

bool Is(const TNode* e, std::string_view ns, std::string_view local) {
  return LocalName(NameOf(e)) == local && NamespaceOf(e) == ns;
}

std::u16string Describe(const TNode* e) {
  return u"{" + Utf8ToUtf16(NamespaceOf(e)) + u"}" + Utf8ToUtf16(LocalName(NameOf(e)));
}

const TNode* FirstElement(const TNode* parent) {
  for (const TNode* n = parent->first_node(); n; n = n->next_sibling())
    if (n->type() == rapidxml::node_element) return n;
  return nullptr;
}

const TNode* NextElement(const TNode* e) {
  for (const TNode* n = e->next_sibling(); n; n = n->next_sibling())
    if (n->type() == rapidxml::node_element) return n;
  return nullptr;
}

// The first child element with this local name, in any namespace.
const TNode* ChildByLocalName(const TNode* parent, std::string_view local) {
  for (const TNode* n = FirstElement(parent); n; n = NextElement(n))
    if (LocalName(NameOf(n)) == local) return n;
  return nullptr;
}

// The character content of e (text and CDATA, entities already replaced by RapidXML).
// With strict, a child element makes it an error: the element is not a string.
TSecretBytes TextOf(const TNode* e, bool strict) {
  TSecretBytes out;
  for (const TNode* n = e->first_node(); n; n = n->next_sibling()) {
    if (n->type() == rapidxml::node_data || n->type() == rapidxml::node_cdata) {
      out.append(n->value(), n->value_size());
    } else if (strict && n->type() == rapidxml::node_element) {
      throw Exception(u"the response element " + Describe(e) + u" holds elements, not a string");
    }
  }
  return out;
}

std::u16string PlainTextOf(const TNode* e) { return Utf8ToUtf16(TextOf(e, false)); }

bool IsNil(const TNode* e) {
  for (const TAttribute* a = e->first_attribute(); a; a = a->next_attribute()) {
    if (LocalName(NameOf(a)) != "nil") continue;
    if (ResolveNamespace(e, NameOf(a), false) != kXsiNamespace) continue;
    return ValueOf(a) == "true" || ValueOf(a) == "1";
  }
  return false;
}

TSoapResponse ReadFault(const TNode* fault) {
  TSoapResponse r;
  r.IsFault = true;
  if (const TNode* n = ChildByLocalName(fault, "faultcode")) r.FaultCode = PlainTextOf(n);
  if (const TNode* n = ChildByLocalName(fault, "faultactor")) r.FaultActor = PlainTextOf(n);
  if (const TNode* n = ChildByLocalName(fault, "faultstring")) {
    r.FaultString = PlainTextOf(n);
  } else if (const TNode* reason = ChildByLocalName(fault, "Reason")) {
    // Some stacks put a SOAP 1.2 style fault into a 1.1 envelope.
    if (const TNode* text = ChildByLocalName(reason, "Text")) r.FaultString = PlainTextOf(text);
  }
  if (r.FaultString.empty())
    r.FaultString = r.FaultCode.empty() ? u"SOAP fault without a fault string" : u"SOAP fault " + r.FaultCode;
  return r;
}

}  // namespace

namespace {

template <class Out>
void AppendEscaped(Out& out, std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    if (!IsXmlChar(c)) throw Exception(u"the value holds the character " + Hex4(c) + u", which XML cannot carry");
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '\r': out += "&#13;"; break;
      default: AppendUtf8(out, c);
    }
  }
}

}  // namespace

std::string EscapeXml(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(out, text);
  return out;
}

void AppendEscapedXml(TSecretBytes& out, std::u16string_view text) { AppendEscaped(out, text); }

TSecretBytes BuildRequestEnvelope(std::u16string_view ns, std::u16string_view operation,
                                  std::u16string_view parameterName, std::u16string_view value) {
  const std::string op = EscapeXml(operation);
  TSecretBytes xml;
  // Room for the whole envelope at once (the value's UTF-8 and its references fit in six
  // bytes a unit), so that it does not move while it grows.
  xml.reserve(256 + 2 * op.size() + 2 * parameterName.size() + ns.size() + 6 * value.size());
  xml += R"(<?xml version="1.0" encoding="utf-8"?>)";
  xml += "<soap:Envelope xmlns:soap=\"";
  xml += EscapeXml(kSoapEnvelopeNamespace);
  xml += "\"><soap:Body>";
  // The operation element takes the service namespace as its default namespace, so the
  // parameter element below it is in the same namespace without a prefix.
  xml += "<";
  xml += op;
  xml += " xmlns=\"";
  xml += EscapeXml(ns);
  xml += "\">";
  if (!parameterName.empty()) {
    const std::string param = EscapeXml(parameterName);
    xml += "<";
    xml += param;
    xml += ">";
    AppendEscapedXml(xml, value);
    xml += "</";
    xml += param;
    xml += ">";
  }
  xml += "</";
  xml += op;
  xml += "></soap:Body></soap:Envelope>";
  return xml;
}

TSoapResponse ParseResponseEnvelope(std::string_view body, std::u16string_view ns16,
                                    std::u16string_view responseElement16, std::u16string_view returnElement16) {
  TSecretBytes copy(body);
  return ParseResponseEnvelope(copy, ns16, responseElement16, returnElement16);
}

TSoapResponse ParseResponseEnvelope(TSecretBytes& buffer, std::u16string_view ns16,
                                    std::u16string_view responseElement16, std::u16string_view returnElement16) {
  std::string_view body = buffer.View();
  if (body.empty()) throw Exception(u"the response is empty");
  if (StartsWithAt(body, 0, "\xFF\xFE") || StartsWithAt(body, 0, "\xFE\xFF"))
    throw Exception(u"the response is encoded in UTF-16; only UTF-8 is accepted");
  if (StartsWithAt(body, 0, "\xEF\xBB\xBF")) body.remove_prefix(3);
  if (body.find('\0') != std::string_view::npos) throw Exception(u"the response holds a NUL byte and is not XML");
  if (!IsValidUtf8(body)) throw Exception(u"the response is not valid UTF-8");
  CheckResponseMarkup(body);

  const std::string ns = Utf16ToUtf8(ns16);
  const std::string envelopeNs = Utf16ToUtf8(kSoapEnvelopeNamespace);
  const std::string responseElement = Utf16ToUtf8(responseElement16);
  const std::string returnElement = Utf16ToUtf8(returnElement16);

  // RapidXML parses in place, in the terminated buffer itself (a string's data is).
  char* const text = buffer.data() + (body.data() - buffer.data());
  // The document holds a 64 KiB memory pool: on the heap, not on the caller's stack.
  auto doc = std::make_unique<rapidxml::xml_document<char>>();
  try {
    doc->parse<kParseFlags>(text);
  } catch (const rapidxml::parse_error& e) {
    throw Exception(NotWellFormed(e.what(), static_cast<size_t>(e.where<char>() - text)));
  }

  const TNode* root = nullptr;
  for (const TNode* n = doc->first_node(); n; n = n->next_sibling()) {
    if (n->type() == rapidxml::node_declaration) {
      const TAttribute* enc = n->first_attribute("encoding");
      if (enc && !SameTextAscii(ValueOf(enc), "utf-8"))
        throw Exception(u"the response declares the encoding " + Utf8ToUtf16(ValueOf(enc)) +
                        u"; only UTF-8 is accepted");
    } else if (n->type() == rapidxml::node_element) {
      if (root) throw Exception(u"the response has more than one root element");
      root = n;
    }
  }
  if (!root) throw Exception(u"the response has no root element");
  if (LocalName(NameOf(root)) != "Envelope")
    throw Exception(u"the response is not a SOAP envelope (root element " + Describe(root) + u")");
  if (NamespaceOf(root) != envelopeNs)
    throw Exception(u"the response envelope is in the namespace \"" + Utf8ToUtf16(NamespaceOf(root)) +
                    u"\", not in the SOAP 1.1 namespace \"" + kSoapEnvelopeNamespace + u"\"");

  const TNode* soapBody = nullptr;
  for (const TNode* n = FirstElement(root); n && !soapBody; n = NextElement(n))
    if (Is(n, envelopeNs, "Body")) soapBody = n;
  if (!soapBody) throw Exception(u"the response envelope has no Body");

  const TNode* first = FirstElement(soapBody);
  if (!first) throw Exception(u"the response Body is empty");
  if (Is(first, envelopeNs, "Fault")) return ReadFault(first);
  if (!Is(first, ns, responseElement))
    throw Exception(u"the response Body holds " + Describe(first) + u" instead of {" + std::u16string(ns16) + u"}" +
                    std::u16string(responseElement16));

  TSoapResponse r;
  for (const TNode* n = FirstElement(first); n; n = NextElement(n)) {
    // The return element is qualified (elementFormDefault="qualified", as .NET writes it)
    // or unqualified; both are document/literal.
    if (LocalName(NameOf(n)) != returnElement) continue;
    const std::string_view elementNs = NamespaceOf(n);
    if (elementNs != ns && !elementNs.empty()) continue;
    if (!IsNil(n)) AppendUtf8AsUtf16(r.Result, TextOf(n, true).View());
    break;
  }
  return r;
}

}  // namespace zrkq
