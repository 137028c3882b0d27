#include "platform/profile.h"

#include "platform/profile_names.h"
#include "platform/text.h"

#include <unordered_set>

namespace zrkq::profile_detail {

std::u16string FoldedName(std::u16string_view name) {
  std::u16string folded(name);
  for (char16_t& c : folded)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return folded;
}

std::vector<std::u16string> WithoutRepeats(const std::vector<std::u16string>& names) {
  std::vector<std::u16string> out;
  std::unordered_set<std::u16string> seen;
  for (const std::u16string& name : names)
    if (seen.insert(FoldedName(name)).second) out.push_back(name);
  return out;
}

}  // namespace zrkq::profile_detail
