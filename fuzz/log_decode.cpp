// The log reader of zrkqadmin log-decode: any file offered as a log, in the text and the
// JSON output; and logs written here by the programs' own writers (the tool's
// application log and the helper's shared error log) with any message, and any tail
// appended, then read back.
#include <cstdint>

#include "app/monitoring_main.h"
#include "common/param_channel.h"
#include "fuzz/fuzz_support.h"
#include "tools/admin_logs.h"

using namespace zrkq;

namespace {

class TSinkIO : public admin::TAdminIO {
 public:
  void WriteOut(std::string_view bytes) override { Out += bytes; }
  void WriteErr(std::string_view bytes) override { Err += bytes; }
  std::string ReadAllInput() override { return {}; }
  std::string Out, Err;
};

THeadlessMonitoringView view;
TManualClock fixedClock(fuzz::FixedTime());

void Decode(const std::u16string& file, bool json) {
  TSinkIO io;
  std::vector<std::u16string> args{u"log-decode"};
  if (json) args.push_back(u"--json");
  args.push_back(file);
  const std::optional<int> code = admin::RunLogCommand(args, io);
  ZRKQ_FUZZ_CHECK(code && (*code == 0 || *code == 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::TInput in = fuzz::SplitInput(data, size);
  const bool json = (in.Mode & 4) != 0;
  const std::filesystem::path folder = fuzz::PrivateFolder();
  switch (in.Mode & 3) {
    case 0: {  // a file as collected from a workstation
      const std::filesystem::path file = folder / "ZRKQConnect.log";
      fuzz::WriteFileBytes(file, in.Payload);
      Decode(fuzz::PathText(file), json);
      break;
    }
    case 1: {  // the tool's application log: one entry per line of the payload, then the rest
      TFMZRKQMonitoringMain form(view, fuzz::PathText(folder), fixedClock);
      const std::filesystem::path log = form.GetLogFilePath();
      std::filesystem::create_directories(log.parent_path());
      std::filesystem::remove(log);
      form.FLogFilePath = form.GetLogFilePath();
      std::string_view rest = in.Payload;
      for (int n = 0; n < 3 && !rest.empty(); ++n) {
        const size_t end = rest.find('\n');
        const std::u16string message = fuzz::TextOf(in.Mode, rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (n == 1) form.WriteExceptionEntry(u"TFMZRKQMonitoringMain.ConnectVPN", message);
        else
          form.WriteErrorEntry(message);
      }
      std::ofstream(log, std::ios::binary | std::ios::app)
          .write(rest.data(), static_cast<std::streamsize>(rest.size()));
      Decode(fuzz::PathText(log), json);
      break;
    }
    default: {  // the shared error log of the helper, encrypted and clear records
      TErrorLogContext context;
      context.ProgramData = fuzz::PathText(folder);
      context.ExecutablePath = fuzz::PathText(folder / "ZRCON64.exe");
      context.Clock = &fixedClock;
      const std::filesystem::path log = TZRCON64Util::ErrorLogFile(context);
      std::filesystem::remove(log);
      const size_t cut = in.Payload.find('\n');
      TZRCON64Util::WriteErrorLog(fuzz::TextOf(in.Mode, in.Payload.substr(0, cut)), (in.Mode & 2) != 0, context);
      if (cut != std::string_view::npos)
        std::ofstream(log, std::ios::binary | std::ios::app)
            .write(in.Payload.data() + cut + 1, static_cast<std::streamsize>(in.Payload.size() - cut - 1));
      Decode(fuzz::PathText(log), json);
      break;
    }
  }
  return 0;
}
