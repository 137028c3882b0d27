// zrkqadmin log-decode of a 16 MiB application log against the work it cannot avoid:
// one key derivation per entry, shared out over the CPUs the process may use.
//   - BM_LogDecodeDerivation: one TCrypto::DeriveKeyAndIV with the log key (one thread);
//   - BM_LogDecodeDerivationAllCores: derivations on every usable CPU at once (not a target);
//   - BM_LogDecode16MiB: log-decode, text output, of a 16 MiB log of short entries as the
//     tool writes them (about 93,000);
//   - BM_LogDecode16MiBDamaged: the same size with damaged entries among the good ones
//     (bodies cut short, bodies in the clear, empty bodies, text outside entries).
// bench/run.sh compares each decode with entries x one derivation / cores (counters
// "entries" and "cores"; cores: the CPUs this process may use, UsableCpuCount, the count
// log-decode itself starts its threads by, so that the bound means the same under
// taskset -c 0-2 as on the whole machine). The logs are made once, in a temporary
// folder; the command runs in-process through RunAdmin with its output counted and
// dropped.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "common/param_channel.h"
#include "crypto/crypto.h"
#include "platform/cpu_count.h"
#include "platform/text.h"
#include "tools/admin.h"
#include "zrkq_config.h"

namespace {

constexpr size_t kLogBytes = size_t{16} << 20;

using zrkq::bench::WorkFolder;

struct TLog {
  std::u16string Path;
  size_t Entries = 0;  // entries with a head line (text outside entries not counted)
};

// A log of kLogBytes made of application log entries with messages like the tool's.
// Encrypting every entry would cost as much as decoding the log, so the bodies are
// taken in turn from 512 encrypted messages; each entry still costs its own derivation.
TLog MakeLog(const std::string& name, bool damaged) {
  std::vector<std::string> bodies;
  for (int i = 0; i < 512; ++i) {
    const std::u16string message = u"【TFMZRKQMonitoringMain.ConnectVPN】RasDial ReturnCode = " +
                                   zrkq::AsciiToUtf16(std::to_string(600 + i)) + u" 接続に失敗しました";
    std::u16string body;
    if (!zrkq::TZRCON64Util::Encrypt(message, zrkq::config::kLogKey, body)) std::abort();
    bodies.push_back(zrkq::Utf16ToUtf8(body));
  }
  TLog log;
  log.Path = (WorkFolder() / (name + ".log")).u16string();
  std::string text;
  text.reserve(kLogBytes + 1024);
  for (size_t i = 0; text.size() < kLogBytes; ++i) {
    char head[64];
    std::snprintf(head, sizeof head, "[2026/12/%02zu %02zu:%02zu:%02zu] \r\n", 1 + i / 86400 % 28, i / 3600 % 24,
                  i / 60 % 60, i % 60);
    std::string body = bodies[i % bodies.size()];
    if (damaged) {
      switch (i % 11) {
        case 3: body.resize(body.size() - 4); break;  // no whole number of blocks
        case 6: body = "in the clear " + std::to_string(i); break;
        case 9: body.clear(); break;
        default: break;
      }
      if (i % 97 == 50) text += "stray text " + std::to_string(i) + "\r\n\r\n";
    }
    text += std::string(head) + (i % 5 == 0 ? "InfoMsgST/\r\n" : "ErrorMsgST/\r\n") + body +
            (i % 5 == 0 ? "\r\n/InfoMsgED\r\n\r\n" : "\r\n/ErrorMsgED\r\n\r\n");
    ++log.Entries;
  }
  std::ofstream(std::filesystem::path(log.Path), std::ios::binary | std::ios::trunc) << text;
  return log;
}

void Cores(benchmark::State& state) { state.counters["cores"] = static_cast<double>(zrkq::UsableCpuCount()); }

void BM_LogDecodeDerivation(benchmark::State& state) {
  const std::string key = zrkq::Utf16ToUtf8(zrkq::config::kLogKey);
  const zrkq::TBytes pass(key.begin(), key.end());
  const zrkq::TBytes header = {0x5a, 0x13, 0xc7, 0x02, 0x9e, 0x41, 0xf0, 0x6b, 0x88, 0x3d, 0x24};
  for (auto _ : state) {
    zrkq::TBytes k, iv;
    zrkq::TCrypto::DeriveKeyAndIV(pass, header, k, iv);
    benchmark::DoNotOptimize(k.data());
    benchmark::DoNotOptimize(iv.data());
  }
  Cores(state);
}
BENCHMARK(BM_LogDecodeDerivation)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same derivation on every usable CPU at once (64 per thread and iteration): what
// the machine gives when all those CPUs work, with whatever else runs on it. Not a target;
// bench/run.sh shows it beside the ratio, to tell a slow decode from a busy machine.
void BM_LogDecodeDerivationAllCores(benchmark::State& state) {
  const std::string key = zrkq::Utf16ToUtf8(zrkq::config::kLogKey);
  const zrkq::TBytes pass(key.begin(), key.end());
  const unsigned cores = zrkq::UsableCpuCount();
  constexpr int kPerThread = 64;
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < cores; ++t)
      threads.emplace_back([&pass]() {
        const zrkq::TBytes header = {0x5a, 0x13, 0xc7, 0x02, 0x9e, 0x41, 0xf0, 0x6b, 0x88, 0x3d, 0x24};
        for (int i = 0; i < kPerThread; ++i) {
          zrkq::TBytes k, iv;
          zrkq::TCrypto::DeriveKeyAndIV(pass, header, k, iv);
          benchmark::DoNotOptimize(k.data());
        }
      });
    for (std::thread& t : threads) t.join();
  }
  state.counters["derivations"] = static_cast<double>(cores * kPerThread);
  Cores(state);
}
BENCHMARK(BM_LogDecodeDerivationAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();

void Decode(benchmark::State& state, const TLog& log) {
  for (auto _ : state) {
    zrkq::bench::TCountingAdminIO io;
    if (zrkq::admin::RunAdmin({u"log-decode", log.Path}, io) != 0 || io.Out == 0 || io.Err != 0)
      state.SkipWithError("log-decode failed");
  }
  state.counters["entries"] = static_cast<double>(log.Entries);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * log.Entries));
  Cores(state);
}

void BM_LogDecode16MiB(benchmark::State& state) {
  static const TLog log = MakeLog("good", false);
  Decode(state, log);
}
BENCHMARK(BM_LogDecode16MiB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LogDecode16MiBDamaged(benchmark::State& state) {
  static const TLog log = MakeLog("damaged", true);
  Decode(state, log);
}
BENCHMARK(BM_LogDecode16MiBDamaged)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
