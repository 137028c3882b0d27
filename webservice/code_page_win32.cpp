/*
 * Converts the bytes of a declared encoding to UTF-8 through Windows: MultiByteToWideChar first
 * sizes the UTF-16 buffer, then fills it, and the UTF-16 copy is wiped once converted.
 */
#include <windows.h>

#include "platform/secure_zero.h"
#include "platform/text.h"
#include "webservice/code_page.h"

namespace zrkq {

std::optional<std::string> EncodedToUtf8(const TEncoding& encoding, std::string_view bytes) {
  if (encoding.CodePage == 0 || !IsValidCodePage(encoding.CodePage)) return std::nullopt;
  if (bytes.empty()) return std::string();
  const int n = static_cast<int>(bytes.size());
  const int len = MultiByteToWideChar(encoding.CodePage, 0, bytes.data(), n, nullptr, 0);
  // A failed sizing call yields one U+FFFD per input byte, so three bytes give three replacement
  // characters.
  if (len <= 0) return Utf16ToUtf8(std::u16string(bytes.size(), u'\uFFFD'));
  std::u16string wide(static_cast<size_t>(len), u'\0');
  MultiByteToWideChar(encoding.CodePage, 0, bytes.data(), n, reinterpret_cast<wchar_t*>(wide.data()), len);
  std::string out = Utf16ToUtf8(wide);
  SecureZero(wide);
  return out;
}

}  // namespace zrkq
