// zrkqadmin's standard streams, as every command reaches them through TAdminIO.
//
// The commands produce UTF-8 text. A Windows console gets it as UTF-16 (WriteConsoleW),
// so that Japanese text shows whatever the console's code page is; a file or a pipe
// gets the UTF-8 bytes unchanged, without a byte-order mark. Standard input typed at a
// Windows console is read as UTF-16 (ReadConsoleW) and handed on as UTF-8; anything
// else is handed on as the bytes it is. The host has no console of that kind: its
// streams carry bytes both ways.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zrkq::admin {

enum class TStandardStream { Output, Error };

// Writes UTF-8 text to the stream. A character split between two calls is written whole
// with the second. False when the write failed.
bool WriteStandard(TStandardStream stream, std::string_view utf8);

// Writes out what the stream still holds. False when anything written to it since the
// start failed (a full disk, a closed pipe).
bool FinishStandard(TStandardStream stream);

// All of standard input: from a console, the text typed up to end of input (Ctrl+Z on
// Windows) as UTF-8; otherwise the bytes as they come.
std::string ReadStandardInput();

// How much of utf8 (from its start) holds whole characters: a sequence cut short at the
// end stays out, to be completed by the next piece. Bytes that can never start or
// continue a sequence count as whole (they become U+FFFD).
size_t WholeUtf8Prefix(std::string_view utf8);

}  // namespace zrkq::admin
