// One value of the encrypted settings file Setting.ini: the check of its stored text, and
// the integer conversion of the values the run reads as numbers. Shared by the tool's run
// and zrkqadmin (library zrkq_setting_value, without the rest of the run).
#pragma once

#include <string>

namespace zrkq {

// 0: decrypted with AKey, and the first 32 characters are the hash text of the rest,
// which is the value. 1 otherwise: AValue is empty when the decryption failed, or the
// whole decrypted text when the hash did not match. Never raises.
int DecodeSettingValue(const std::u16string& AStored, const std::u16string& AKey, std::u16string& AValue);

// The text as a 32-bit integer, the way the platform's StrToInt reads it: leading blanks,
// an optional sign, then decimal digits, or hexadecimal after "$" or "0x"; nothing may
// follow. Raises EConvertError "'<text>' is not a valid integer value" otherwise (also
// for the empty text and for a value out of range).
int StrToInt(const std::u16string& text);

}  // namespace zrkq
