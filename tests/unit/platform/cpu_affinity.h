// For the tests of the CPU count and of the threads started by it: narrowing the CPUs
// this process may use for a while, and counting the threads of the process.
#pragma once

#ifdef _WIN32
#include <windows.h>
// After <windows.h>, which it needs.
#include <tlhelp32.h>
#else
#include <sched.h>
#endif

#include <cstddef>
#include <filesystem>
#include <system_error>


namespace zrkq::test {

#ifdef _WIN32

// The process affinity mask narrowed to the first `count` CPUs it holds, put back when
// the object goes. Honoured() is false when the system kept the mask as it was (some
// wine versions).
class TCpuAffinityScope {
 public:
  TCpuAffinityScope() {
    DWORD_PTR system = 0;
    GetProcessAffinityMask(GetCurrentProcess(), &FSaved, &system);
  }
  ~TCpuAffinityScope() { SetProcessAffinityMask(GetCurrentProcess(), FSaved); }
  TCpuAffinityScope(const TCpuAffinityScope&) = delete;
  TCpuAffinityScope& operator=(const TCpuAffinityScope&) = delete;

  // The CPUs usable before the scope.
  unsigned Available() const { return static_cast<unsigned>(__builtin_popcountll(FSaved)); }
  // Narrows to the first count of them; false when the system refused or ignored it.
  bool Narrow(unsigned count) {
    DWORD_PTR mask = 0;
    for (unsigned bit = 0, taken = 0; bit < 8 * sizeof(DWORD_PTR) && taken < count; ++bit)
      if (FSaved & (DWORD_PTR{1} << bit)) {
        mask |= DWORD_PTR{1} << bit;
        ++taken;
      }
    DWORD_PTR now = 0, system = 0;
    return SetProcessAffinityMask(GetCurrentProcess(), mask) &&
           GetProcessAffinityMask(GetCurrentProcess(), &now, &system) && now == mask;
  }

 private:
  DWORD_PTR FSaved = 0;
};

// The threads of this process now.
inline size_t ThreadsOfThisProcess() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  size_t count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  CloseHandle(snapshot);
  return count;
}

#else

// The calling thread's affinity mask (which the threads it starts inherit, and which
// sched_getaffinity(0) reads) narrowed to the first `count` CPUs it holds, put back
// when the object goes.
class TCpuAffinityScope {
 public:
  TCpuAffinityScope() { sched_getaffinity(0, sizeof FSaved, &FSaved); }
  ~TCpuAffinityScope() { sched_setaffinity(0, sizeof FSaved, &FSaved); }
  TCpuAffinityScope(const TCpuAffinityScope&) = delete;
  TCpuAffinityScope& operator=(const TCpuAffinityScope&) = delete;

  unsigned Available() const { return static_cast<unsigned>(CPU_COUNT(&FSaved)); }
  bool Narrow(unsigned count) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (unsigned cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
      if (CPU_ISSET(cpu, &FSaved)) {
        CPU_SET(cpu, &set);
        ++taken;
      }
    return sched_setaffinity(0, sizeof set, &set) == 0;
  }

 private:
  cpu_set_t FSaved;
};

inline size_t ThreadsOfThisProcess() {
  std::error_code ec;
  size_t count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) ++count;
  return count;
}

#endif

}  // namespace zrkq::test
