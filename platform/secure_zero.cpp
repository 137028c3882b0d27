#include "platform/secure_zero.h"

namespace zrkq {

void SecureZero(void* p, size_t n) noexcept {
  if (p == nullptr) return;
  volatile auto* b = static_cast<volatile unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) b[i] = 0;
  // Compiler barrier: the stores above are observable.
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

}  // namespace zrkq
