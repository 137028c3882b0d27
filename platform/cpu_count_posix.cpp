#include <sched.h>

#include <thread>

#include "platform/cpu_count.h"

namespace zrkq {

unsigned UsableCpuCount() {
  // A set large enough for the machine's CPU numbers: a fixed cpu_set_t holds 1024, and
  // sched_getaffinity fails (EINVAL) when the kernel's mask is larger than the set given.
  for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    const int got = sched_getaffinity(0, size, set);
    const int count = got == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (got == 0) return count > 0 ? static_cast<unsigned>(count) : 1;
  }
  const unsigned all = std::thread::hardware_concurrency();
  return all > 0 ? all : 1;
}

}  // namespace zrkq
