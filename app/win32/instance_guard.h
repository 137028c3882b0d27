// The single-instance guard of ZRKQConfirmConnect: a machine-wide named mutex whose mere
// existence means that a copy of the tool runs. The mutex is never waited on or owned;
// taking it and checking for another copy are one CreateMutexW call, so two copies
// started at the same moment cannot both pass.
//
// Nothing here raises or logs: a failure to create the mutex counts as another copy
// running, and a failed window search or activation is ignored.
//
// Any user can create the mutex before the tool does (a mutex in the global namespace
// needs no privilege), and every start would then end as a second copy. That cannot be
// told from a running copy by the name; it can by the mutex's owner (an elevated
// copy's mutex is owned by Administrators, one started as SYSTEM by SYSTEM) and by the
// tool's windows. The caller logs a squatted mutex, so that support can find it; the
// start still ends as a second copy's would, and the name is never taken over.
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

// Who holds the mutex's name when this copy could not create it.
enum class TInstanceHolderKind {
  RunningCopy,  // a copy of the tool, as far as can be told: the owner is Administrators or
                // SYSTEM, or a top-level window of the tool exists
  Squatter,     // neither: another program took the name first
};
struct TInstanceHolder {
  TInstanceHolderKind Kind = TInstanceHolderKind::RunningCopy;
  std::u16string MutexName;  // the full name ("Global\ZRKQConnect")
  // The owner as the log gives it: the SID and, when it resolves, the account
  // ("S-1-5-21-...-1001 (PC42\taro)"); "なし" for a mutex without an owner (wine
  // keeps none for a mutex of default security); "不明" and why when it cannot be read.
  std::u16string Owner;
};

// The decision of a mutex that existed: a running copy when securityDescriptor (a
// SECURITY_DESCRIPTOR of the mutex, nullptr when it could not be read) names
// Administrators (S-1-5-32-544) or LocalSystem (S-1-5-18) as owner, or when a window of
// the tool exists; a squatter otherwise (no owner, any other owner, an unreadable one).
TInstanceHolderKind JudgeInstanceHolder(const void* securityDescriptor, bool toolWindowExists);

// Whether a top-level window of the tool's forms (the selection form, the progress form)
// exists on this desktop.
bool ToolWindowExists();

// The error entry of the application log for a squatted mutex (the caller writes it).
std::u16string SquattedMutexLogText(const TInstanceHolder& holder);
inline constexpr char16_t kSquattedMutexLabel[] = u"【ZRKQConfirmConnect.IsAlreadyRunning】";
inline constexpr char16_t kSquattedMutexText[] =
    u"ツール以外のプロセスが多重起動防止のミューテックスを保持しています"
    u"（所有者がAdministrators・SYSTEMでなく、ツールのウィンドウもありません）";

// True when another copy runs (the caller must end at once); false when this copy may
// run, and then `held` holds the instance handle from now on. When it returns true and
// holder is given, holder tells who holds the name.
bool IsAlreadyRunning(TInstanceHandle& held, TInstanceHolder* holder = nullptr);

// A newly created mutex named "Global\" + name on version 5.0 and later (so that copies
// in other logon sessions see it), the plain name on older systems; an empty handle
// when the mutex existed before the call or could not be created. A handle to a mutex
// that existed before is never returned.
TInstanceHandle CreateInstanceMutex(const std::u16string& name);
// The same with the system version given (tests take the older systems' path). With
// holder, an empty result also says who holds the name (the mutex that existed is
// examined through its handle before that is closed).
TInstanceHandle CreateInstanceMutex(const std::u16string& name, OsVersion version, TInstanceHolder* holder = nullptr);

// Finds a top-level window by class (nullptr: any class; compared without regard to
// case) and caption (the whole text, case-sensitive, unlike FindWindowW); restores it
// when minimised and makes it the foreground window. The window, or 0 when there is none.
TInstanceHandleValue ActivateWindow(const char16_t* windowClass, const std::u16string& caption);

}  // namespace zrkq
