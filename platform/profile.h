// The platform's INI profile reader: one value, the section names, the key names of a
// section. Every call opens and reads the file anew; nothing is cached.
//
// Windows: GetPrivateProfileStringW (buffers grow until the value or list fits, so
// values of any length come back whole).
//
// Host: a reader written to give the same results for the INI files this system reads
// (Setting.ini: ASCII sections, keys and Base64 values). It covers:
// - Encoding: a file that starts with the UTF-16LE byte order mark (FF FE) is UTF-16LE;
//   every other file is read in the ANSI code page. A UTF-8 byte order mark is not
//   recognised, as Windows does not: its bytes become ANSI characters at the start of the
//   first line, so a section header on that line is not one (a section on a later line
//   is unaffected). (Wine does recognise UTF-8 and UTF-16BE marks; Windows 10 does not.)
// - Lines end at CR, LF or any run of them. Blanks (space, tab, vertical tab, form feed,
//   and Ctrl-Z) around a line, around a key name and around a value are dropped; empty
//   lines are skipped.
// - "[name]": a line that starts with '[' and holds a ']' opens a section named by the
//   characters up to the last ']' (blanks inside the brackets are part of the name). A
//   '[' line without ']' is an ordinary line.
// - "key=value": the key is the text before the first '=', the value the rest. A value
//   enclosed in a matching pair of double or single quotes loses them. A line without
//   '=' is a key without a value (it reads as missing). Lines that start with ';' are
//   comments. Nothing after the value is a comment: "a=b ; c" has the value "b ; c".
// - Names are matched without regard to the case of ASCII letters (other characters
//   must match exactly) and with blanks around the asked-for names dropped. The first
//   section of a name is the one that counts: a duplicate section later in the file is
//   never searched, and within a section the first line of a key wins.
// - Lines before the first section belong to a section without a name.
// - A missing file, one that cannot be read (also one held by another process without
//   letting others read) reads as empty.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zrkq {

// The blanks that the profile functions drop around a line, a name and a value (Ctrl-Z
// is the DOS end-of-file mark).
inline bool IsProfileBlank(char16_t c) { return c == u' ' || (c >= 0x09 && c <= 0x0D) || c == 0x1A; }

// The value of key in section, or defaultValue when the file, section or key is missing.
std::u16string ReadProfileString(const std::u16string& fileName, const std::u16string& section,
                                 const std::u16string& key, const std::u16string& defaultValue);

// The names of the sections in file order (a name that occurs twice is listed once;
// the section without a name is not listed).
std::vector<std::u16string> ReadProfileSectionNames(const std::u16string& fileName);

// The key names of a section in file order (comments excepted; a key that occurs twice
// is listed once).
std::vector<std::u16string> ReadProfileKeyNames(const std::u16string& fileName, const std::u16string& section);

// One section of a file with each of its keys and the value read for it.
struct TProfileSection {
  std::u16string Name;
  std::vector<std::pair<std::u16string, std::u16string>> Values;  // key name, value
};

// The whole file as the calls above read it: each section that ReadProfileSectionNames
// lists, in that order, with each key that ReadProfileKeyNames lists for it and the value
// that ReadProfileString gives for that section and key (default: empty). The host reader
// reads and parses the file once for all of it.
std::vector<TProfileSection> ReadProfileSections(const std::u16string& fileName);

}  // namespace zrkq
