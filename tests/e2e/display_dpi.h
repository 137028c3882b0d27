// The display scaling of the programs that the end-to-end tests start: wine takes the
// DPI of the prefix's desktop from HKCU\Control Panel\Desktop\LogPixels when a program
// starts (wine 8 reads that value first, the hardware profile's Software\Fonts LogPixels
// under HKLM only without it, and FontDPI not at all). Programs started while a
// TDisplayDpi lives see its DPI; the value is removed again (96 dpi) when it goes. The
// test binaries remove a value that an interrupted run left (ResetDisplayDpi) before
// their first test.
#pragma once

#include <windows.h>

#include <cstdint>
#include <stdexcept>

namespace zrkq::test {

// Per-monitor DPI-aware, as the tool is: a test program reads and measures windows in the
// pixels they really have, at any scaling (looked up: older systems lack it).
inline void BecomeDpiAware() {
  using TSetContext = BOOL(WINAPI*)(HANDLE);
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  const auto set = user32 ? reinterpret_cast<TSetContext>(
                                reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")))
                          : nullptr;
  if (set) set(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4)));  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
}


inline constexpr wchar_t kDesktopKey[] = L"Control Panel\\Desktop";

inline void ResetDisplayDpi() { RegDeleteKeyValueW(HKEY_CURRENT_USER, kDesktopKey, L"LogPixels"); }

class TDisplayDpi {
 public:
  explicit TDisplayDpi(int dpi) {
    const DWORD value = static_cast<DWORD>(dpi);
    if (RegSetKeyValueW(HKEY_CURRENT_USER, kDesktopKey, L"LogPixels", REG_DWORD, &value, sizeof value) != ERROR_SUCCESS)
      throw std::runtime_error("cannot set the display's LogPixels");
  }
  ~TDisplayDpi() { ResetDisplayDpi(); }
  TDisplayDpi(const TDisplayDpi&) = delete;
  TDisplayDpi& operator=(const TDisplayDpi&) = delete;
};

// A length of the 96-dpi design at dpi, as the programs scale it (MulDiv's rounding).
inline int Scaled(int value, int dpi) { return MulDiv(value, dpi, 96); }

}  // namespace zrkq::test
