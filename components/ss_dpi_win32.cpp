/*
 * Provides the Win32 part of display scaling: the DPI a window is shown at, and a window's outer
 * size for a given client area at a given DPI. The newer user32 functions are looked up by name
 * once each and kept in function-local statics. Where a function is missing, the code falls back
 * to the device context's LOGPIXELSY or to AdjustWindowRectEx, which takes no DPI.
 */
#include "components/ss_dpi.h"

#include <windows.h>

#include "platform/handle_win32.h"

namespace zrkq {
namespace {

// The functions of newer systems, looked up once: Windows 7 and 8.1 (and older wine)
// lack them.
using TGetDpiForWindow = UINT(WINAPI*)(HWND);
using TAdjustWindowRectExForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

// Only a user32 module already loaded in the process is searched; the result is nullptr when the
// module or the name is absent.
FARPROC User32Function(const char* name) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return user32 ? GetProcAddress(user32, name) : nullptr;
}

TGetDpiForWindow GetDpiForWindowFunction() {
  // The static keeps the first lookup's result, a null one included, so a missing function is not
  // searched for again.
  static const auto f = reinterpret_cast<TGetDpiForWindow>(reinterpret_cast<void*>(User32Function("GetDpiForWindow")));
  return f;
}

TAdjustWindowRectExForDpi AdjustWindowRectExForDpiFunction() {
  static const auto f =
      reinterpret_cast<TAdjustWindowRectExForDpi>(reinterpret_cast<void*>(User32Function("AdjustWindowRectExForDpi")));
  return f;
}

}  // namespace

int WindowDpi(HWND window) {
  if (window) {
    if (const TGetDpiForWindow getDpi = GetDpiForWindowFunction()) {
      const UINT dpi = getDpi(window);
      // A zero result falls through to the device context.
      if (dpi > 0) return static_cast<int>(dpi);
    }
  }
  const TWindowDC dc(window);
  if (!dc.Get()) return kDesignDpi;
  // A non-positive value falls back to the 96-dpi design.
  const int dpi = GetDeviceCaps(dc.Get(), LOGPIXELSY);
  return dpi > 0 ? dpi : kDesignDpi;
}

void OuterSizeForDpi(unsigned long style, unsigned long exStyle, int clientWidth, int clientHeight, int dpi,
                     int& outerWidth, int& outerHeight) {
  RECT r{0, 0, clientWidth, clientHeight};
  const TAdjustWindowRectExForDpi adjustForDpi = AdjustWindowRectExForDpiFunction();
  // A failing DPI-aware call also falls back, to the adjustment without a DPI.
  if (!adjustForDpi || !adjustForDpi(&r, style, FALSE, exStyle, static_cast<UINT>(dpi)))
    AdjustWindowRectEx(&r, style, FALSE, exStyle);
  // r starts at the origin, so the adjustment moves left and top below zero. The outer size is the
  // whole span: a 400-pixel client with 8-pixel frames gives 416.
  outerWidth = r.right - r.left;
  outerHeight = r.bottom - r.top;
}

}  // namespace zrkq
