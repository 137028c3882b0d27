// The check of one stored value of Setting.ini and the integer conversion of the values:
// their own unit, so that zrkqadmin, which reads the settings file as the tool does,
// links them without the rest of the run.
#include "app/setting_value.h"

#include <cstdint>
#include <string>

#include "crypto/crypto.h"
#include "crypto/hash_text.h"
#include "platform/exceptions.h"

namespace zrkq {

int DecodeSettingValue(const std::u16string& AStored, const std::u16string& AKey, std::u16string& AValue) {
  constexpr size_t kHashLength = 32;
  AValue.clear();
  bool decrypted = false;
  try {
    if (!TCrypto::GetDecryptedString(AStored, AKey, AValue)) {
      AValue.clear();
      return 1;
    }
    decrypted = true;
    const std::u16string hashPart = AValue.substr(0, kHashLength);
    const std::u16string payload = AValue.size() > kHashLength ? AValue.substr(kHashLength) : std::u16string();
    // Exact comparison: a hash text in upper-case digits is not this system's and fails.
    if (HashTextOf(payload) != hashPart) return 1;  // the whole decrypted text stays in AValue
    AValue = payload;
    return 0;
  } catch (...) {
    if (!decrypted) AValue.clear();
    return 1;
  }
}

namespace {

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

int StrToInt(const std::u16string& text) {
  auto fail = [&]() -> int { throw EConvertError(u"'" + text + u"' is not a valid integer value"); };
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  int base = 10;
  if (i < text.size() && text[i] == u'$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  if (i == text.size()) return fail();
  // Hexadecimal texts name the 32-bit pattern ("$FFFFFFFF" is -1); decimal ones must fit.
  const int64_t limit = base == 16 ? int64_t{0xFFFFFFFF} : (negative ? int64_t{1} << 31 : (int64_t{1} << 31) - 1);
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = HexDigit(text[i]);
    if (digit < 0 || digit >= base) return fail();
    value = value * base + digit;
    if (value > limit) return fail();
  }
  if (base == 16) value = static_cast<int32_t>(static_cast<uint32_t>(value));
  return static_cast<int>(negative ? -value : value);
}

}  // namespace zrkq
