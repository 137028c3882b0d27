// The wordings of the failures that zrkqadmin's commands share, so that each kind of
// failure reads the same in every command: the path in double quotes, then the
// system's reason.
//
//   cannot read "PATH": REASON       a file that is missing, a folder, unreadable
//   cannot write "PATH": REASON      an output that cannot be made or replaced
//   cannot decrypt "PATH": wrong key, or not an encrypted file
//
// RunAdmin puts "zrkqadmin: COMMAND: " in front of each.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

#include "tools/admin_cli.h"

namespace zrkq::admin {

// The system's reason for a failure with this Windows error code (the code the file
// functions report on every platform): on Windows the system's own text and the number
// ("Access is denied. (error 5)"), on other systems strerror's text of the errno it
// stands for ("Permission denied").
std::string SystemReason(uint32_t error);
// The same for an error of the standard library's file functions (std::filesystem).
std::string ErrorCodeReason(const std::error_code& error);

// The reason for a folder given where a file is wanted.
inline constexpr char kIsFolderReason[] = "it is a folder";

CommandError CannotRead(const std::u16string& path, const std::string& reason);
CommandError CannotWrite(const std::u16string& path, const std::string& reason);
// A file that does not decrypt under the key.
CommandError CannotDecryptFile(const std::u16string& path);
// The same for a text: the argument, or standard input.
CommandError CannotDecryptText();

}  // namespace zrkq::admin
