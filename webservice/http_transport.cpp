#include "webservice/http_transport.h"

#include "platform/text.h"

namespace zrkq {

std::u16string ResponseTooLargeMessage(size_t maxResponseBytes) {
  return u"the response is larger than " + AsciiToUtf16(std::to_string(maxResponseBytes)) +
         u" bytes and was not read";
}

}  // namespace zrkq
