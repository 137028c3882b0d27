// zrkqadmin's commands run in the test process, their standard streams captured.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/admin.h"

namespace zrkq::test {

struct TAdminCapture : admin::TAdminIO {
  std::string In;  // what the command reads from standard input
  std::string Out, Err;
  void WriteOut(std::string_view b) override { Out += b; }
  void WriteErr(std::string_view b) override { Err += b; }
  std::string ReadAllInput() override { return In; }
};

struct TAdminRun {
  int Code;
  std::string Out, Err;
};

inline TAdminRun Admin(const std::vector<std::u16string>& args, std::string input = {}) {
  TAdminCapture io;
  io.In = std::move(input);
  const int code = admin::RunAdmin(args, io);
  return {code, std::move(io.Out), std::move(io.Err)};
}

}  // namespace zrkq::test
