// zrkq_bench_memory <bytes> [directory]
//
// Encrypts a file of the given size to a second file with TAes256Crypt and decrypts that
// to a third, and prints how far the peak resident set grew meanwhile. The cipher works
// through fixed chunk buffers, so the growth must be the same for any input size; a
// version that read the whole input into memory would grow with it. The round trip is
// checked chunk by chunk afterwards, and the three files are removed on every path.
//
// Output: one line "size_bytes=<n> peak_rss_growth_kib=<k> method=<how>".
// Exit status: 0 when the round trip holds, 1 otherwise, 2 for bad arguments.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "crypto/security.h"
#include "platform/stream.h"
#include "platform/text.h"

namespace {

using zrkq::TBytes;
using zrkq::TFileMode;
using zrkq::TFileStream;

constexpr size_t kIoChunk = 64 * 1024;

// Removes the files it was given when the program leaves its scope, by any path.
struct TempFiles {
  std::string Paths[3];
  ~TempFiles() {
    for (const std::string& p : Paths)
      if (!p.empty()) ::unlink(p.c_str());
  }
};

// A field of /proc/self/status in KiB, or -1.
long StatusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
  return -1;
}

long MaxRssKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;  // KiB on Linux
}

// Resets the peak to the current resident set so that the peak after the work belongs to
// the work alone (Linux 4.0 and later). Without it, the growth of ru_maxrss is used,
// which can only understate growth that stays below an earlier peak.
bool ResetPeak() {
  std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (f == nullptr) return false;
  const bool ok = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

bool WriteInput(const std::string& path, uint64_t size) {
  TFileStream out(zrkq::Utf8ToUtf16(path), TFileMode::fmCreate);
  TBytes chunk(kIoChunk);
  uint64_t x = 0x2545f4914f6cdd1du ^ size;
  for (uint64_t done = 0; done < size;) {
    for (size_t i = 0; i < chunk.size(); i += 8) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      std::memcpy(chunk.data() + i, &x, 8);
    }
    const auto n = static_cast<int64_t>(std::min<uint64_t>(chunk.size(), size - done));
    if (out.Write(chunk.data(), n) != n) return false;
    done += static_cast<uint64_t>(n);
  }
  return true;
}

int64_t FillChunk(TFileStream& s, TBytes& buf) {
  int64_t total = 0;
  while (total < static_cast<int64_t>(buf.size())) {
    const int64_t n = s.Read(buf.data() + total, static_cast<int64_t>(buf.size()) - total);
    if (n <= 0) break;
    total += n;
  }
  return total;
}

bool SameFiles(const std::string& a, const std::string& b) {
  TFileStream fa(zrkq::Utf8ToUtf16(a), TFileMode::fmOpenRead);
  TFileStream fb(zrkq::Utf8ToUtf16(b), TFileMode::fmOpenRead);
  TBytes ba(kIoChunk), bb(kIoChunk);
  for (;;) {
    const int64_t na = FillChunk(fa, ba);
    const int64_t nb = FillChunk(fb, bb);
    if (na != nb || std::memcmp(ba.data(), bb.data(), static_cast<size_t>(na)) != 0) return false;
    if (na == 0) return true;
  }
}

int64_t FileSize(const std::string& path) {
  TFileStream f(zrkq::Utf8ToUtf16(path), TFileMode::fmOpenRead);
  return f.Size();
}

int Run(uint64_t size, const std::string& dir) {
  TempFiles files;
  const std::string base = dir + "/zrkq_bench_memory." + std::to_string(::getpid());
  files.Paths[0] = base + ".plain";
  files.Paths[1] = base + ".enc";
  files.Paths[2] = base + ".dec";
  const std::u16string plainPath = zrkq::Utf8ToUtf16(files.Paths[0]);
  const std::u16string encPath = zrkq::Utf8ToUtf16(files.Paths[1]);
  const std::u16string decPath = zrkq::Utf8ToUtf16(files.Paths[2]);
  if (!WriteInput(files.Paths[0], size)) {
    std::fprintf(stderr, "zrkq_bench_memory: cannot write %s\n", files.Paths[0].c_str());
    return 1;
  }

  // A fixed test key, not a deployment value. The cipher is set up before the baseline:
  // the one-off provider and key objects are not what this program measures.
  TBytes key(32);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(0xa5 ^ (i * 7));
  const TBytes iv0 = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  zrkq::TAes256Crypt cipher;
  cipher.Initialize(key);

  const bool reset = ResetPeak();
  // Both readings from the same counter: VmRSS and VmHWM are summed differently by the
  // kernel and can disagree by some pages.
  const long before = reset ? StatusKiB("VmHWM") : MaxRssKiB();
  {
    TFileStream in(plainPath, TFileMode::fmOpenRead);
    TFileStream out(encPath, TFileMode::fmCreate);
    TBytes iv = iv0;
    cipher.Encrypt(iv, in, out);
  }
  {
    TFileStream in(encPath, TFileMode::fmOpenRead);
    TFileStream out(decPath, TFileMode::fmCreate);
    TBytes iv = iv0;
    cipher.Decrypt(iv, in, out);
  }
  const long after = reset ? StatusKiB("VmHWM") : MaxRssKiB();

  const int64_t expectedEnc = static_cast<int64_t>(size / 16 * 16 + 16);
  if (FileSize(files.Paths[1]) != expectedEnc) {
    std::fprintf(stderr, "zrkq_bench_memory: encrypted size %lld, expected %lld\n",
                 static_cast<long long>(FileSize(files.Paths[1])), static_cast<long long>(expectedEnc));
    return 1;
  }
  if (!SameFiles(files.Paths[0], files.Paths[2])) {
    std::fprintf(stderr, "zrkq_bench_memory: decrypted file differs from the input\n");
    return 1;
  }
  std::printf("size_bytes=%llu peak_rss_growth_kib=%ld method=%s\n", static_cast<unsigned long long>(size),
              after - before, reset ? "VmHWM-after-reset" : "ru_maxrss");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: zrkq_bench_memory <bytes> [directory]\n");
    return 2;
  }
  char* end = nullptr;
  errno = 0;
  const unsigned long long size = std::strtoull(argv[1], &end, 10);
  if (errno != 0 || end == argv[1] || *end != '\0' || argv[1][0] == '-') {
    std::fprintf(stderr, "zrkq_bench_memory: bad size '%s'\n", argv[1]);
    return 2;
  }
  const std::string dir = argc == 3 ? argv[2] : "/tmp";
  try {
    return Run(size, dir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zrkq_bench_memory: %s\n", e.what());
    return 1;
  }
}
