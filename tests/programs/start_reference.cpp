// The reference of the start-time benchmark (bench/start_time.sh): a program that does
// nothing, importing only the system libraries that the dial helper's own calls need
// (kernel32, advapi32 and bcrypt, statically; msvcrt is every program's C runtime).
// Built as a GUI-subsystem program like ZRCON64 (zrkq_start_reference) and as a console
// program like zrkqadmin (zrkq_start_reference_console).
#include <windows.h>
#include <bcrypt.h>

namespace {

// The calls keep the imports in the program without running them (no process has the
// number 0, but the compiler cannot know).
int Run() {
  if (GetCurrentProcessId() == 0) {
    BCryptGenRandom(nullptr, nullptr, 0, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    RegCloseKey(nullptr);
    return static_cast<int>(GetTickCount64());
  }
  return 0;
}

}  // namespace

#ifdef ZRKQ_CONSOLE
int wmain() { return Run(); }
#else
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return Run(); }
#endif
