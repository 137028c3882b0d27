/*
 * Builds the transports' shared error messages and holds the process-wide transport.
 */
#include "webservice/http_transport.h"

#include "platform/text.h"

namespace zrkq {

std::u16string ResponseTooLargeMessage(size_t maxResponseBytes) {
  return u"the response is larger than " + AsciiToUtf16(std::to_string(maxResponseBytes)) + u" bytes and was not read";
}

std::u16string TimeoutMessage(const char16_t* which, uint32_t ms) {
  return u"the " + std::u16string(which) + u" time-out of " + AsciiToUtf16(std::to_string(ms)) + u" ms ran out";
}

std::shared_ptr<IHttpTransport> ProcessHttpTransport() {
  // Made once on first call (a thread-safe function-local static); every caller shares this
  // session and its cookies.
  static const std::shared_ptr<IHttpTransport> transport = MakeHttpTransport(THttpTimeouts{});
  return transport;
}

}  // namespace zrkq
