/*
 * Converts CP932 bytes straight to UTF-8 with iconv in 4 KiB output chunks, putting one U+FFFD in
 * place of each byte iconv refuses.
 */
#include <iconv.h>

#include <cerrno>

#include "webservice/cp932.h"

namespace zrkq {

std::string Cp932ToUtf8(std::string_view bytes) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
  std::string out;
  if (bytes.empty()) return out;
  iconv_t cd = iconv_open("UTF-8", "CP932");
  // Without a CP932 converter every input byte becomes a replacement character.
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    for (size_t k = 0; k < bytes.size(); ++k) out += kReplacement;
    return out;
  }
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char buf[4096];
  while (inLeft > 0) {
    char* o = buf;
    size_t oLeft = sizeof buf;
    const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(buf, static_cast<size_t>(o - buf));
    if (r != static_cast<size_t>(-1)) break;
    // E2BIG only means the buffer filled; its chunk is already appended, so conversion resumes.
    if (errno == E2BIG) continue;
    // EILSEQ (not CP932) or EINVAL (a lead byte at the end): one replacement, go on.
    out += kReplacement;
    ++in;
    --inLeft;
    // The reset drops any half-read sequence, so the next byte starts fresh.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return out;
}

}  // namespace zrkq
