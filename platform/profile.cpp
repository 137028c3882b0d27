#include "platform/profile.h"

#include "platform/profile_names.h"

#include <unordered_set>

namespace zrkq::profile_detail {

std::u16string FoldedName(std::u16string_view name) {
  std::u16string folded(name);
  for (char16_t& c : folded)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return folded;
}

bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - 32);
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - 32);
    if (x != y) return false;
  }
  return true;
}

std::vector<std::u16string> WithoutRepeats(const std::vector<std::u16string>& names) {
  std::vector<std::u16string> out;
  std::unordered_set<std::u16string> seen;
  for (const std::u16string& name : names)
    if (seen.insert(FoldedName(name)).second) out.push_back(name);
  return out;
}

}  // namespace zrkq::profile_detail
