/*
 * FWhat is converted from FMessage after the move, which works because FMessage is declared first;
 * index 3 gives "List index out of bounds (3)".
 */
#include "platform/exceptions.h"

#include "platform/text.h"

namespace zrkq {

Exception::Exception(std::u16string message) : FMessage(std::move(message)), FWhat(Utf16ToUtf8(FMessage)) {}

std::u16string EStringListError::ListIndexMessage(int index) {
  return u"List index out of bounds (" + AsciiToUtf16(std::to_string(index)) + u")";
}

}  // namespace zrkq
