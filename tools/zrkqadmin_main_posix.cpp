// zrkqadmin on POSIX: the arguments are UTF-8; the standard streams carry bytes as they are.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tools/admin.h"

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

int main(int argc, char** argv) {
  std::vector<std::u16string> args;
  for (int i = 1; i < argc; ++i) args.push_back(zrkq::Utf8ToUtf16(argv[i]));
  TStdIO io;
  const int code = zrkq::admin::RunAdmin(args, io);
  // A full disk or a closed pipe must not pass for a complete answer.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("zrkqadmin: cannot write to standard output\n", stderr);
    return 1;
  }
  return code;
}
