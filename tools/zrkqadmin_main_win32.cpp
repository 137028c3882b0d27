// zrkqadmin on Windows: wmain (linked with -municode) gets the arguments in UTF-16, so
// Japanese texts arrive whatever the console code page is. The standard streams are
// switched to binary: the output is UTF-8 bytes and the encrypted text's CR LF must
// not become CR CR LF.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/admin.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 units");

namespace {

class TStdIO : public zrkq::admin::TAdminIO {
 public:
  void WriteOut(std::string_view bytes) override { std::fwrite(bytes.data(), 1, bytes.size(), stdout); }
  void WriteErr(std::string_view bytes) override { std::fwrite(bytes.data(), 1, bytes.size(), stderr); }
  std::string ReadAllInput() override {
    std::string all;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) all.append(buffer, n);
    return all;
  }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::u16string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
  TStdIO io;
  const int code = zrkq::admin::RunAdmin(args, io);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("zrkqadmin: cannot write to standard output\n", stderr);
    return 1;
  }
  return code;
}
