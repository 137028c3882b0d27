// Shift_JIS as Windows reads it (code page 932, "Windows-31J"), for documents that
// declare that encoding whatever the machine's ANSI code page is.
#pragma once

#include <string>
#include <string_view>

namespace zrkq {

// CP932 bytes to UTF-8. Bytes that are not CP932 become U+FFFD; never throws.
std::string Cp932ToUtf8(std::string_view bytes);

}  // namespace zrkq
