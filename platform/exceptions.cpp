#include "platform/exceptions.h"

#include "platform/text.h"

namespace zrkq {

Exception::Exception(std::u16string message)
    : FMessage(std::move(message)), FWhat(Utf16ToUtf8(FMessage)) {}

}  // namespace zrkq
