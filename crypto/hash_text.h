#pragma once

#include <string>
#include <string_view>

namespace zrkq {

// The hash text of a text: MD5 of its UTF-8 bytes as 32 lower-case hex digits.
// Platform failures raise ENTStatusOSError.
std::u16string HashTextOf(std::u16string_view text);

}  // namespace zrkq
