// The single-instance guard of ZRKQConfirmConnect: a machine-wide named mutex whose mere
// existence means that a copy of the tool runs. The mutex is never waited on or owned;
// taking it and checking for another copy are one CreateMutexW call, so two copies
// started at the same moment cannot both pass.
//
// Nothing here raises or logs: a failure to create the mutex counts as another copy
// running, and a failed window search or activation is ignored.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os_version.h"

namespace zrkq {

// A window or kernel handle as an integer (HWND/HANDLE on Windows), 0 for none.
using TInstanceHandleValue = uintptr_t;

// The instance handle: held from a successful check until the holder goes (program
// shutdown), when the mutex handle is closed.
class TInstanceHandle {
 public:
  TInstanceHandle() = default;
  explicit TInstanceHandle(TInstanceHandleValue h) : FHandle(h) {}
  ~TInstanceHandle() { Reset(); }
  TInstanceHandle(const TInstanceHandle&) = delete;
  TInstanceHandle& operator=(const TInstanceHandle&) = delete;
  TInstanceHandle(TInstanceHandle&& o) noexcept : FHandle(o.FHandle) { o.FHandle = 0; }
  TInstanceHandle& operator=(TInstanceHandle&& o) noexcept {
    if (this != &o) {
      Reset();
      FHandle = o.FHandle;
      o.FHandle = 0;
    }
    return *this;
  }
  TInstanceHandleValue Get() const { return FHandle; }
  explicit operator bool() const { return FHandle != 0; }
  void Reset();

 private:
  TInstanceHandleValue FHandle = 0;
};

// The base name of the instance mutex, and the exact caption of the window that a
// second copy brings to the front (no window of the tool bears it).
inline constexpr char16_t kInstanceMutexName[] = u"ZRKQConnect";
inline constexpr char16_t kActivateCaption[] = u"ZRKQConnect";

// True when another copy runs (the caller must end at once); false when this copy may
// run, and then `held` holds the instance handle from now on.
bool IsAlreadyRunning(TInstanceHandle& held);

// A newly created mutex named "Global\" + name on version 5.0 and later (so that copies
// in other logon sessions see it), the plain name on older systems; an empty handle
// when the mutex existed before the call or could not be created. A handle to a mutex
// that existed before is never returned.
TInstanceHandle CreateInstanceMutex(const std::u16string& name);
// The same with the system version given (tests take the older systems' path).
TInstanceHandle CreateInstanceMutex(const std::u16string& name, OsVersion version);

// Finds a top-level window by class (nullptr: any class; compared without regard to
// case) and caption (the whole text, case-sensitive, unlike FindWindowW); restores it
// when minimised and makes it the foreground window. The window, or 0 when there is none.
TInstanceHandleValue ActivateWindow(const char16_t* windowClass, const std::u16string& caption);

}  // namespace zrkq
