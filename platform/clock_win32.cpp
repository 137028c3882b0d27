#include <windows.h>

#include "platform/clock.h"

namespace zrkq {
namespace {

// The message functions of user32.dll, when the process has loaded it. A program that
// shows windows imports user32 and so has it from its start; one without windows never
// loads it, has no message queue, and nothing to handle: its waits are plain sleeps.
// The DLL is only looked up, never loaded, here.
struct TMessageApi {
  using PeekFn = BOOL(WINAPI*)(LPMSG, HWND, UINT, UINT, UINT);
  using MessageFn = BOOL(WINAPI*)(const MSG*);
  using DispatchFn = LRESULT(WINAPI*)(const MSG*);
  using PostQuitFn = void(WINAPI*)(int);
  using WaitFn = DWORD(WINAPI*)(DWORD, const HANDLE*, BOOL, DWORD, DWORD);
  PeekFn Peek = nullptr;
  MessageFn Translate = nullptr;
  DispatchFn Dispatch = nullptr;
  PostQuitFn PostQuit = nullptr;
  WaitFn MsgWait = nullptr;

  template <typename F>
  static F Function(HMODULE user32, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(user32, name)));
  }

  // nullptr when user32.dll is not in the process.
  static const TMessageApi* OfProcess() {
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr) return nullptr;
    static const TMessageApi api = [user32]() {
      TMessageApi a;
      a.Peek = Function<PeekFn>(user32, "PeekMessageW");
      a.Translate = Function<MessageFn>(user32, "TranslateMessage");
      a.Dispatch = Function<DispatchFn>(user32, "DispatchMessageW");
      a.PostQuit = Function<PostQuitFn>(user32, "PostQuitMessage");
      a.MsgWait = Function<WaitFn>(user32, "MsgWaitForMultipleObjects");
      return a;
    }();
    if (!api.Peek || !api.Translate || !api.Dispatch || !api.PostQuit || !api.MsgWait) return nullptr;
    return &api;
  }
};

class TSystemClock : public TClock {
 public:
  TLocalTime Now() override {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
  }
  uint64_t TickCount() override { return GetTickCount64(); }
  void Sleep(uint32_t ms) override {
    const TMessageApi* api = TMessageApi::OfProcess();
    if (api == nullptr) {
      ::Sleep(ms);
      return;
    }
    // Wait in slices so that the user interface stays responsive during the wait.
    const uint64_t end = GetTickCount64() + ms;
    for (;;) {
      ProcessMessages();
      const uint64_t now = GetTickCount64();
      if (now >= end) break;
      api->MsgWait(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    }
  }
  void SleepBlocking(uint32_t ms) override { ::Sleep(ms); }
  void ProcessMessages() override {
    const TMessageApi* api = TMessageApi::OfProcess();
    if (api == nullptr) return;
    MSG msg;
    while (api->Peek(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // Leave the quit for the main loop.
        api->PostQuit(static_cast<int>(msg.wParam));
        break;
      }
      api->Translate(&msg);
      api->Dispatch(&msg);
    }
  }
};

}  // namespace

TClock& SystemClock() {
  static TSystemClock clock;
  return clock;
}

}  // namespace zrkq
