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

enum class TMarkupProblem { None, DocumentType, TooDeep };

// A walk over the markup that follows RapidXML's reading of comments, CDATA sections,
// processing instructions and quoted attribute values, so that it never counts fewer
// levels than the parser would descend. Malformed markup is left to the parser.
TMarkupProblem CheckMarkup(std::string_view s, int maxDepth);

}  // namespace zrkq
