#include "platform/profile.h"

#include "platform/profile_names.h"

namespace zrkq::profile_detail {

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
  for (const std::u16string& name : names) {
    bool seen = false;
    for (const std::u16string& kept : out) seen = seen || SameName(kept, name);
    if (!seen) out.push_back(name);
  }
  return out;
}

}  // namespace zrkq::profile_detail
