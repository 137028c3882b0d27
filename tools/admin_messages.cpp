/*
 * Builds the shared failure errors of the admin commands: each puts the path, converted to UTF-8
 * by U8, in double quotes and adds either the caller's reason or a fixed wrong-key text.
 */
#include "tools/admin_messages.h"

namespace zrkq::admin {

CommandError CannotRead(const std::u16string& path, const std::string& reason) {
  return CommandError{"cannot read \"" + U8(path) + "\": " + reason};
}

CommandError CannotWrite(const std::u16string& path, const std::string& reason) {
  return CommandError{"cannot write \"" + U8(path) + "\": " + reason};
}

CommandError CannotDecryptFile(const std::u16string& path) {
  return CommandError{"cannot decrypt \"" + U8(path) + "\": wrong key, or not an encrypted file"};
}

CommandError CannotDecryptText() {
  return CommandError{"cannot decrypt the text: wrong key, or not an encrypted text"};
}

}  // namespace zrkq::admin
