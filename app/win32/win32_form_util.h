// Small helpers shared by the tool's two Win32 forms (included by their .cpp files only:
// it includes <windows.h>).
#pragma once

#include <windows.h>

#include <string>
#include <utility>

#include "app/win32/select_system.h"
#include "components/ss_dpi.h"
#include "platform/handle_win32.h"
#include "platform/wide_text.h"

namespace zrkq::win32form {

// A font of a pixel height of the 96-dpi design (Font.Height = -pixels: the character
// height without the internal leading), made for dpi: the same point size.
inline HFONT MakeFont(const char16_t* face, int pixels, int dpi, bool bold = false) {
  return CreateFontW(-ScaleToDpi(pixels, dpi), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, W(face));
}

inline void DeleteFont(void*& font) { const TFont closing(static_cast<HFONT>(std::exchange(font, nullptr))); }

// Registers a window class of the program (once) with the given procedure.
inline bool RegisterFormClass(const wchar_t* name, WNDPROC proc) {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  if (GetClassInfoExW(inst, name, &wc)) return true;
  wc = WNDCLASSEXW{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // The program's icon (resource 1) for the task bar button; none in a test program.
  wc.hIcon = LoadIconW(inst, MAKEINTRESOURCEW(1));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = name;
  return RegisterClassExW(&wc) != 0;
}

// A child control at its layout place, with its font; id 0 for none.
inline HWND CreateChild(DWORD exStyle, const wchar_t* cls, const TFormControlLayout& l, DWORD style, HWND parent,
                        int id, void* font, void* param = nullptr) {
  HWND h = CreateWindowExW(exStyle, cls, W(l.Text), WS_CHILD | WS_VISIBLE | style, l.Left, l.Top, l.Width, l.Height,
                           parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), param);
  if (h && font) SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return h;
}

// A control at its layout place scaled to dpi (its text stays).
inline void Place(HWND control, const TFormControlLayout& l, int dpi) {
  if (!control) return;
  const TDpiRect r = ScaleRectToDpi(l.Left, l.Top, l.Width, l.Height, dpi);
  SetWindowPos(control, nullptr, r.Left, r.Top, r.Width, r.Height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Gives the control the font and has it repainted.
inline void SetControlFont(HWND control, void* font) {
  if (control) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

// The outer size of a window of these styles with the client area of the 96-dpi design
// at dpi.
inline SIZE OuterSize(DWORD style, DWORD exStyle, int clientWidth, int clientHeight, int dpi) {
  SIZE size{};
  int w = 0, h = 0;
  OuterSizeForDpi(style, exStyle, ScaleToDpi(clientWidth, dpi), ScaleToDpi(clientHeight, dpi), dpi, w, h);
  size.cx = w;
  size.cy = h;
  return size;
}

// WM_DPICHANGED: the new DPI (wParam) and the place the system suggests (lParam).
inline int DpiOfMessage(WPARAM wp) { return HIWORD(wp) > 0 ? static_cast<int>(HIWORD(wp)) : kDesignDpi; }
inline void MoveToSuggested(HWND window, LPARAM lp) {
  const RECT* r = reinterpret_cast<const RECT*>(lp);
  if (r)
    SetWindowPos(window, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// The place that centres a window of the size on the rectangle (kept on the screen).
inline POINT CentreOn(const RECT& on, SIZE size) {
  POINT p{on.left + (on.right - on.left - size.cx) / 2, on.top + (on.bottom - on.top - size.cy) / 2};
  if (p.x < 0) p.x = 0;
  if (p.y < 0) p.y = 0;
  return p;
}

inline RECT ScreenRect() { return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

// The size a static control needs for its text in its font.
inline SIZE TextSize(HWND control, HFONT font, const std::u16string& text) {
  const TWindowDC dc(control);
  const TSelectObject select(dc.Get(), font);
  RECT r{0, 0, 0, 0};
  const std::u16string measured = text.empty() ? std::u16string(1, u' ') : text;
  DrawTextW(dc.Get(), W(measured), static_cast<int>(measured.size()), &r,
            DT_CALCRECT | DT_LEFT | DT_NOPREFIX | DT_SINGLELINE);
  return {r.right - r.left, r.bottom - r.top};
}

}  // namespace zrkq::win32form
