// The encrypted phonebooks as text (see vpn_connect_manager.h for the dial that uses
// them): where they lie below the program folder for a product line and Windows
// generation, how their decrypted bytes read as lines and are written back, and the
// expansion of line 1, the entry's section header with a "%s" for the entry name.
// Pure functions of their arguments; nothing here touches the machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exceptions.h"
#include "platform/os_version.h"
#include "platform/stream.h"

namespace zrkq {

// Windows 7 or later (6.1 on), Windows 10 or later.
bool IsAboveWin7(OsVersion v);
bool IsAboveWin10(OsVersion v);

// The encrypted phonebook below the program folder: CON7\ZRCON7, CONV\ZRCONV,
// CON7\KQCON7 or CONV\KQCONV (with the platform's delimiter).
std::u16string PhonebookRelativePath(bool isZora, OsVersion v);

// Line 1 of a phonebook with the entry name put in. Our own expansion, never a
// printf-family call, because the pattern comes from a file: "%s" takes the entry name
// (once; a second "%s" has no argument), "%%" gives "%". Every other "%" sequence (a
// trailing "%", "%d", "%-10s", "%1$s", "%n", ...) raises EConvertError; nothing of the
// pattern is evaluated.
std::u16string ExpandPhonebookPattern(std::u16string_view pattern, std::u16string_view entryName);

// The lines of a phonebook text and the encoding they were read in.
enum class TPhonebookEncoding { Ansi, Utf8, Utf16LE, Utf16BE };
struct TPhonebookText {
  TPhonebookEncoding Encoding = TPhonebookEncoding::Ansi;
  std::vector<std::u16string> Lines;
};
// Reads the bytes as a text reader does: the encoding from a byte order mark (UTF-8,
// UTF-16 LE or BE), else the ANSI code page; lines end at CR LF, LF or CR, and a final
// line end does not start another line (no bytes: no lines).
TPhonebookText ReadPhonebookText(const uint8_t* data, size_t size);
// The lines, each followed by CR LF, in the encoding they were read in, with its byte
// order mark (none for ANSI).
TBytes WritePhonebookText(const TPhonebookText& text);

}  // namespace zrkq
