// The two compression chains of sha256_chain.h: OpenSSL's block function, and the x86
// SHA extensions where the CPU has them.
//
// Why not OpenSSL alone: SHA256_Transform reloads the state from memory, checks the CPU
// and stores the state again for every block, and the digest must be turned into the
// next block's big-endian words in between; measured, that chain is about 1.06 times one
// that keeps the state in registers, which is most of the margin the derivation has to a
// bare chain. With the SHA extensions the digest of a round is, word for word, the first
// half of the next round's message, so a round is the 64 compression steps and nothing
// else.
#include "crypto/sha256_chain.h"

#include <openssl/opensslconf.h>
#include <openssl/sha.h>

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define ZRKQ_SHA_NI 1
#endif

#include "platform/secure_zero.h"

namespace zrkq::cng::sha256 {
namespace {

constexpr uint32_t kInitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

#ifndef OPENSSL_NO_DEPRECATED_3_0
void StoreBigEndian(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// The block of a 32-byte message: the message, 0x80, zeros, and 256 (its length in bits)
// in the last 8 bytes, big-endian.
void PrepareBlock(uint8_t block[64], const uint8_t* digest) {
  std::memset(block, 0, 64);
  std::memcpy(block, digest, kDigestBytes);
  block[kDigestBytes] = 0x80;
  block[62] = 0x01;
}

void RehashOpenSsl(uint8_t* digest, uint32_t count) {
  SHA256_CTX ctx;
  alignas(16) uint8_t block[64];
  PrepareBlock(block, digest);
  for (uint32_t n = 0; n < count; ++n) {
    std::memcpy(ctx.h, kInitialState, sizeof kInitialState);
    // SHA256_Transform is deprecated in OpenSSL 3 with the rest of the SHA256_* calls, in
    // favour of EVP, which has no call for one block: it stays in the library, and it is
    // the only public way to OpenSSL's block function.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    SHA256_Transform(&ctx, block);
#pragma GCC diagnostic pop
    for (size_t w = 0; w < 8; ++w) StoreBigEndian(block + 4 * w, ctx.h[w]);
  }
  std::memcpy(digest, block, kDigestBytes);
  SecureZero(block, sizeof block);
  SecureZero(&ctx, sizeof ctx);
}
#endif

#ifdef ZRKQ_SHA_NI
bool CpuHasShaNi() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  const bool ssse3 = (c & bit_SSSE3) != 0, sse41 = (c & bit_SSE4_1) != 0;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  return ssse3 && sse41 && (b & bit_SHA) != 0;
}

alignas(16) constexpr uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Compiled for the SHA extensions in this function alone; called only after the CPU
// check. Vectors are written high lane first, as _mm_set_epi32 takes them: "ABEF" holds
// A in lane 3 and F in lane 0.
__attribute__((target("sha,sse4.1,ssse3"))) void RehashShaNi(uint8_t* digest, uint32_t count) {
  // Bytes of each 32-bit lane reversed: SHA-256's big-endian words to lanes and back.
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  const __m128i abef0 = _mm_set_epi32(static_cast<int>(kInitialState[0]), static_cast<int>(kInitialState[1]),
                                      static_cast<int>(kInitialState[4]), static_cast<int>(kInitialState[5]));
  const __m128i cdgh0 = _mm_set_epi32(static_cast<int>(kInitialState[2]), static_cast<int>(kInitialState[3]),
                                      static_cast<int>(kInitialState[6]), static_cast<int>(kInitialState[7]));
  // Message words 8..15 of every round: 0x80 then zeros, and the length, 256, last.
  const __m128i w2 = _mm_set_epi32(0, 0, 0, static_cast<int>(0x80000000u));
  const __m128i w3 = _mm_set_epi32(256, 0, 0, 0);
  // Message words 0..7: the digest, words 0..3 and 4..7 with word 0 in lane 0.
  auto* const io = reinterpret_cast<__m128i*>(digest);
  __m128i dcba = _mm_shuffle_epi8(_mm_loadu_si128(io), byteSwap);
  __m128i hgfe = _mm_shuffle_epi8(_mm_loadu_si128(io + 1), byteSwap);
  const auto* const k = reinterpret_cast<const __m128i*>(kRoundConstants);
  for (uint32_t n = 0; n < count; ++n) {
    __m128i abef = abef0, cdgh = cdgh0;
    __m128i w[16];
    w[0] = dcba, w[1] = hgfe, w[2] = w2, w[3] = w3;
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
      // Words 4g..4g+3 of the schedule from the four groups before them.
      if (g >= 4)
        w[g] = _mm_sha256msg2_epu32(
            _mm_add_epi32(_mm_sha256msg1_epu32(w[g - 4], w[g - 3]), _mm_alignr_epi8(w[g - 1], w[g - 2], 4)), w[g - 1]);
      const __m128i wk = _mm_add_epi32(w[g], _mm_load_si128(k + g));
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);                           // steps 4g, 4g+1
      abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0e));  // steps 4g+2, 4g+3
    }
    abef = _mm_add_epi32(abef, abef0);
    cdgh = _mm_add_epi32(cdgh, cdgh0);
    // The new state A..H in word order: the next round's message words 0..7.
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1b);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xb1);
    dcba = _mm_blend_epi16(feba, dchg, 0xf0);
    hgfe = _mm_alignr_epi8(dchg, feba, 8);
  }
  _mm_storeu_si128(io, _mm_shuffle_epi8(dcba, byteSwap));
  _mm_storeu_si128(io + 1, _mm_shuffle_epi8(hgfe, byteSwap));
}
#endif

}  // namespace

bool Available(Compression with) {
  switch (with) {
    case Compression::OpenSsl:
#ifndef OPENSSL_NO_DEPRECATED_3_0
      return true;
#else
      return false;
#endif
    case Compression::ShaNi: {
#ifdef ZRKQ_SHA_NI
      static const bool has = CpuHasShaNi();
      return has;
#else
      return false;
#endif
    }
  }
  return false;
}

Compression Fastest() { return Available(Compression::ShaNi) ? Compression::ShaNi : Compression::OpenSsl; }

void RehashDigest(uint8_t* digest, uint32_t count, Compression with) {
  if (count == 0) return;
#ifdef ZRKQ_SHA_NI
  if (with == Compression::ShaNi) return RehashShaNi(digest, count);
#endif
#ifndef OPENSSL_NO_DEPRECATED_3_0
  RehashOpenSsl(digest, count);
#else
  (void)digest;
  (void)with;
#endif
}

}  // namespace zrkq::cng::sha256
