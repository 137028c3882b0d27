#include "tools/admin_console.h"

namespace zrkq::admin {

size_t WholeUtf8Prefix(std::string_view utf8) {
  // Look back over at most three continuation bytes for the lead byte of the last
  // sequence, and keep it out when its continuation bytes are not all there yet.
  const size_t size = utf8.size();
  for (size_t back = 1; back <= 4 && back <= size; ++back) {
    const auto c = static_cast<unsigned char>(utf8[size - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte
    const size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 1;
    return length > back ? size - back : size;
  }
  return size;
}

}  // namespace zrkq::admin
