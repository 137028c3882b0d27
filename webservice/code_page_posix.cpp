// The host converts a declared encoding as Windows does (MultiByteToWideChar with no
// flags), with iconv for the characters both agree on and Windows' own mappings where
// they differ:
// - A single-byte code page maps every byte to one character on its own. iconv's CP1255
//   and CP1258 merge a letter with a following combining mark and hold the letter back
//   until they see what follows; Windows never does. These code pages therefore go
//   through a table of the 256 bytes, each byte converted alone.
// - Windows gives bytes that the standard tables leave out a character of their own (a
//   C1 control, or one of the private use area), and its older ISO 8859-7, ISO 8859-8
//   and KOI8-U tables differ in a few bytes: the runs below. US-ASCII drops the eighth
//   bit.
// - In the double-byte code pages the single bytes 0x80, 0xA0 and 0xFD to 0xFF of
//   Shift_JIS (and their likes in EUC-JP, GBK and Big5) are characters on Windows.
// A double-byte sequence that the code page does not define stays U+FFFD here (Windows
// puts the code page's default character in its place).
#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <optional>

#include "platform/secure_zero.h"
#include "platform/text.h"
#include "webservice/code_page.h"

namespace zrkq {
namespace {

constexpr char16_t kReplacement = u'\uFFFD';

struct TByteRun {
  uint8_t First, Last;
  char16_t To;  // of First; the next bytes map to the next characters
};

struct TWindowsMapping {
  uint32_t CodePage;
  bool DoubleByte;
  std::initializer_list<TByteRun> Runs;  // where Windows differs from iconv
};

const TWindowsMapping kWindowsMappings[] = {
    {932, true, {{0x80, 0x80, 0x0080}, {0xA0, 0xA0, 0xF8F0}, {0xFD, 0xFF, 0xF8F1}}},
    {20932, true, {{0xA0, 0xA0, 0xF8F0}, {0xFF, 0xFF, 0xF8F3}}},
    {936, true, {{0xFF, 0xFF, 0xF8F5}}},
    {950, true, {{0xFF, 0xFF, 0xF8F8}}},
    {51949, true, {}},
    {20127, false, {{0x80, 0xFF, 0x0000}}},
    {28593,
     false,
     {{0xA5, 0xA5, 0xF7F5},
      {0xAE, 0xAE, 0xF7F6},
      {0xBE, 0xBE, 0xF7F7},
      {0xC3, 0xC3, 0xF7F8},
      {0xD0, 0xD0, 0xF7F9},
      {0xE3, 0xE3, 0xF7FA},
      {0xF0, 0xF0, 0xF7FB}}},
    {28596,
     false,
     {{0xA1, 0xA3, 0xF7C8},
      {0xA5, 0xAB, 0xF7CB},
      {0xAE, 0xBA, 0xF7D2},
      {0xBC, 0xBE, 0xF7DF},
      {0xC0, 0xC0, 0xF7E2},
      {0xDB, 0xDF, 0xF7E3},
      {0xF3, 0xFF, 0xF7E8}}},
    {28597,
     false,
     {{0xA1, 0xA1, 0x02BD},
      {0xA2, 0xA2, 0x02BC},
      {0xA4, 0xA5, 0xF7C2},
      {0xAA, 0xAA, 0xF7C4},
      {0xAE, 0xAE, 0xF7C5},
      {0xD2, 0xD2, 0xF7C6},
      {0xFF, 0xFF, 0xF7C7}}},
    {28598, false, {{0xA1, 0xA1, 0xF79C}, {0xAF, 0xAF, 0x203E}, {0xBF, 0xDE, 0xF79D}, {0xFB, 0xFF, 0xF7BD}}},
    {1250,
     false,
     {{0x81, 0x81, 0x0081}, {0x83, 0x83, 0x0083}, {0x88, 0x88, 0x0088}, {0x90, 0x90, 0x0090}, {0x98, 0x98, 0x0098}}},
    {1251, false, {{0x98, 0x98, 0x0098}}},
    {1252, false, {{0x81, 0x81, 0x0081}, {0x8D, 0x8D, 0x008D}, {0x8F, 0x90, 0x008F}, {0x9D, 0x9D, 0x009D}}},
    {1253,
     false,
     {{0x81, 0x81, 0x0081},
      {0x88, 0x88, 0x0088},
      {0x8A, 0x8A, 0x008A},
      {0x8C, 0x90, 0x008C},
      {0x98, 0x98, 0x0098},
      {0x9A, 0x9A, 0x009A},
      {0x9C, 0x9F, 0x009C},
      {0xAA, 0xAA, 0xF8F9},
      {0xD2, 0xD2, 0xF8FA},
      {0xFF, 0xFF, 0xF8FB}}},
    {1254, false, {{0x81, 0x81, 0x0081}, {0x8D, 0x90, 0x008D}, {0x9D, 0x9E, 0x009D}}},
    {1255,
     false,
     {{0x81, 0x81, 0x0081},
      {0x8A, 0x8A, 0x008A},
      {0x8C, 0x90, 0x008C},
      {0x9A, 0x9A, 0x009A},
      {0x9C, 0x9F, 0x009C},
      {0xCA, 0xCA, 0x05BA},
      {0xD9, 0xDF, 0xF88D},
      {0xFB, 0xFC, 0xF894},
      {0xFF, 0xFF, 0xF896}}},
    {1257,
     false,
     {{0x81, 0x81, 0x0081},
      {0x83, 0x83, 0x0083},
      {0x88, 0x88, 0x0088},
      {0x8A, 0x8A, 0x008A},
      {0x8C, 0x8C, 0x008C},
      {0x90, 0x90, 0x0090},
      {0x98, 0x98, 0x0098},
      {0x9A, 0x9A, 0x009A},
      {0x9C, 0x9C, 0x009C},
      {0x9F, 0x9F, 0x009F},
      {0xA1, 0xA1, 0xF8FC},
      {0xA5, 0xA5, 0xF8FD}}},
    {1258,
     false,
     {{0x81, 0x81, 0x0081}, {0x8A, 0x8A, 0x008A}, {0x8D, 0x90, 0x008D}, {0x9A, 0x9A, 0x009A}, {0x9D, 0x9E, 0x009D}}},
    {874,
     false,
     {{0x81, 0x84, 0x0081}, {0x86, 0x90, 0x0086}, {0x98, 0x9F, 0x0098}, {0xDB, 0xDE, 0xF8C1}, {0xFC, 0xFF, 0xF8C5}}},
    {21866, false, {{0xAE, 0xAE, 0x045E}, {0xBE, 0xBE, 0x040E}}},
};

const TWindowsMapping* MappingOf(uint32_t codePage) {
  for (const TWindowsMapping& m : kWindowsMappings)
    if (m.CodePage == codePage) return &m;
  return nullptr;
}

// Windows' character for a byte where it differs from iconv's.
std::optional<char16_t> WindowsByte(const TWindowsMapping* mapping, unsigned char byte) {
  if (mapping == nullptr) return std::nullopt;
  for (const TByteRun& run : mapping->Runs)
    if (byte >= run.First && byte <= run.Last) return static_cast<char16_t>(run.To + (byte - run.First));
  return std::nullopt;
}

class TIconv {
 public:
  explicit TIconv(const char* from) : FCd(iconv_open("UTF-16LE", from)) {}
  ~TIconv() {
    if (Ok()) iconv_close(FCd);
    SecureZero(FBuf, sizeof FBuf);
  }
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;
  bool Ok() const { return FCd != reinterpret_cast<iconv_t>(-1); }

  // Converts the bytes onto out; returns the failing byte's offset, or bytes.size()
  // when everything converted. A letter that the converter holds back for a possible
  // combining mark is given out by Flush.
  size_t Convert(std::string_view bytes, std::u16string& out) {
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    while (true) {
      char* o = FBuf;
      size_t oLeft = sizeof FBuf;
      const size_t r = iconv(FCd, &in, &inLeft, &o, &oLeft);
      Append(o, out);
      if (r != static_cast<size_t>(-1)) return bytes.size();
      if (errno != E2BIG) return bytes.size() - inLeft;
    }
  }

  // Gives out what the converter holds and puts it back in its initial state.
  void Flush(std::u16string& out) {
    char* o = FBuf;
    size_t oLeft = sizeof FBuf;
    iconv(FCd, nullptr, nullptr, &o, &oLeft);
    Append(o, out);
  }

 private:
  void Append(const char* end, std::u16string& out) const {
    for (const char* p = FBuf; p + 1 < end; p += 2)
      out += static_cast<char16_t>(static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8));
  }

  iconv_t FCd;
  char FBuf[4096];
};

std::optional<std::u16string> SingleByteToUtf16(const TEncoding& encoding, const TWindowsMapping* mapping,
                                                std::string_view bytes) {
  TIconv cd(encoding.IconvName);
  if (!cd.Ok()) return std::nullopt;
  std::array<char16_t, 256> table{};
  std::u16string one;
  for (unsigned b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    one.clear();
    const bool converted = cd.Convert(std::string_view(&byte, 1), one) == 1;
    cd.Flush(one);
    table[b] = WindowsByte(mapping, static_cast<unsigned char>(b))
                   .value_or(converted && one.size() == 1 ? one[0] : kReplacement);
  }
  std::u16string out;
  out.reserve(bytes.size());
  for (const char c : bytes) out += table[static_cast<unsigned char>(c)];
  return out;
}

std::optional<std::u16string> MultiByteToUtf16(const TEncoding& encoding, const TWindowsMapping* mapping,
                                               std::string_view bytes) {
  TIconv cd(encoding.IconvName);
  if (!cd.Ok()) return std::nullopt;
  std::u16string out;
  out.reserve(bytes.size());  // never more characters than bytes: no copy left unwiped
  while (!bytes.empty()) {
    const size_t done = cd.Convert(bytes, out);
    cd.Flush(out);
    if (done == bytes.size()) break;
    // Not of the encoding, or a sequence cut short at the end: one character, go on.
    out += WindowsByte(mapping, static_cast<unsigned char>(bytes[done])).value_or(kReplacement);
    bytes.remove_prefix(done + 1);
  }
  return out;
}

}  // namespace

std::optional<std::string> EncodedToUtf8(const TEncoding& encoding, std::string_view bytes) {
  if (encoding.CodePage == 0) return std::nullopt;
  const TWindowsMapping* mapping = MappingOf(encoding.CodePage);
  std::optional<std::u16string> wide = mapping != nullptr && mapping->DoubleByte
                                           ? MultiByteToUtf16(encoding, mapping, bytes)
                                           : SingleByteToUtf16(encoding, mapping, bytes);
  if (!wide) return std::nullopt;
  std::string out = Utf16ToUtf8(*wide);
  SecureZero(*wide);
  return out;
}

}  // namespace zrkq
