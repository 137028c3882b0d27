// The checks made before RapidXML parses a SOAP response or the client settings
// document: the strict UTF-8 check against the UTF-8 decoder, and the markup walk
// against the parser itself under both readers' parse flags (the parser descends
// recursively, so a deeper tree behind a passed walk can exhaust the stack).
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

// What the parser makes of the text under the given flags: its tree's element depth,
// or its error's words and offset.
struct TParsed {
  bool Ok = false;
  int Depth = 0;
  std::string What;
  size_t At = 0;
};

template <int Flags>
TParsed Parse(std::string_view text) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  rapidxml::xml_document<char> doc;
  TParsed r;
  try {
    doc.parse<Flags>(buffer.data());
  } catch (const rapidxml::parse_error& e) {
    r.What = e.what();
    r.At = static_cast<size_t>(e.where<char>() - buffer.data());
    return r;
  }
  r.Ok = true;
  r.Depth = ElementDepth(&doc);
  return r;
}

// The walk and the parser agree: a pass is a document the parser reads, as deep as the
// walk said and no deeper than the limit; a refusal as not well-formed is the parser's
// own error at the same offset; a refusal for the depth is a tree deeper than the limit.
template <int Flags>
void Compare(std::string_view text, int limit) {
  const TMarkupCheck check = CheckMarkup(text, limit, Flags);
  const TParsed parsed = Parse<Flags>(text);
  switch (check.Problem) {
    case TMarkupProblem::None:
      ZRKQ_FUZZ_CHECK(parsed.Ok && parsed.Depth == check.Depth && parsed.Depth <= limit);
      break;
    case TMarkupProblem::NotWellFormed:
      ZRKQ_FUZZ_CHECK(!parsed.Ok && parsed.What == check.What && parsed.At == check.At);
      break;
    case TMarkupProblem::TooDeep: ZRKQ_FUZZ_CHECK(!parsed.Ok || parsed.Depth > limit); break;
    case TMarkupProblem::DocumentType: break;
  }
}

constexpr int kSettingsFlags = rapidxml::parse_declaration_node | rapidxml::parse_comment_nodes |
                               rapidxml::parse_pi_nodes | rapidxml::parse_validate_closing_tags;
constexpr int kSoapFlags = rapidxml::parse_validate_closing_tags | rapidxml::parse_declaration_node;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ZRKQ_FUZZ_CHECK(IsValidUtf8(text) == (Utf16ToUtf8(Utf8ToUtf16(text)) == text));
  for (int limit : {3, 64}) {
    Compare<kSettingsFlags>(text, limit);
    Compare<kSoapFlags>(text, limit);
  }
  return 0;
}
