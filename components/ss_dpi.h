// Display scaling of the tool's windows. The forms and the message dialog are designed
// in pixels at 96 pixels per inch; on a display of another scaling every position and
// size is scaled by dpi / 96 and the fonts are made for their point size at that dpi.
// The program declares itself per-monitor DPI-aware (its manifest), so the windows are
// laid out again when one moves to a monitor of another scaling (WM_DPICHANGED).
//
// The arithmetic is portable (host tests check it); WindowDpi and OuterSizeForDpi are the
// Win32 part (ss_dpi_win32.cpp).
#pragma once

struct HWND__;  // NOLINT(bugprone-reserved-identifier): the Win32 headers name the window handle type so

namespace zrkq {

// The resolution the layouts are designed for.
inline constexpr int kDesignDpi = 96;

// A length of the 96-dpi design at dpi, rounded to the nearest pixel as MulDiv rounds
// (halves away from zero). At 96 every value stays what it is.
constexpr int ScaleToDpi(int value, int dpi) {
  const long long product = static_cast<long long>(value) * dpi;
  const long long half = kDesignDpi / 2;
  return static_cast<int>(product >= 0 ? (product + half) / kDesignDpi : -((-product + half) / kDesignDpi));
}

// A rectangle of the design (left, top, width, height) at dpi. The right and bottom edges
// are scaled as edges, so that controls that meet at 96 dpi still meet (no gap or overlap
// from rounding the width on its own).
struct TDpiRect {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  constexpr bool operator==(const TDpiRect&) const = default;
};
constexpr TDpiRect ScaleRectToDpi(int left, int top, int width, int height, int dpi) {
  const int l = ScaleToDpi(left, dpi);
  const int t = ScaleToDpi(top, dpi);
  return {l, t, ScaleToDpi(left + width, dpi) - l, ScaleToDpi(top + height, dpi) - t};
}

// Win32: the DPI a window is shown at: GetDpiForWindow where the system has it (Windows
// 10 1607 and later; looked up at run time), otherwise the screen's LOGPIXELSY, which is
// the system DPI of a DPI-aware program. 96 without a window.
int WindowDpi(HWND__* window);
// Win32: the outer size of a window of these styles with the given client area at dpi
// (AdjustWindowRectExForDpi where the system has it, AdjustWindowRectEx otherwise).
void OuterSizeForDpi(unsigned long style, unsigned long exStyle, int clientWidth, int clientHeight, int dpi,
                     int& outerWidth, int& outerHeight);

}  // namespace zrkq
