// The host's standard streams carry bytes: UTF-8 text goes out as it is.
#include <cstdio>

#include "tools/admin_console.h"

namespace zrkq::admin {
namespace {

std::FILE* FileOf(TStandardStream stream) { return stream == TStandardStream::Output ? stdout : stderr; }

}  // namespace

bool WriteStandard(TStandardStream stream, std::string_view utf8) {
  return std::fwrite(utf8.data(), 1, utf8.size(), FileOf(stream)) == utf8.size();
}

bool FinishStandard(TStandardStream stream) {
  std::FILE* file = FileOf(stream);
  return std::fflush(file) == 0 && !std::ferror(file);
}

std::string ReadStandardInput() {
  std::string all;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) all.append(buffer, n);
  return all;
}

}  // namespace zrkq::admin
