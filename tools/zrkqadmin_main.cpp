/*
 * Runs the admin CLI with the process's standard streams as its byte input and output, then
 * flushes both. A failed flush of standard output overrides RunAdmin's exit code with 1 and adds a
 * message on standard error.
 */
#include "tools/zrkqadmin_main.h"

#include <string>

#include "platform/text.h"
#include "tools/admin.h"
#include "tools/admin_console.h"

namespace zrkq::admin {
namespace {

class TStdIO : public TAdminIO {
 public:
  void WriteOut(std::string_view bytes) override { WriteStandard(TStandardStream::Output, bytes); }
  void WriteErr(std::string_view bytes) override { WriteStandard(TStandardStream::Error, bytes); }
  std::string ReadAllInput() override { return ReadStandardInput(); }
};

}  // namespace

int RunAdminOnStandardStreams(const std::vector<std::u16string>& args) {
  TStdIO io;
  const int code = RunAdmin(args, io);
  // A full disk or a closed pipe must not pass for a complete answer.
  if (!FinishStandard(TStandardStream::Output)) {
    // The first argument, the command, prefixes the message when there is one.
    const std::string command = args.empty() ? std::string() : Utf16ToUtf8(args[0]) + ": ";
    WriteStandard(TStandardStream::Error, "zrkqadmin: " + command + "cannot write to standard output\n");
    FinishStandard(TStandardStream::Error);
    return 1;
  }
  FinishStandard(TStandardStream::Error);
  return code;
}

}  // namespace zrkq::admin
