// The encrypted phonebooks as text: where they lie below the program folder, how their
// bytes read as lines and are written back, and the expansion of line 1's pattern.
#include "vpn/phonebook_text.h"

#include "platform/file.h"
#include "platform/secure_zero.h"
#include "platform/text.h"

namespace zrkq {

// Any 6.x above 6.0, or any major version above 6, counts; 6.0 does not.
bool IsAboveWin7(OsVersion v) { return v.Major > 6 || (v.Major == 6 && v.Minor > 0); }
bool IsAboveWin10(OsVersion v) { return v.Major >= 10; }

// Example: isZora on version 6.1 gives CON7, the delimiter, then ZRCON7; on 6.0 it gives CONV and
// ZRCONV.
std::u16string PhonebookRelativePath(bool isZora, OsVersion v) {
  const bool win7 = IsAboveWin7(v);
  return std::u16string(win7 ? u"CON7" : u"CONV") + kPathDelim +
         (isZora ? (win7 ? u"ZRCON7" : u"ZRCONV") : (win7 ? u"KQCON7" : u"KQCONV"));
}

std::u16string ExpandPhonebookPattern(std::u16string_view pattern, std::u16string_view entryName) {
  // The messages name the pattern only: it is the phonebook's section header, never a
  // secret, and nothing after it is echoed.
  auto invalid = [&] {
    return EConvertError(u"Format '" + std::u16string(pattern) + u"' invalid or incompatible with argument");
  };
  std::u16string out;
  // Only the first %s takes the entry name; a second one throws.
  bool argumentUsed = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != u'%') {
      out += pattern[i];
      continue;
    }
    // A % as the last character has no conversion after it. Examples: "[%s]" with "A" gives "[A]";
    // "100%%" gives "100%".
    if (i + 1 >= pattern.size()) throw invalid();
    const char16_t conversion = pattern[++i];
    if (conversion == u'%') {
      out += u'%';
    } else if (conversion == u's') {
      if (argumentUsed) throw EConvertError(u"No argument for format '" + std::u16string(pattern) + u"'");
      argumentUsed = true;
      out += entryName;
    } else {
      throw invalid();
    }
  }
  return out;
}

TPhonebookText ReadPhonebookText(const uint8_t* data, size_t size) {
  TPhonebookText text;
  std::u16string all;
  // The UTF-8 mark is tested first and skipped before conversion; without any mark the bytes are
  // read as ANSI.
  if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
    text.Encoding = TPhonebookEncoding::Utf8;
    all = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data) + 3, size - 3));
  } else if (size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) {
    const bool le = data[0] == 0xFF;
    text.Encoding = le ? TPhonebookEncoding::Utf16LE : TPhonebookEncoding::Utf16BE;
    all.reserve((size - 2) / 2);
    // Units are built from byte pairs: the LE bytes 0x41 0x00 give U+0041, and a trailing odd byte
    // is dropped.
    for (size_t i = 2; i + 1 < size; i += 2)  // an odd last byte is no character
      all += static_cast<char16_t>(le ? data[i] | data[i + 1] << 8 : data[i] << 8 | data[i + 1]);
  } else {
    text.Encoding = TPhonebookEncoding::Ansi;
    all = AnsiToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
  }
  size_t pos = 0;
  while (pos < all.size()) {
    size_t end = pos;
    while (end < all.size() && all[end] != u'\r' && all[end] != u'\n') ++end;
    text.Lines.emplace_back(all, pos, end - pos);
    pos = end;
    // CR LF counts as one line end, and a lone CR or LF as one. So "a\r\nb\n" gives the lines "a"
    // and "b", with no empty third line.
    if (pos < all.size()) pos += all[pos] == u'\r' && pos + 1 < all.size() && all[pos + 1] == u'\n' ? 2 : 1;
  }
  // The whole decrypted text is wiped once the lines have been copied out of it.
  SecureZero(all);
  return text;
}

TBytes WritePhonebookText(const TPhonebookText& text) {
  std::u16string all;
  for (const auto& line : text.Lines) {
    all += line;
    // Every line, the last included, ends with CR LF, so a text read without a final line end
    // gains one when written.
    all += u"\r\n";
  }
  TBytes out;
  switch (text.Encoding) {
    case TPhonebookEncoding::Ansi:
    case TPhonebookEncoding::Utf8: {
      // ANSI and UTF-8 share this path; only UTF-8 gets the three-byte mark.
      std::string bytes = text.Encoding == TPhonebookEncoding::Ansi ? Utf16ToAnsi(all) : Utf16ToUtf8(all);
      if (text.Encoding == TPhonebookEncoding::Utf8) out = {0xEF, 0xBB, 0xBF};
      out.insert(out.end(), bytes.begin(), bytes.end());
      SecureZero(bytes.data(), bytes.size());
      break;
    }
    case TPhonebookEncoding::Utf16LE:
    case TPhonebookEncoding::Utf16BE: {
      const bool le = text.Encoding == TPhonebookEncoding::Utf16LE;
      // Two bytes of mark plus two bytes per UTF-16 unit.
      out.reserve(2 + all.size() * 2);
      out.push_back(le ? 0xFF : 0xFE);
      out.push_back(le ? 0xFE : 0xFF);
      for (char16_t c : all) {
        const uint8_t lo = static_cast<uint8_t>(c & 0xFF), hi = static_cast<uint8_t>(c >> 8);
        out.push_back(le ? lo : hi);
        out.push_back(le ? hi : lo);
      }
      break;
    }
  }
  SecureZero(all);
  return out;
}

}  // namespace zrkq
