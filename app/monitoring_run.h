// The integer conversion of the recovery run's settings values.
#pragma once

#include <string>

namespace zrkq {

// The text as a 32-bit integer, the way the platform's StrToInt reads it: leading blanks,
// an optional sign, then decimal digits, or hexadecimal after "$" or "0x"; nothing may
// follow. Raises EConvertError "'<text>' is not a valid integer value" otherwise (also
// for the empty text and for a value out of range).
int StrToInt(const std::u16string& text);

}  // namespace zrkq
