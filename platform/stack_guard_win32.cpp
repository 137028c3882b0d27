// The stack protector's guard value and failure routine for the Windows programs
// (cmake/Hardening.cmake builds them with -fstack-protector-strong and _FORTIFY_SOURCE).
//
// The toolchain's libssp has them too, but its guard is set up by a constructor that
// calls CryptAcquireContext, which loads a cryptographic provider and its libraries
// before the program's entry has narrowed the DLL search (platform/dll_search.h): in an
// elevated program that is a load from the program's folder nobody asked for. Defined
// here, linked before libssp, these take the place of its ssp.o (libssp's checked string
// functions still come from it and end in __chk_fail below). The guard is made as the
// system compilers make theirs (/GS): from the time, the counters and the process and
// thread identities, with the stack's randomised address, and nothing loaded.
#include <windows.h>

#include <cstdint>

extern "C" {

// Read by every protected function; set before any of ours runs.
void* __stack_chk_guard = nullptr;

// A protected frame whose guard was overwritten, or a checked string function's
// overflow: the process ends at once, with the status the system uses for a /GS failure.
[[noreturn]] void __stack_chk_fail() {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_STACK_BUFFER_OVERRUN));
  __builtin_unreachable();
}

[[noreturn]] void __chk_fail() { __stack_chk_fail(); }

}  // extern "C"

namespace {

// Unprotected itself: it changes the value that a protected frame would compare with.
__attribute__((constructor(101), no_stack_protector)) void SetUpStackGuard() {
  FILETIME time{};
  GetSystemTimeAsFileTime(&time);
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  uint64_t value = (static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime) ^
                   static_cast<uint64_t>(counter.QuadPart) ^ (static_cast<uint64_t>(GetCurrentProcessId()) << 32) ^
                   GetCurrentThreadId() ^ (static_cast<uint64_t>(GetTickCount()) << 16) ^
                   reinterpret_cast<uintptr_t>(&time);
  // A mixing step, so that every bit of the guard depends on every input.
  value ^= value >> 30;
  value *= 0xbf58476d1ce4e5b9ULL;
  value ^= value >> 27;
  value *= 0x94d049bb133111ebULL;
  value ^= value >> 31;
  auto guard = static_cast<uintptr_t>(value);
  if (guard == 0) guard = static_cast<uintptr_t>(0x2b992ddfa23249d6ULL);
  __stack_chk_guard = reinterpret_cast<void*>(guard);
}

}  // namespace
