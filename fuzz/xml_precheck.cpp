// The checks made before RapidXML parses a SOAP response or the client settings
// document: the strict UTF-8 check against the UTF-8 decoder, and the markup walk
// against the parser itself - whenever the walk passes a text that the parser accepts,
// the parser's tree is no deeper than the walk's limit (the parser descends
// recursively, so a deeper tree behind a passed check can exhaust the stack).
#include <rapidxml.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "webservice/xml_precheck.h"

using namespace zrkq;

namespace {

int ElementDepth(const rapidxml::xml_node<char>* node) {
  int deepest = 0;
  for (const rapidxml::xml_node<char>* c = node->first_node(); c; c = c->next_sibling())
    if (c->type() == rapidxml::node_element) deepest = std::max(deepest, ElementDepth(c));
  return node->type() == rapidxml::node_element ? deepest + 1 : deepest;
}

// The element depth of the parser's tree under the given flags; -1 when it refuses.
template <int Flags>
int ParsedDepth(std::string_view text) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  rapidxml::xml_document<char> doc;
  try {
    doc.parse<Flags>(buffer.data());
  } catch (const rapidxml::parse_error&) {
    return -1;
  }
  return ElementDepth(&doc);
}

constexpr int kSettingsFlags = rapidxml::parse_declaration_node | rapidxml::parse_comment_nodes |
                               rapidxml::parse_pi_nodes | rapidxml::parse_validate_closing_tags;
constexpr int kSoapFlags = rapidxml::parse_validate_closing_tags | rapidxml::parse_declaration_node;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ZRKQ_FUZZ_CHECK(IsValidUtf8(text) == (Utf16ToUtf8(Utf8ToUtf16(text)) == text));
  // The readers refuse a NUL before the parser sees the text (it would end it).
  if (text.find('\0') != std::string_view::npos) return 0;
  // The walk counts start tags that stay open; an empty element (<a/>) is a leaf and may
  // sit one level below them, which costs the parser one frame, never a descent.
  for (int limit : {3, 64}) {
    if (CheckMarkup(text, limit) != TMarkupProblem::None) continue;
    ZRKQ_FUZZ_CHECK(ParsedDepth<kSettingsFlags>(text) <= limit + 1);
    ZRKQ_FUZZ_CHECK(ParsedDepth<kSoapFlags>(text) <= limit + 1);
  }
  return 0;
}
