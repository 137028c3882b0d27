#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zrkq {

// Overwrites memory with zeros in a way the optimiser may not drop (keys, chunk buffers),
// with the platform's block primitive (explicit_bzero, SecureZeroMemory).
void SecureZero(void* p, size_t n) noexcept;
inline void SecureZero(std::vector<uint8_t>& v) noexcept { SecureZero(v.data(), v.size()); }

}  // namespace zrkq
