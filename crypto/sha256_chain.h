// SHA-256 applied to its own digest over and over with the compression function alone:
// the host's way through the key derivation's rounds (cng_posix.cpp, RehashDigest).
//
// Every round after the first hashes a 32-byte digest, so its message is one block that
// is known but for the digest: the digest, the padding byte 0x80, zeros and the length
// (256 bits) big-endian. That block goes to the compression function from SHA-256's
// initial state, with none of the buffering of an init/update/final sequence.
//
// Host only (OpenSSL); Windows hashes through bcrypt.dll, which offers no block function.
#pragma once

#include <cstdint>

namespace zrkq::cng::sha256 {

inline constexpr uint32_t kDigestBytes = 32;

// The compression functions that a chain can run on.
enum class Compression {
  OpenSsl,  // OpenSSL's SHA256_Transform (its own choice of code for the CPU)
  ShaNi,    // the x86 SHA extensions, the state kept in registers between rounds
};

// True when `with` can run here (ShaNi: an x86 CPU with the SHA extensions and SSE4.1;
// OpenSsl: a library built with the SHA256_* functions).
bool Available(Compression with);

// The fastest of the compressions available here.
Compression Fastest();

// Replaces digest (32 bytes, in SHA-256's byte order) by SHA-256 applied to it `count`
// times. `with` must be Available.
void RehashDigest(uint8_t* digest, uint32_t count, Compression with);

}  // namespace zrkq::cng::sha256
