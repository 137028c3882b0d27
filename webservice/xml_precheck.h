// Checks made on XML text before RapidXML parses it. RapidXML descends recursively and
// expands no entities of a DTD, so the readers of this folder (the SOAP response and the
// client settings document) bound the nesting and refuse a document type declaration
// before the parser sees the text; each reports the problem in its own words.
#pragma once

#include <cstddef>
#include <string_view>

namespace zrkq {

inline bool StartsWithAt(std::string_view s, size_t at, std::string_view prefix) {
  return s.substr(at, prefix.size()) == prefix;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view s);

enum class TMarkupProblem { None, DocumentType, TooDeep, NotWellFormed };

struct TMarkupCheck {
  TMarkupProblem Problem = TMarkupProblem::None;
  // The deepest element nesting met before the walk ended (an empty element counts as a
  // level); with None, the depth of the document's element tree.
  int Depth = 0;
  // NotWellFormed: RapidXML's own words for the fault and the byte offset it gives for
  // it, as its parse_error would report them.
  const char* What = "";
  size_t At = 0;
};

// A walk over the text by RapidXML's own grammar for the given parse flags (the flags
// the caller parses with): where a start tag, its name, an attribute and its quoted
// value, a comment, a CDATA section, a processing instruction, a closing tag and
// character data begin and end, and which character references it refuses. So it counts
// exactly the levels the parser would descend, and it stops where the parser would stop
// with an error: that is NotWellFormed, never a pass. A document type declaration (any
// "<!DOCTYPE" where the parser reads markup) is refused, and so is nesting deeper than
// maxDepth, at the first element below it. The text ends at its end or at a NUL, as the
// parser's terminated copy does. Whitespace normalization is not among the flags.
TMarkupCheck CheckMarkup(std::string_view s, int maxDepth, int parseFlags);

}  // namespace zrkq
