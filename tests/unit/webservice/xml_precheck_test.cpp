// The markup walk that runs before RapidXML: over generated documents full of the tag
// forms where a reading of the markup could part from the parser's, it must give the
// depth of the tree the parser builds, and stop with the parser's own words and offset
// wherever the parser stops.
#include "webservice/xml_precheck.h"

#include <gtest/gtest.h>
#include <rapidxml.hpp>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace zrkq {
namespace {

constexpr int kSettingsFlags = rapidxml::parse_declaration_node | rapidxml::parse_comment_nodes |
                               rapidxml::parse_pi_nodes | rapidxml::parse_validate_closing_tags;
constexpr int kResponseFlags = rapidxml::parse_validate_closing_tags | rapidxml::parse_declaration_node;
constexpr int kUnlimited = 1 << 30;

// What the parser makes of a document: the depth of its element tree, or where and why
// it stops.
struct TParsed {
  bool Ok = false;
  int Depth = 0;
  std::string What;
  size_t At = 0;
};

int TreeDepth(const rapidxml::xml_node<char>* n) {
  int deepest = 0;
  for (const rapidxml::xml_node<char>* c = n->first_node(); c; c = c->next_sibling())
    if (c->type() == rapidxml::node_element) deepest = std::max(deepest, 1 + TreeDepth(c));
  return deepest;
}

template <int Flags>
TParsed Parse(const std::string& doc) {
  std::vector<char> text(doc.begin(), doc.end());
  text.push_back('\0');
  auto parsed = std::make_unique<rapidxml::xml_document<char>>();
  TParsed r;
  try {
    parsed->parse<Flags>(text.data());
    r.Ok = true;
    r.Depth = TreeDepth(parsed.get());
  } catch (const rapidxml::parse_error& e) {
    r.What = e.what();
    r.At = static_cast<size_t>(e.where<char>() - text.data());
  }
  return r;
}

struct TFlagSet {
  const char* Name;
  int Flags;
  TParsed (*Parse)(const std::string&);
};
const TFlagSet kFlagSets[] = {
    {"client settings document", kSettingsFlags, Parse<kSettingsFlags>},
    {"SOAP response", kResponseFlags, Parse<kResponseFlags>},
    {"defaults", rapidxml::parse_default, Parse<rapidxml::parse_default>},
    {"no entity translation", rapidxml::parse_no_entity_translation, Parse<rapidxml::parse_no_entity_translation>},
};

// Start tags with the end tag they need (none: an empty element), leaves, and broken
// pieces, each a form where quotes, ">" or markup inside something could mislead.
struct TTagForm {
  const char* Open;
  const char* Close;
};
const TTagForm kTags[] = {
    {"<a>", "</a>"},
    {"<a\">", "</a\">"},
    {"<soap:En'velope>", "</soap:En'velope>"},
    {"<a'b\"c>", "</a'b\"c>"},
    {"<a\"x='1'>", "</a\"x='1'>"},
    {"<a=b>", "</a=b>"},
    {"<a<b>", "</a<b>"},
    {"<a!&;>", "</a!&;>"},
    {"<a b='>'>", "</a>"},
    {"<a b=\">'\" c='\"'>", "</a \r\n>"},
    {"<a\tb = '1'c=\"2\"\r\n>", "</a>"},
    {"<a b\"c='1'>", "</a>"},
    {"<a b='&amp;&lt;&#x41;&#65;&#x3042;&bogus;'>", "</a>"},
    {"<a/>", nullptr},
    {"<a b='/>'/>", nullptr},
    {"<a\"/>", nullptr},
    {"<a'\t/>", nullptr},
};
const char* const kLeaves[] = {
    "text",
    " \r\n\t",
    "&amp;&lt;&gt;&quot;&apos;&#x3042;&#12354;",
    "> ' \" = / ?",
    "&",
    "<!-- <a> ' \" > -->",
    "<!---->",
    "<![CDATA[ <a> ' \" ]]>",
    "<![CDATA[]]>",
    "<?pi '>' <a> ?>",
    "<?pi?>",
    "<?xml version='1.0'?>",
    "<?XmL a=\"?>\"?>",
    "<?xml?>",
    "<!x '>",
    "<!ELEMENT a ANY>",
    "<!-x>",
    "<![CDAT x>",
};
// "<?\?>" escapes its second "?" so that "??>" is no trigraph.
const std::string kBroken[] = {
    "<",
    "<a",
    "<a b='1'",
    "<a b='x>",
    "<a b=\"x",
    "<a b>",
    "<a b=c>",
    "<a b='1'/",
    "</a",
    "</>",
    "</ a>",
    "</b>",
    "<a/b>",
    "<a / >",
    "<!--",
    "<!-- - ->",
    "<![CDATA[",
    "<?pi",
    "<?",
    "<?\?>",
    "<? x?>",
    "<?xml v='1'>",
    "<?xml ?",
    "<!x",
    "&#x110000;",
    "&#1114112;",
    "&#65",
    "&#;",
    "&#x;",
    "&#xFFFFFFFFFFFFFFFF41;",
    "<a b='&#x110000;'>",
    "<a b='&amp;&#x110000;'>",
    "&amp;&#99999999;",
    "\xEF\xBB\xBF",
    std::string("\0<a>", 4),
    "'",
    "\"",
    "=",
    "/>",
    ">",
};

// A random element tree of the forms above, then perhaps a few random breakages.
class TDocumentGenerator {
 public:
  explicit TDocumentGenerator(uint32_t seed) : FRandom(seed) {}

  std::string Next() {
    std::vector<std::string> pieces;
    if (Chance(3)) pieces.emplace_back(Chance(2) ? "<?xml version=\"1.0\" encoding=\"utf-8\"?>" : "\xEF\xBB\xBF");
    if (Chance(4)) pieces.push_back(Leaf());
    Element(pieces, 0);
    if (Chance(4)) pieces.push_back(Leaf());
    const size_t breakages = Chance(2) ? 0 : Pick(3) + 1;
    for (size_t k = 0; k < breakages; ++k) {
      const size_t at = Pick(pieces.size() + 1);
      const auto where = static_cast<std::ptrdiff_t>(at);
      switch (Pick(4)) {
        case 0: pieces.insert(pieces.begin() + where, Broken()); break;
        case 1:
          if (at < pieces.size()) pieces.erase(pieces.begin() + where);
          break;
        case 2: pieces.insert(pieces.begin() + where, kTags[Pick(std::size(kTags))].Open); break;
        case 3: {  // cut the text in the middle of something
          std::string text = Join(pieces);
          pieces = {text.substr(0, Pick(text.size() + 1))};
          break;
        }
      }
    }
    return Join(pieces);
  }

 private:
  bool Chance(size_t oneIn) { return Pick(oneIn) == 0; }
  size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(FRandom); }
  std::string Leaf() { return kLeaves[Pick(std::size(kLeaves))]; }
  std::string Broken() { return kBroken[Pick(std::size(kBroken))]; }
  static std::string Join(const std::vector<std::string>& pieces) {
    std::string out;
    for (const std::string& p : pieces) out += p;
    return out;
  }
  void Element(std::vector<std::string>& pieces, int depth) {
    const TTagForm& tag = kTags[Pick(std::size(kTags))];
    pieces.emplace_back(tag.Open);
    if (!tag.Close) return;
    const size_t children = depth >= 6 ? 0 : Pick(4);
    for (size_t k = 0; k < children; ++k) {
      if (Chance(2)) pieces.push_back(Leaf());
      Element(pieces, depth + 1);
    }
    if (Chance(3)) pieces.push_back(Leaf());
    pieces.emplace_back(tag.Close);
  }

  std::mt19937 FRandom;
};

std::string Printable(const std::string& doc) {
  std::string out;
  for (char c : doc) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) {
      out += c;
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    }
  }
  return out;
}

// The walk and the parser agree on each document: the same depth when the parser reads
// it (and the bound refuses exactly the documents deeper than it), the same error and
// offset when it does not.
void ExpectSameReading(const TFlagSet& flags, const std::string& doc, int& accepted) {
  const TParsed parsed = flags.Parse(doc);
  const TMarkupCheck check = CheckMarkup(doc, kUnlimited, flags.Flags);
  SCOPED_TRACE(std::string(flags.Name) + ": " + Printable(doc));
  if (parsed.Ok) {
    ++accepted;
    ASSERT_EQ(check.Problem, TMarkupProblem::None) << check.What << " at " << check.At;
    ASSERT_EQ(check.Depth, parsed.Depth);
    ASSERT_EQ(CheckMarkup(doc, parsed.Depth, flags.Flags).Problem, TMarkupProblem::None);
    if (parsed.Depth > 0) {
      ASSERT_EQ(CheckMarkup(doc, parsed.Depth - 1, flags.Flags).Problem, TMarkupProblem::TooDeep);
    }
  } else {
    ASSERT_EQ(check.Problem, TMarkupProblem::NotWellFormed) << "the parser stops: " << parsed.What;
    ASSERT_EQ(std::string(check.What), parsed.What);
    ASSERT_EQ(check.At, parsed.At);
  }
}

TEST(MarkupCheck, ReadsGeneratedDocumentsAsTheParserDoes) {
  TDocumentGenerator generator(20240611);
  int accepted = 0, total = 0;
  for (int i = 0; i < 6000; ++i) {
    const std::string doc = generator.Next();
    for (const TFlagSet& flags : kFlagSets) {
      ExpectSameReading(flags, doc, accepted);
      ++total;
      if (HasFatalFailure()) return;
    }
  }
  // Both kinds must be well represented, or the comparison proves little.
  EXPECT_GT(accepted, total / 5);
  EXPECT_LT(accepted, total * 4 / 5);
}

TEST(MarkupCheck, EveryPieceAloneAndInsideAnElement) {
  int accepted = 0;
  std::vector<std::string> pieces;
  for (const TTagForm& t : kTags) pieces.push_back(std::string(t.Open) + (t.Close ? t.Close : ""));
  for (const char* l : kLeaves) pieces.emplace_back(l);
  for (const std::string& b : kBroken) pieces.push_back(b);
  for (const std::string& p : pieces)
    for (const std::string& doc : {p, "<r>" + p + "</r>", "<r x='" + p + "'/>", "<r>" + p})
      for (const TFlagSet& flags : kFlagSets) ExpectSameReading(flags, doc, accepted);
}

TEST(MarkupCheck, QuotesOutsideValuesHideNoLevels) {
  const struct {
    const char* Name;
    std::string Doc;
    int Depth;
  } cases[] = {
      {"a quote in element names",
       "<soap:En'velope><soap:Body><soap:Fault><faultstring>></faultstring></soap:Fault></soap:Body></soap:En'velope>",
       4},
      {"a double quote in a name", "<a\"><b><c/></b></a\">", 3},
      {"a quote in an attribute name", "<a b\"c='1'><b><c/></b></a>", 3},
      {"> inside attribute values", "<a b='>' c=\">\"><b x='<b>'><c/></b></a>", 3},
      {"quotes in text, comments, CDATA and instructions", "<a>'<!-- \" --><![CDATA[ ' ]]><?p \" ?><b>\"<c/></b></a>",
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const TFlagSet& flags : kFlagSets) {
      EXPECT_EQ(CheckMarkup(c.Doc, kUnlimited, flags.Flags).Depth, c.Depth);
      EXPECT_EQ(CheckMarkup(c.Doc, c.Depth - 1, flags.Flags).Problem, TMarkupProblem::TooDeep);
      EXPECT_EQ(CheckMarkup(c.Doc, c.Depth, flags.Flags).Problem, TMarkupProblem::None);
    }
  }
}

// Each would overflow the parser's stack if it reached it.
TEST(MarkupCheck, DeepNestingBehindAnythingIsStoppedBeforeTheParser) {
  std::string levels;
  for (int i = 0; i < 300000; ++i) levels += "<b>";
  const struct {
    const char* Name;
    std::string Doc;
    TMarkupProblem Problem;
  } cases[] = {
      {"plain", levels, TMarkupProblem::TooDeep},
      {"behind a quote in a name", "<a\">" + levels, TMarkupProblem::TooDeep},
      {"behind a quote in an attribute name", "<a b'c='1'>" + levels, TMarkupProblem::TooDeep},
      {"behind a comment with a quote", "<!-- ' -->" + levels, TMarkupProblem::TooDeep},
      {"behind an unterminated value", "<a b='x>" + levels, TMarkupProblem::NotWellFormed},
      {"behind an unterminated tag", "<a " + levels, TMarkupProblem::NotWellFormed},
      {"behind a value without quotes", "<a b=x>" + levels, TMarkupProblem::NotWellFormed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const TFlagSet& flags : kFlagSets) {
      const TMarkupCheck check = CheckMarkup(c.Doc, 64, flags.Flags);
      EXPECT_EQ(check.Problem, c.Problem);
      EXPECT_LE(check.Depth, 65);
    }
  }
}

TEST(MarkupCheck, DocumentTypeWhereverTheParserReadsMarkup) {
  for (const TFlagSet& flags : kFlagSets) {
    SCOPED_TRACE(flags.Name);
    for (const char* doc : {"<!DOCTYPE r><r/>", "<?xml version='1.0'?>\n<!DOCTYPE r [<!ENTITY e 'x'>]><r>&e;</r>",
                            "<r><!DOCTYPE r></r>", "<r><!DOCTYPEr></r>"})
      EXPECT_EQ(CheckMarkup(doc, 64, flags.Flags).Problem, TMarkupProblem::DocumentType) << doc;
    for (const char* doc : {"<r a='<!DOCTYPE r>'/>", "<r><!-- <!DOCTYPE r> --></r>", "<r><![CDATA[<!DOCTYPE r>]]></r>",
                            "<r><?p <!DOCTYPE r> ?></r>", "<r>&lt;!DOCTYPE r></r>"})
      EXPECT_EQ(CheckMarkup(doc, 64, flags.Flags).Problem, TMarkupProblem::None) << doc;
  }
}

}  // namespace
}  // namespace zrkq
