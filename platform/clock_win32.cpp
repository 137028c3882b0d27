#include <windows.h>

#include "platform/clock.h"

namespace zrkq {
namespace {

class TSystemClock : public TClock {
 public:
  TLocalTime Now() override {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
  }
  uint64_t TickCount() override { return GetTickCount64(); }
  void Sleep(uint32_t ms) override {
    // Wait in slices so that the user interface stays responsive during the wait.
    const uint64_t end = GetTickCount64() + ms;
    for (;;) {
      ProcessMessages();
      const uint64_t now = GetTickCount64();
      if (now >= end) break;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    }
  }
  void SleepBlocking(uint32_t ms) override { ::Sleep(ms); }
  void ProcessMessages() override {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // Leave the quit for the main loop.
        PostQuitMessage(static_cast<int>(msg.wParam));
        break;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
};

}  // namespace

TClock& SystemClock() {
  static TSystemClock clock;
  return clock;
}

}  // namespace zrkq
