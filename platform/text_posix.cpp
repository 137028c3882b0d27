// Host stand-in for the Windows ANSI code page: iconv with the code page of the build.
#include <iconv.h>

#include <cerrno>
#include <memory>

#include "platform/text.h"
#include "zrkq_config.h"

namespace zrkq {
namespace {

struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvPtr = std::unique_ptr<void, IconvCloser>;

IconvPtr Open(const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  return IconvPtr(cd);
}

// Converts in pieces; on an unconvertible or invalid input unit, emits `replacement`
// and skips `skip` input bytes, so conversion never fails.
std::string Convert(iconv_t cd, const char* in, size_t inLeft, std::string_view replacement, size_t skip) {
  std::string out;
  char buf[1024];
  while (inLeft > 0) {
    char* o = buf;
    size_t oLeft = sizeof buf;
    char* i = const_cast<char*>(in);
    size_t r = iconv(cd, &i, &inLeft, &o, &oLeft);
    out.append(buf, o - buf);
    in = i;
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL (truncated sequence at the end). A letter that the converter
      // holds back for a combining mark (CP1255, CP1258) comes out first.
      o = buf;
      oLeft = sizeof buf;
      iconv(cd, nullptr, nullptr, &o, &oLeft);
      out.append(buf, o - buf);
      out.append(replacement);
      size_t s = skip < inLeft ? skip : inLeft;
      // A UTF-16 surrogate pair that the code page lacks is one character; a high half
      // without its low half is one on its own, and what follows it is converted.
      if (skip == 2 && inLeft >= 4) {
        const auto high = static_cast<unsigned char>(in[1]), next = static_cast<unsigned char>(in[3]);
        if (high >= 0xD8 && high <= 0xDB && next >= 0xDC && next <= 0xDF) s = 4;
      }
      in += s;
      inLeft -= s;
    }
  }
  char* o = buf;
  size_t oLeft = sizeof buf;
  iconv(cd, nullptr, nullptr, &o, &oLeft);
  out.append(buf, o - buf);
  return out;
}

bool IsAscii(const char16_t* p, size_t n) {
  for (size_t k = 0; k < n; ++k)
    if (p[k] >= 0x80) return false;
  return true;
}

}  // namespace

std::string Utf16ToAnsi(std::u16string_view text) {
  if (IsAscii(text.data(), text.size())) return std::string(text.begin(), text.end());
  IconvPtr cd = Open(config::kHostCodePage, "UTF-16LE");
  if (!cd) return std::string(text.size(), '?');
  // char16_t is stored little-endian on every host this builds for.
  return Convert(static_cast<iconv_t>(cd.get()), reinterpret_cast<const char*>(text.data()), text.size() * 2, "?", 2);
}

std::u16string AnsiToUtf16(std::string_view bytes) {
  bool ascii = true;
  for (unsigned char c : bytes) ascii = ascii && c < 0x80;
  if (ascii) return std::u16string(bytes.begin(), bytes.end());
  IconvPtr cd = Open("UTF-16LE", config::kHostCodePage);
  if (!cd) return std::u16string(bytes.size(), u'\uFFFD');
  std::string raw = Convert(static_cast<iconv_t>(cd.get()), bytes.data(), bytes.size(), std::string("\xFD\xFF", 2), 1);
  std::u16string out(raw.size() / 2, u'\0');
  for (size_t k = 0; k < out.size(); ++k)
    out[k] = static_cast<char16_t>(static_cast<unsigned char>(raw[2 * k]) |
                                   (static_cast<unsigned char>(raw[2 * k + 1]) << 8));
  return out;
}

}  // namespace zrkq
