// Work that grows with outside input, each at several sizes so that bench/run.sh can
// check that the time per item stays flat (linear time) from the smallest size to the
// largest:
//   - zrkqadmin log-decode, text output, of one entry of many short lines;
//   - the INI reader listing the keys of a section of many keys;
//   - zrkqadmin settings-ini --read of a file of many sections.
// Files are made in a temporary folder; the commands run in-process through RunAdmin.
//
// The allocator keeps the memory it is given back (no trimming of the heap, no mapping
// of large blocks of their own): otherwise only the largest sizes hand their buffers back
// to the system after each repetition and fault them in again in the next, while the
// small ones reuse a warm heap, and the kernel's page faults (which a one-shot zrkqadmin
// pays at every size) would pass for growth of the reader.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "common/param_channel.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "tools/admin.h"
#include "zrkq_config.h"

namespace {

using zrkq::bench::WorkFolder;

[[maybe_unused]] const bool kHeapKept = [] {
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  return true;
}();

std::u16string WriteFile(const std::string& name, const std::string& bytes) {
  const std::filesystem::path path = WorkFolder() / name;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return path.u16string();
}

int Run(benchmark::State& state, const std::vector<std::u16string>& args) {
  zrkq::bench::TCountingAdminIO io;
  const int code = zrkq::admin::RunAdmin(args, io);
  if (io.Out + io.Err == 0) state.SkipWithError("no output");
  return code;
}

// One application log entry whose message has state.range(0) lines of two characters
// (CR LF breaks, as the tool writes them).
void BM_LogDecodeTextLines(benchmark::State& state) {
  const auto lines = static_cast<size_t>(state.range(0));
  std::u16string message;
  message.reserve(lines * 4);
  for (size_t i = 0; i < lines; ++i) message += u"ab\r\n";
  std::u16string body;
  if (!zrkq::TZRCON64Util::Encrypt(message, zrkq::config::kLogKey, body)) state.SkipWithError("encryption failed");
  const std::u16string log =
      WriteFile("lines" + std::to_string(lines) + ".log",
                "[2026/12/16 10:15:00] \r\nErrorMsgST/\r\n" + zrkq::Utf16ToUtf8(body) + "\r\n/ErrorMsgED\r\n\r\n");
  for (auto _ : state) {
    if (Run(state, {u"log-decode", log}) != 0) state.SkipWithError("log-decode failed");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines));
}
BENCHMARK(BM_LogDecodeTextLines)->Arg(4096)->Arg(16384)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime();

// One section of state.range(0) keys.
void BM_ProfileKeyNames(benchmark::State& state) {
  const auto keys = static_cast<size_t>(state.range(0));
  std::string text = "[Info]\r\n";
  for (size_t i = 0; i < keys; ++i) text += "Key" + std::to_string(i) + "=1\r\n";
  const std::u16string ini = WriteFile("keys" + std::to_string(keys) + ".ini", text);
  for (auto _ : state) {
    const std::vector<std::u16string> names = zrkq::ReadProfileKeyNames(ini, u"Info");
    if (names.size() != keys) state.SkipWithError("wrong key count");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * keys));
}
BENCHMARK(BM_ProfileKeyNames)->Arg(1024)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond)->UseRealTime();

// state.range(0) sections, each with a comment and no key. Keys are left out: each value
// costs key derivations (the same at every size) that would hide the cost of reading.
void BM_SettingsIniRead(benchmark::State& state) {
  const auto sections = static_cast<size_t>(state.range(0));
  std::string text;
  for (size_t i = 0; i < sections; ++i) text += "[Section" + std::to_string(i) + "]\r\n;no keys\r\n";
  const std::u16string ini = WriteFile("sections" + std::to_string(sections) + ".ini", text);
  for (auto _ : state) {
    if (Run(state, {u"settings-ini", u"--read", ini}) != 0) state.SkipWithError("settings-ini --read failed");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * sections));
}
BENCHMARK(BM_SettingsIniRead)->Arg(1024)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
