#include "webservice/xml_precheck.h"

#include <rapidxml.hpp>

#include <cstdint>
#include <vector>

namespace zrkq {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<uint8_t>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t c;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      c = b & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto t = static_cast<uint8_t>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      c = c << 6 | (t & 0x3F);
    }
    if ((len == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)))
      return false;
    i += len;
  }
  return true;
}

namespace {

// RapidXML's own character classes, so that names, attribute names, whitespace and the
// digits of a character reference end where the parser ends them.
using TTables = rapidxml::internal::lookup_tables<0>;

bool IsSpace(char c) { return TTables::lookup_whitespace[static_cast<uint8_t>(c)] != 0; }
bool IsNameChar(char c) { return TTables::lookup_node_name[static_cast<uint8_t>(c)] != 0; }
bool IsAttributeNameChar(char c) { return TTables::lookup_attribute_name[static_cast<uint8_t>(c)] != 0; }
uint8_t DigitOf(char c) { return TTables::lookup_digits[static_cast<uint8_t>(c)]; }

// The walk ends (the result is set) by throwing this; only CheckMarkup catches it.
struct TWalkEnd {};

// One walk, in the order of RapidXML's xml_document::parse, parse_node, parse_element,
// parse_node_attributes, parse_node_contents and skip_and_expand_character_refs. The
// recursion of parse_element / parse_node_contents is the stack of open elements here.
class TMarkupWalk {
 public:
  TMarkupWalk(std::string_view s, int maxDepth, int flags) : FText(s), FMaxDepth(maxDepth), FFlags(flags) {}

  TMarkupCheck Run() {
    if (StartsWithAt(FText, 0, "\xEF\xBB\xBF")) FPos = 3;  // parse_bom
    try {
      for (;;) {
        SkipSpace();
        if (FOpen.empty()) {
          if (At(FPos) == '\0') break;
          if (At(FPos) != '<') Fail("expected <", FPos);
          ++FPos;
          Node();
          continue;
        }
        if (At(FPos) != '<' && At(FPos) != '\0') Characters('<');
        if (At(FPos) == '\0') Fail("unexpected end of data", FPos);
        if (At(FPos + 1) == '/') {
          ClosingTag();
        } else {
          ++FPos;
          Node();
        }
      }
    } catch (const TWalkEnd&) {
    }
    return FResult;
  }

 private:
  // The parser reads a terminated copy: past the end, and from a NUL on, there is only 0.
  char At(size_t i) const { return i < FText.size() ? FText[i] : '\0'; }

  bool Matches(size_t at, std::string_view what) const {
    for (size_t k = 0; k < what.size(); ++k)
      if (At(at + k) != what[k]) return false;
    return true;
  }

  void SkipSpace() {
    while (IsSpace(At(FPos))) ++FPos;
  }
  void SkipName() {
    while (IsNameChar(At(FPos))) ++FPos;
  }

  // Past the next `end`; the end of the text first is the parser's error.
  void SkipPast(std::string_view end) {
    while (!Matches(FPos, end)) {
      if (At(FPos) == '\0') Fail("unexpected end of data", FPos);
      ++FPos;
    }
    FPos += end.size();
  }

  [[noreturn]] void Fail(const char* what, size_t at) {
    FResult.Problem = TMarkupProblem::NotWellFormed;
    FResult.What = what;
    FResult.At = at;
    throw TWalkEnd{};
  }
  [[noreturn]] void Refuse(TMarkupProblem problem) {
    FResult.Problem = problem;
    throw TWalkEnd{};
  }

  // After "<": a declaration, processing instruction, comment, CDATA section, other "<!"
  // markup, or an element.
  void Node() {
    const char c = At(FPos);
    if (c == '?') {
      ++FPos;
      if ((At(FPos) == 'x' || At(FPos) == 'X') && (At(FPos + 1) == 'm' || At(FPos + 1) == 'M') &&
          (At(FPos + 2) == 'l' || At(FPos + 2) == 'L') && IsSpace(At(FPos + 3))) {
        FPos += 4;
        if (FFlags & rapidxml::parse_declaration_node) {
          SkipSpace();
          Attributes();
          if (At(FPos) != '?' || At(FPos + 1) != '>') Fail("expected ?>", FPos);
          FPos += 2;
        } else {
          SkipPast("?>");
        }
        return;
      }
      if (FFlags & rapidxml::parse_pi_nodes) {
        const size_t target = FPos;
        SkipName();
        if (FPos == target) Fail("expected PI target", FPos);
      }
      SkipPast("?>");
    } else if (c == '!') {
      if (At(FPos + 1) == '-' && At(FPos + 2) == '-') {
        FPos += 3;
        SkipPast("-->");
      } else if (Matches(FPos + 1, "[CDATA[")) {
        FPos += 8;
        SkipPast("]]>");
      } else if (Matches(FPos + 1, "DOCTYPE")) {
        Refuse(TMarkupProblem::DocumentType);
      } else {
        ++FPos;
        SkipPast(">");
      }
    } else {
      Element();
    }
  }

  void Element() {
    const size_t name = FPos;
    SkipName();
    if (FPos == name) Fail("expected element name", FPos);
    // The level counts from its name on, whatever follows.
    const int depth = static_cast<int>(FOpen.size()) + 1;
    if (depth > FResult.Depth) FResult.Depth = depth;
    if (depth > FMaxDepth) Refuse(TMarkupProblem::TooDeep);
    const std::string_view elementName = FText.substr(name, FPos - name);
    SkipSpace();
    Attributes();
    if (At(FPos) == '>') {
      ++FPos;
      FOpen.push_back(elementName);
    } else if (At(FPos) == '/') {
      ++FPos;
      if (At(FPos) != '>') Fail("expected >", FPos);
      ++FPos;
    } else {
      Fail("expected >", FPos);
    }
  }

  // At "</" inside the innermost open element.
  void ClosingTag() {
    FPos += 2;
    const size_t name = FPos;
    SkipName();
    if ((FFlags & rapidxml::parse_validate_closing_tags) && FText.substr(name, FPos - name) != FOpen.back())
      Fail("invalid closing tag name", FPos);
    SkipSpace();
    if (At(FPos) != '>') Fail("expected >", FPos);
    ++FPos;
    FOpen.pop_back();
  }

  // name = "value" pairs: a quote opens a value only after a name and its "=".
  void Attributes() {
    while (IsAttributeNameChar(At(FPos))) {
      ++FPos;
      while (IsAttributeNameChar(At(FPos))) ++FPos;
      SkipSpace();
      if (At(FPos) != '=') Fail("expected =", FPos);
      ++FPos;
      SkipSpace();
      const char quote = At(FPos);
      if (quote != '\'' && quote != '"') Fail("expected ' or \"", FPos);
      ++FPos;
      Characters(quote);
      if (At(FPos) != quote) Fail("expected ' or \"", FPos);
      ++FPos;
      SkipSpace();
    }
  }

  // Character data or an attribute value, up to `stop` or the end, with the parser's
  // reading of entity and character references. The parser reports a character
  // reference beyond U+10FFFF where its translated copy has got to, which lies before
  // the reference by what the earlier references of this text saved.
  void Characters(char stop) {
    const bool translate = !(FFlags & rapidxml::parse_no_entity_translation);
    size_t saved = 0;
    for (char c; (c = At(FPos)) != stop && c != '\0';) {
      if (c != '&' || !translate) {
        ++FPos;
        continue;
      }
      const size_t amp = FPos;
      size_t length = 0;  // of a predefined entity reference
      switch (At(FPos + 1)) {
        case 'a': length = Matches(FPos + 2, "mp;") ? 5 : Matches(FPos + 2, "pos;") ? 6 : 0; break;
        case 'q': length = Matches(FPos + 2, "uot;") ? 6 : 0; break;
        case 'g':
        case 'l': length = Matches(FPos + 2, "t;") ? 4 : 0; break;
        case '#': {
          const bool hex = At(FPos + 2) == 'x';
          FPos += hex ? 3 : 2;
          unsigned long code = 0;  // the parser's type, which wraps as it does on this platform
          for (uint8_t d; (d = DigitOf(At(FPos))) != 0xFF; ++FPos) code = code * (hex ? 16 : 10) + d;
          size_t bytes = 1;
          if (!(FFlags & rapidxml::parse_no_utf8)) {
            if (code >= 0x110000) Fail("invalid numeric character entity", amp - saved);
            bytes = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
          }
          if (At(FPos) != ';') Fail("expected ;", FPos);
          ++FPos;
          saved += FPos - amp - bytes;
          continue;
        }
        default: break;
      }
      if (length == 0) {
        ++FPos;  // a lone "&" stays as written
      } else {
        FPos += length;
        saved += length - 1;
      }
    }
  }

  std::string_view FText;
  int FMaxDepth;
  int FFlags;
  size_t FPos = 0;
  std::vector<std::string_view> FOpen;  // names of the open elements, at most FMaxDepth
  TMarkupCheck FResult;
};

}  // namespace

TMarkupCheck CheckMarkup(std::string_view s, int maxDepth, int parseFlags) {
  return TMarkupWalk(s, maxDepth, parseFlags).Run();
}

}  // namespace zrkq
