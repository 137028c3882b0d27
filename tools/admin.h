// zrkqadmin: the support and provisioning CLI. This is its portable core; the program
// entries (zrkqadmin_main_posix.cpp, zrkqadmin_main_win32.cpp) only turn the command
// line into UTF-16 arguments and connect the standard streams.
//
// Error convention: RunAdmin never throws. Usage errors, unreadable files and failed
// decryptions give a message on the error sink and exit code 1; success gives 0.
// Pass phrases never reach either sink.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zrkq::admin {

// The standard streams as byte sinks and source. The output sink receives UTF-8 text
// (and CR LF exactly as the encrypted text format lays it out), so the entries must
// write the bytes unchanged.
class TAdminIO {
 public:
  virtual ~TAdminIO() = default;
  virtual void WriteOut(std::string_view bytes) = 0;
  virtual void WriteErr(std::string_view bytes) = 0;
  // All of standard input, as bytes. Called only for a TEXT argument of "-".
  virtual std::string ReadAllInput() = 0;
};

// args are the arguments after the program name. Returns the exit code.
int RunAdmin(const std::vector<std::u16string>& args, TAdminIO& io);

}  // namespace zrkq::admin
