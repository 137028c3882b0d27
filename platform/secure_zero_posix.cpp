#include <string.h>

#include "platform/secure_zero.h"

namespace zrkq {

// glibc's explicit_bzero: memset speed, and a store the optimiser may not drop.
void SecureZero(void* p, size_t n) noexcept {
  if (p != nullptr && n != 0) explicit_bzero(p, n);
}

}  // namespace zrkq
