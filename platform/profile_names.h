// Internal to the profile reader: name comparison and list clean-up shared by both
// platform parts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zrkq::profile_detail {

// The name with its ASCII letters in upper case: two names are the same
// (SameTextAscii, platform/text.h) when their folded names are equal.
std::u16string FoldedName(std::u16string_view name);
// The names in order, each (as SameTextAscii sees it) once.
std::vector<std::u16string> WithoutRepeats(const std::vector<std::u16string>& names);

}  // namespace zrkq::profile_detail
