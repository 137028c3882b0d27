/*
 * Gives the reason texts of the admin messages on Windows. For an error code it gives the system's
 * own message followed by the number, and it treats a standard library error of the system
 * category the same way.
 */
#include <windows.h>

#include <string>

#include "platform/text.h"
#include "tools/admin_messages.h"

namespace zrkq::admin {

std::string SystemReason(uint32_t error) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                 nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::u16string reason;
  // FormatMessageW allocates the buffer, which LocalFree releases; trailing blanks and line breaks
  // are trimmed, and when the system has no message only the number, such as "(error 5)", is
  // returned.
  if (n > 0 && text != nullptr) reason.assign(reinterpret_cast<const char16_t*>(text), n);
  if (text != nullptr) LocalFree(text);
  while (!reason.empty() && (reason.back() == u' ' || reason.back() == u'\r' || reason.back() == u'\n'))
    reason.pop_back();
  const std::string number = "(error " + std::to_string(error) + ")";
  return reason.empty() ? number : Utf16ToUtf8(reason) + " " + number;
}

// std::filesystem reports the system's error codes on Windows.
std::string ErrorCodeReason(const std::error_code& error) {
  return error.category() == std::system_category() ? SystemReason(static_cast<uint32_t>(error.value()))
                                                    : error.message();
}

}  // namespace zrkq::admin
