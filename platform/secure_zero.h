#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zrkq {

// Overwrites memory with zeros in a way the optimiser may not drop (keys, chunk buffers),
// with the platform's block primitive (explicit_bzero, SecureZeroMemory).
void SecureZero(void* p, size_t n) noexcept;
inline void SecureZero(std::vector<uint8_t>& v) noexcept { SecureZero(v.data(), v.size()); }
inline void SecureZero(std::u16string& s) noexcept { SecureZero(s.data(), s.size() * sizeof(char16_t)); }

// A text that holds a password or a key: wiped when it goes, on every path.
struct TWipedText {
  std::u16string Text;
  ~TWipedText() { SecureZero(Text); }
};

}  // namespace zrkq
