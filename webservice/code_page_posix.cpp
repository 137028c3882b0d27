#include <iconv.h>

#include <cerrno>

#include "platform/secure_zero.h"
#include "webservice/code_page.h"

namespace zrkq {

std::optional<std::string> EncodedToUtf8(const TEncoding& encoding, std::string_view bytes) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
  if (encoding.CodePage == 0) return std::nullopt;
  iconv_t cd = iconv_open("UTF-8", encoding.IconvName);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char buf[4096];
  while (inLeft > 0) {
    char* o = buf;
    size_t oLeft = sizeof buf;
    const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(buf, static_cast<size_t>(o - buf));
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ (not of the encoding) or EINVAL (a sequence cut short at the end): one
    // replacement, go on.
    out += kReplacement;
    ++in;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  SecureZero(buf, sizeof buf);
  return out;
}

}  // namespace zrkq
