/*
 * Counts the set bits of the process affinity mask. When the call fails or the mask is empty, it
 * uses the hardware thread count, never below 1.
 */
#include <windows.h>

#include <bit>
#include <thread>

#include "platform/cpu_count.h"

namespace zrkq {

unsigned UsableCpuCount() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
  const unsigned all = std::thread::hardware_concurrency();
  return all > 0 ? all : 1;
}

}  // namespace zrkq
