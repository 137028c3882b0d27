/*
 * Converts CP932 bytes to UTF-8 through MultiByteToWideChar with code page 932, first sizing the
 * UTF-16 buffer, then filling it.
 */
#include <windows.h>

#include "platform/text.h"
#include "webservice/cp932.h"

namespace zrkq {

std::string Cp932ToUtf8(std::string_view bytes) {
  if (bytes.empty()) return {};
  constexpr UINT kCp932 = 932;
  const int n = static_cast<int>(bytes.size());
  const int len = MultiByteToWideChar(kCp932, 0, bytes.data(), n, nullptr, 0);
  // If sizing fails, each input byte becomes one U+FFFD.
  if (len <= 0) return Utf16ToUtf8(std::u16string(bytes.size(), u'\uFFFD'));
  std::u16string wide(static_cast<size_t>(len), u'\0');
  MultiByteToWideChar(kCp932, 0, bytes.data(), n, reinterpret_cast<wchar_t*>(wide.data()), len);
  return Utf16ToUtf8(wide);
}

}  // namespace zrkq
