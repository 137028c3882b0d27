// Our cryptography against OpenSSL used directly, on the same inputs:
//   - key derivation: TCrypto::DeriveKeyAndIV against EVP_BytesToKey (SHA-256, 2048 rounds)
//     and against bare chains of SHA-256 compressions (OpenSSL's SHA256_Transform, and the
//     SHA extensions where the CPU has them);
//   - TSHA256Repeatable's two strategies (one reusable handle against a handle per round);
//   - TCrypto::EncryptStream / DecryptStream of 64 MiB against one-shot EVP AES-256-CBC.
// Before anything is timed, main() checks that each pair computes the same bytes, so a
// fast but wrong implementation cannot pass. bench/run.sh turns the JSON output into the
// ratios and targets.
#include <benchmark/benchmark.h>
// The reference chain calls SHA-256's block function directly (SHA256_Transform).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/sha.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "crypto/crypto.h"
#include "crypto/security.h"
#include "platform/stream.h"
#include "platform/text.h"

namespace {

using zrkq::TBytes;
using zrkq::TCrypto;
using zrkq::TMemoryStream;

constexpr size_t kKeyBytes = 32;
constexpr size_t kIVBytes = 16;
constexpr size_t kSaltBytes = 8;
constexpr int kRounds = 2048;
constexpr int64_t kStreamBytes = int64_t{64} << 20;

// Not a deployment key: any pass phrase will do; non-ASCII so the UTF-8 step has work.
const std::u16string kPassPhrase = u"bench pass phrase \u00e9\u3042\u30ad\u30fc";
const TBytes kHeader = {0x5a, 0x13, 0xc7, 0x02, 0x9e, 0x41, 0xf0, 0x6b, 0x88, 0x3d, 0x24};

TBytes PassBytes() {
  const std::string s = zrkq::Utf16ToUtf8(kPassPhrase);
  return TBytes(s.begin(), s.end());
}

// Exposes the two strategies that RepeatHash chooses between.
class BenchRepeatable : public zrkq::TSHA256Repeatable {
 public:
  using TSHA256Repeatable::RepeatHashFresh;
  using TSHA256Repeatable::RepeatHashReusable;
};

struct EvpCtx {
  EVP_CIPHER_CTX* p = EVP_CIPHER_CTX_new();
  ~EvpCtx() { EVP_CIPHER_CTX_free(p); }
  EvpCtx(const EvpCtx&) = delete;
  EvpCtx& operator=(const EvpCtx&) = delete;
  EvpCtx() = default;
};

// One-shot AES-256-CBC with PKCS#7 padding; returns the output length or -1.
int64_t EvpCrypt(bool encrypt, const uint8_t* key, const uint8_t* iv, const uint8_t* in, int64_t n, uint8_t* out) {
  EvpCtx ctx;
  int len = 0, fin = 0;
  if (ctx.p == nullptr || !EVP_CipherInit_ex2(ctx.p, EVP_aes_256_cbc(), key, iv, encrypt ? 1 : 0, nullptr) ||
      !EVP_CipherUpdate(ctx.p, out, &len, in, static_cast<int>(n)) || !EVP_CipherFinal_ex(ctx.p, out + len, &fin))
    return -1;
  return int64_t{len} + fin;
}

bool EvpBytesToKey(const TBytes& pass, const TBytes& header, uint8_t* key, uint8_t* iv) {
  return EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha256(), header.data(), pass.data(), static_cast<int>(pass.size()),
                        kRounds, key, iv) == static_cast<int>(kKeyBytes);
}

// The reference for the key derivation: 4096 SHA-256 compressions in a chain and nothing
// else: each digest, in SHA-256's byte order, is the one block of the next message,
// whose padding (a 32-byte message) is fixed and written once. What a derivation spends
// beyond this is its own overhead around the block function.
constexpr uint32_t kSha256InitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

void Sha256CompressionChain(uint8_t digest[32], int rounds) {
  SHA256_CTX ctx;
  alignas(16) uint32_t block[16] = {};
  std::memcpy(block, digest, 32);
  reinterpret_cast<uint8_t*>(block)[32] = 0x80;
  block[15] = __builtin_bswap32(256);  // the message length in bits, big-endian
  for (int i = 0; i < rounds; ++i) {
    std::memcpy(ctx.h, kSha256InitialState, sizeof kSha256InitialState);
    SHA256_Transform(&ctx, reinterpret_cast<const uint8_t*>(block));
    for (int w = 0; w < 8; ++w) block[w] = __builtin_bswap32(ctx.h[w]);
  }
  std::memcpy(digest, block, 32);
}

#if defined(__x86_64__) || defined(__i386__)
// The same chain on the x86 SHA extensions with nothing around the compression steps:
// the state stays in registers, and its words are the next message's first eight as they
// are. The floor of the derivation where the CPU has them (on the host the derivation
// runs on them too; this is written out here again so that the reference stands apart).
bool CpuHasShaNi() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  return __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_SSSE3) != 0 && (c & bit_SSE4_1) != 0 &&
         __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & bit_SHA) != 0;
}

alignas(16) constexpr uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Four compression steps with the schedule words w (group g).
__attribute__((target("sha,sse4.1,ssse3"), always_inline)) inline void Four(__m128i& abef, __m128i& cdgh, __m128i w,
                                                                            int g) {
  const __m128i wk = _mm_add_epi32(w, _mm_load_si128(reinterpret_cast<const __m128i*>(kK) + g));
  cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
  abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0e));
}

__attribute__((target("sha,sse4.1,ssse3"))) void Sha256ShaNiChain(uint8_t digest[32], int rounds) {
  const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  const __m128i abef0 =
      _mm_set_epi32(0x6a09e667, static_cast<int>(0xbb67ae85), 0x510e527f, static_cast<int>(0x9b05688c));
  const __m128i cdgh0 = _mm_set_epi32(0x3c6ef372, static_cast<int>(0xa54ff53a), 0x1f83d9ab, 0x5be0cd19);
  auto* io = reinterpret_cast<__m128i*>(digest);
  __m128i lo = _mm_shuffle_epi8(_mm_loadu_si128(io), swap);      // message words 0..3
  __m128i hi = _mm_shuffle_epi8(_mm_loadu_si128(io + 1), swap);  // 4..7
  for (int r = 0; r < rounds; ++r) {
    // m0..m3: the last four groups of four schedule words, m3 the newest.
    __m128i m0 = lo, m1 = hi, m2 = _mm_set_epi32(0, 0, 0, static_cast<int>(0x80000000u)),
            m3 = _mm_set_epi32(256, 0, 0, 0);
    __m128i abef = abef0, cdgh = cdgh0;
    Four(abef, cdgh, m0, 0), Four(abef, cdgh, m1, 1), Four(abef, cdgh, m2, 2), Four(abef, cdgh, m3, 3);
#pragma GCC unroll 12
    for (int g = 4; g < 16; ++g) {
      const __m128i next =
          _mm_sha256msg2_epu32(_mm_add_epi32(_mm_sha256msg1_epu32(m0, m1), _mm_alignr_epi8(m3, m2, 4)), m3);
      m0 = m1, m1 = m2, m2 = m3, m3 = next;
      Four(abef, cdgh, next, g);
    }
    abef = _mm_add_epi32(abef, abef0);
    cdgh = _mm_add_epi32(cdgh, cdgh0);
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1b), dchg = _mm_shuffle_epi32(cdgh, 0xb1);
    lo = _mm_blend_epi16(feba, dchg, 0xf0);
    hi = _mm_alignr_epi8(dchg, feba, 8);
  }
  _mm_storeu_si128(io, _mm_shuffle_epi8(lo, swap));
  _mm_storeu_si128(io + 1, _mm_shuffle_epi8(hi, swap));
}
#else
bool CpuHasShaNi() { return false; }
void Sha256ShaNiChain(uint8_t*, int) {}
#endif

// The data the stream benchmarks share, built once before anything is timed.
struct StreamData {
  TMemoryStream Plain;
  TMemoryStream Cipher;  // our EncryptStream of Plain: 11-byte header + ciphertext
  uint8_t Key[kKeyBytes] = {};
  uint8_t IV[kIVBytes] = {};
};

StreamData& Data() {
  static StreamData data;
  return data;
}

bool Fail(const char* what) {
  std::fprintf(stderr, "zrkq_bench: check failed: %s\n", what);
  return false;
}

// Each comparison's two sides must agree before their times mean anything.
bool Verify() {
  const TBytes pass = PassBytes();

  TBytes key, iv;
  if (!TCrypto::DeriveKeyAndIV(pass, kHeader, key, iv)) return Fail("DeriveKeyAndIV returned false");
  uint8_t evpKey[kKeyBytes], evpIv[kIVBytes];
  if (!EvpBytesToKey(pass, kHeader, evpKey, evpIv)) return Fail("EVP_BytesToKey");
  if (key != TBytes(evpKey, evpKey + kKeyBytes) || iv != TBytes(evpIv, evpIv + kIVBytes))
    return Fail("DeriveKeyAndIV and EVP_BytesToKey give different key or IV");

  BenchRepeatable hasher;
  hasher.Initialize();
  if (hasher.RepeatHashReusable(pass, {}, kRounds) != hasher.RepeatHashFresh(pass, {}, kRounds))
    return Fail("RepeatHash strategies differ");
  // The reference chain computes iterated SHA-256 of a digest, as RepeatHash does.
  const TBytes d1 = hasher.RepeatHash(pass, 1);
  uint8_t chained[32];
  std::memcpy(chained, d1.data(), 32);
  Sha256CompressionChain(chained, kRounds - 1);
  if (TBytes(chained, chained + 32) != hasher.RepeatHash(pass, kRounds))
    return Fail("the compression chain is not iterated SHA-256");
  if (CpuHasShaNi()) {
    std::memcpy(chained, d1.data(), 32);
    Sha256ShaNiChain(chained, kRounds - 1);
    if (TBytes(chained, chained + 32) != hasher.RepeatHash(pass, kRounds))
      return Fail("the SHA-NI compression chain is not iterated SHA-256");
  }

  StreamData& d = Data();
  d.Plain.SetSize(kStreamBytes);
  uint64_t x = 0x9e3779b97f4a7c15u;  // xorshift: incompressible, reproducible
  for (int64_t i = 0; i < kStreamBytes; i += 8) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    std::memcpy(d.Plain.Memory() + i, &x, 8);
  }
  auto cipher = TCrypto::EncryptStream(d.Plain, kPassPhrase);
  const int64_t body = kStreamBytes / 16 * 16 + 16;
  if (cipher->Size() != static_cast<int64_t>(TCrypto::kSaltHeaderSize) + body) return Fail("EncryptStream output size");
  d.Cipher.WriteBuffer(cipher->Memory(), cipher->Size());
  const TBytes header(cipher->Memory(), cipher->Memory() + TCrypto::kSaltHeaderSize);
  if (!EvpBytesToKey(pass, header, d.Key, d.IV)) return Fail("EVP_BytesToKey");

  // Our ciphertext is exactly what one-shot EVP makes, and EVP reads it back.
  const uint8_t* ct = d.Cipher.Memory() + TCrypto::kSaltHeaderSize;
  auto out = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(body));
  if (EvpCrypt(true, d.Key, d.IV, d.Plain.Memory(), kStreamBytes, out.get()) != body ||
      std::memcmp(out.get(), ct, static_cast<size_t>(body)) != 0)
    return Fail("EncryptStream and EVP encryption differ");
  if (EvpCrypt(false, d.Key, d.IV, ct, body, out.get()) != kStreamBytes ||
      std::memcmp(out.get(), d.Plain.Memory(), static_cast<size_t>(kStreamBytes)) != 0)
    return Fail("EVP decryption of EncryptStream output");
  auto plain = TCrypto::DecryptStream(d.Cipher, kPassPhrase);
  if (plain->Size() != kStreamBytes ||
      std::memcmp(plain->Memory(), d.Plain.Memory(), static_cast<size_t>(kStreamBytes)) != 0)
    return Fail("DecryptStream round trip");
  return true;
}

// ---------------------------------------------------------------- key derivation

void BM_DeriveKeyAndIV(benchmark::State& state) {
  const TBytes pass = PassBytes();
  for (auto _ : state) {
    TBytes key, iv;
    TCrypto::DeriveKeyAndIV(pass, kHeader, key, iv);
    benchmark::DoNotOptimize(key.data());
    benchmark::DoNotOptimize(iv.data());
  }
}
BENCHMARK(BM_DeriveKeyAndIV)->UseRealTime();

void BM_EVP_BytesToKey(benchmark::State& state) {
  const TBytes pass = PassBytes();
  for (auto _ : state) {
    uint8_t key[kKeyBytes], iv[kIVBytes];
    EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha256(), kHeader.data(), pass.data(), static_cast<int>(pass.size()), kRounds,
                   key, iv);
    benchmark::DoNotOptimize(key);
    benchmark::DoNotOptimize(iv);
  }
}
BENCHMARK(BM_EVP_BytesToKey)->UseRealTime();

// ---------------------------------------------------------------- repeated hash

void BM_Sha256CompressionChain(benchmark::State& state) {
  uint8_t digest[32] = {1};
  for (auto _ : state) {
    Sha256CompressionChain(digest, 2 * kRounds);
    benchmark::DoNotOptimize(digest);
  }
}
BENCHMARK(BM_Sha256CompressionChain)->UseRealTime();

// Registered in main() where the CPU has the SHA extensions.
void BM_Sha256ShaNiChain(benchmark::State& state) {
  uint8_t digest[32] = {1};
  for (auto _ : state) {
    Sha256ShaNiChain(digest, 2 * kRounds);
    benchmark::DoNotOptimize(digest);
  }
}

void BM_RepeatHashReusable(benchmark::State& state) {
  BenchRepeatable hasher;
  hasher.Initialize();
  const TBytes input = PassBytes();
  for (auto _ : state) benchmark::DoNotOptimize(hasher.RepeatHashReusable(input, {}, kRounds));
}
BENCHMARK(BM_RepeatHashReusable)->UseRealTime();

void BM_RepeatHashFresh(benchmark::State& state) {
  BenchRepeatable hasher;
  hasher.Initialize();
  const TBytes input = PassBytes();
  for (auto _ : state) benchmark::DoNotOptimize(hasher.RepeatHashFresh(input, {}, kRounds));
}
BENCHMARK(BM_RepeatHashFresh)->UseRealTime();

// ---------------------------------------------------------------- 64 MiB streams
// Ours includes the key derivation from the pass phrase and the in-memory result stream;
// EVP gets the derived key and a fresh output buffer per iteration.

void BM_EncryptStream(benchmark::State& state) {
  StreamData& d = Data();
  for (auto _ : state) {
    auto out = TCrypto::EncryptStream(d.Plain, kPassPhrase);
    benchmark::DoNotOptimize(out->Memory());
  }
  state.SetBytesProcessed(state.iterations() * kStreamBytes);
}
BENCHMARK(BM_EncryptStream)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_EVP_Encrypt(benchmark::State& state) {
  StreamData& d = Data();
  for (auto _ : state) {
    auto out = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(kStreamBytes + 16));
    const int64_t n = EvpCrypt(true, d.Key, d.IV, d.Plain.Memory(), kStreamBytes, out.get());
    if (n < 0) state.SkipWithError("EVP encryption failed");
    benchmark::DoNotOptimize(out.get());
  }
  state.SetBytesProcessed(state.iterations() * kStreamBytes);
}
BENCHMARK(BM_EVP_Encrypt)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DecryptStream(benchmark::State& state) {
  StreamData& d = Data();
  for (auto _ : state) {
    auto out = TCrypto::DecryptStream(d.Cipher, kPassPhrase);
    benchmark::DoNotOptimize(out->Memory());
  }
  state.SetBytesProcessed(state.iterations() * kStreamBytes);
}
BENCHMARK(BM_DecryptStream)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_EVP_Decrypt(benchmark::State& state) {
  StreamData& d = Data();
  const int64_t body = d.Cipher.Size() - static_cast<int64_t>(TCrypto::kSaltHeaderSize);
  const uint8_t* ct = d.Cipher.Memory() + TCrypto::kSaltHeaderSize;
  for (auto _ : state) {
    auto out = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(body));
    const int64_t n = EvpCrypt(false, d.Key, d.IV, ct, body, out.get());
    if (n != kStreamBytes) state.SkipWithError("EVP decryption failed");
    benchmark::DoNotOptimize(out.get());
  }
  state.SetBytesProcessed(state.iterations() * kStreamBytes);
}
BENCHMARK(BM_EVP_Decrypt)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!Verify()) return 1;
  if (CpuHasShaNi()) benchmark::RegisterBenchmark("BM_Sha256ShaNiChain", BM_Sha256ShaNiChain)->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
