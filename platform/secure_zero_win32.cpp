#include <windows.h>
// windows.h first: intrin.h needs its types.
#include <intrin.h>

#include "platform/secure_zero.h"

namespace zrkq {

void SecureZero(void* p, size_t n) noexcept {
  if (p == nullptr || n == 0) return;
#ifdef _WIN64
  SecureZeroMemory(p, n);  // rep stosb, which the optimiser may not drop
#else
  // The x86 headers spell SecureZeroMemory as a volatile byte loop; this is the same
  // rep stosb that it is on x64, an asm statement that the optimiser keeps.
  __stosb(static_cast<unsigned char*>(p), 0, n);
#endif
}

}  // namespace zrkq
