/*
 * Formats IPv4 addresses as text: each address's four bytes become dotted decimal, and a list of
 * addresses becomes one semicolon-joined string.
 */
#include "webservice/local_addresses.h"

#include <string>

#include "platform/text.h"

namespace zrkq {

std::u16string JoinAddressList(const std::vector<std::u16string>& addresses) {
  std::u16string out;
  for (size_t i = 0; i < addresses.size(); ++i) {
    if (i > 0) out += u';';
    out += addresses[i];
  }
  return out;
}

std::u16string DottedQuad(const unsigned char (&bytes)[4]) {
  std::u16string out;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) out += u'.';
    // The unsigned char is promoted to int, so std::to_string gives its number: a byte 192 becomes
    // "192", not a character.
    out += AsciiToUtf16(std::to_string(bytes[i]));
  }
  return out;
}

}  // namespace zrkq
