/*
 * Converts the text to UTF-8, hashes those bytes with MD5, then writes each digest byte as two
 * lower-case hex digits.
 */
#include "crypto/hash_text.h"

#include "crypto/security.h"
#include "platform/text.h"

namespace zrkq {

std::u16string HashTextOf(std::u16string_view text) {
  const std::string utf8 = Utf16ToUtf8(text);
  TMD5 md5;
  // Hash raises EAssertionFailed unless Initialize has run first.
  md5.Initialize();
  const TBytes digest = md5.Hash(TBytes(utf8.begin(), utf8.end()));
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  std::u16string out;
  out.reserve(digest.size() * 2);
  for (uint8_t b : digest) {
    // High nibble first: byte 0xA7 gives "a" then "7".
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace zrkq
