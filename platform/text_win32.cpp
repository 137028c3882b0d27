/*
 * Converts through the machine's active ANSI code page, calling Windows twice: first for the
 * length, then into a string of that size.
 */
#include <windows.h>

#include "platform/text.h"

namespace zrkq {

std::string Utf16ToAnsi(std::u16string_view text) {
  if (text.empty()) return {};
  const auto* w = reinterpret_cast<const wchar_t*>(text.data());
  const int n = static_cast<int>(text.size());
  int len = WideCharToMultiByte(CP_ACP, 0, w, n, nullptr, 0, nullptr, nullptr);
  // A length of 0 means the conversion failed, and the result is then empty.
  std::string out(static_cast<size_t>(len > 0 ? len : 0), '\0');
  if (len > 0) WideCharToMultiByte(CP_ACP, 0, w, n, out.data(), len, nullptr, nullptr);
  return out;
}

std::u16string AnsiToUtf16(std::string_view bytes) {
  if (bytes.empty()) return {};
  const int n = static_cast<int>(bytes.size());
  int len = MultiByteToWideChar(CP_ACP, 0, bytes.data(), n, nullptr, 0);
  std::u16string out(static_cast<size_t>(len > 0 ? len : 0), u'\0');
  if (len > 0) MultiByteToWideChar(CP_ACP, 0, bytes.data(), n, reinterpret_cast<wchar_t*>(out.data()), len);
  return out;
}

}  // namespace zrkq
