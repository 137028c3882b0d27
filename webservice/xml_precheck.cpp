#include "webservice/xml_precheck.h"

#include <cstdint>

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

TMarkupProblem CheckMarkup(std::string_view s, int maxDepth) {
  int depth = 0;
  size_t i = 0;
  auto skipPast = [&](size_t from, std::string_view end) {
    const size_t e = s.find(end, from);
    return e == std::string_view::npos ? s.size() : e + end.size();
  };
  while (i < s.size()) {
    if (s[i] != '<') {
      ++i;
    } else if (StartsWithAt(s, i, "<!--")) {
      i = skipPast(i + 4, "-->");
    } else if (StartsWithAt(s, i, "<![CDATA[")) {
      i = skipPast(i + 9, "]]>");
    } else if (StartsWithAt(s, i, "<?")) {
      i = skipPast(i + 2, "?>");
    } else if (StartsWithAt(s, i, "<!")) {
      if (StartsWithAt(s, i, "<!DOCTYPE")) return TMarkupProblem::DocumentType;
      i = skipPast(i + 2, ">");
    } else if (StartsWithAt(s, i, "</")) {
      --depth;
      i = skipPast(i + 2, ">");
    } else {
      size_t j = i + 1;
      char quote = 0;
      for (; j < s.size(); ++j) {
        const char c = s[j];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      if (j >= s.size()) break;
      if (s[j - 1] != '/' && ++depth > maxDepth) return TMarkupProblem::TooDeep;
      i = j + 1;
    }
  }
  return TMarkupProblem::None;
}

}  // namespace zrkq
