#include "tools/zrkqadmin_main.h"

#include <cstdio>

#include "tools/admin.h"

namespace zrkq::admin {
namespace {

class TStdIO : public TAdminIO {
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

int RunAdminOnStandardStreams(const std::vector<std::u16string>& args) {
  TStdIO io;
  const int code = RunAdmin(args, io);
  // A full disk or a closed pipe must not pass for a complete answer.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("zrkqadmin: cannot write to standard output\n", stderr);
    return 1;
  }
  return code;
}

}  // namespace zrkq::admin
