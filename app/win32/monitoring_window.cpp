#include "app/win32/monitoring_window.h"

#include <windows.h>
#include <commctrl.h>

#include "app/win32/win32_form_util.h"
#include "platform/clock.h"

namespace zrkq {
namespace {

using namespace win32form;
using L = TMonitoringWindowLayout;

constexpr wchar_t kFormClass[] = L"TFMZRKQMonitoringMain";
constexpr wchar_t kPanelClass[] = L"TFMZRKQMonitoringMainPanel";
constexpr DWORD kFormStyle = WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN;  // no system menu, no buttons
constexpr DWORD kFormExStyle = WS_EX_DLGMODALFRAME;

LRESULT CALLBACK FormProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE)
    SetWindowLongPtrW(h, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
  auto* self = reinterpret_cast<TFMZRKQMonitoringWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  return self ? self->WindowProc(h, msg, wp, lp) : DefWindowProcW(h, msg, wp, lp);
}

// A label sized to its text at its layout place at dpi.
void FitToText(HWND label, HFONT font, const TFormControlLayout& l, const std::u16string& text, int dpi) {
  const SIZE size = TextSize(label, font, text);
  SetWindowPos(label, nullptr, ScaleToDpi(l.Left, dpi), ScaleToDpi(l.Top, dpi), size.cx, size.cy,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

// A label of a fixed size at its layout place at dpi, widened (about its centre when
// centred) should its text need more than the scaled width: at some sizes the font grows
// more than the scale.
void PlaceLabel(HWND label, HFONT font, const TFormControlLayout& l, bool centred, int dpi) {
  TDpiRect r = ScaleRectToDpi(l.Left, l.Top, l.Width, l.Height, dpi);
  const SIZE text = TextSize(label, font, l.Text);
  if (text.cx > r.Width) {
    if (centred) r.Left -= (text.cx - r.Width + 1) / 2;
    r.Width = text.cx;
  }
  SetWindowPos(label, nullptr, r.Left, r.Top, r.Width, r.Height, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

TFMZRKQMonitoringWindow::TFMZRKQMonitoringWindow(HWND owner) : FOwner(owner) {}

TFMZRKQMonitoringWindow::~TFMZRKQMonitoringWindow() {
  // The owner's destruction may have taken the window already.
  if (FHandle && IsWindow(FHandle)) {
    SetWindowLongPtrW(FHandle, GWLP_USERDATA, 0);
    DestroyWindow(FHandle);
  }
  DeleteFont(FFormFont);
  DeleteFont(FStatusFont);
  DeleteFont(FScaleFont);
  DeleteFont(FPercentFont);
}

bool TFMZRKQMonitoringWindow::Create() {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&icc);
  if (!RegisterFormClass(kFormClass, FormProc) || !RegisterFormClass(kPanelClass, FormProc)) return false;
  // Made at the system's DPI, then sized and centred at the DPI of the monitor it is on.
  const SIZE first = OuterSize(kFormStyle, kFormExStyle, L::ClientWidth, L::ClientHeight, WindowDpi(FOwner));
  FHandle = CreateWindowExW(kFormExStyle, kFormClass, W(L::Caption), kFormStyle, 0, 0, first.cx, first.cy, FOwner,
                            nullptr, GetModuleHandleW(nullptr), this);
  if (!FHandle) return false;
  FDpi = WindowDpi(FHandle);
  MakeFonts();
  CreateControls();
  LayoutControls();
  // Centred on the main form (the owner), on the screen when there is none.
  const SIZE outer = OuterSize(kFormStyle, kFormExStyle, L::ClientWidth, L::ClientHeight, FDpi);
  RECT on = ScreenRect();
  RECT ownerRect;
  if (FOwner && IsWindowVisible(FOwner) && GetWindowRect(FOwner, &ownerRect)) on = ownerRect;
  const POINT at = CentreOn(on, outer);
  SetWindowPos(FHandle, nullptr, at.x, at.y, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  FormCreate();
  return true;
}

void TFMZRKQMonitoringWindow::MakeFonts() {
  void* formFont = MakeFont(L::FontName, L::FormFontHeight, FDpi);
  void* statusFont = MakeFont(L::FontName, L::StatusFontHeight, FDpi, true);
  void* scaleFont = MakeFont(L::ScaleFontName, L::ScaleFontHeight, FDpi);
  void* percentFont = MakeFont(L::ScaleFontName, L::PercentFontHeight, FDpi);
  SendMessageW(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(formFont), FALSE);
  SetControlFont(pnlBar, formFont);
  SetControlFont(lblStatus, statusFont);
  for (HWND h : {lbl0, lbl50, lbl100}) SetControlFont(h, scaleFont);
  SetControlFont(lblPer, percentFont);
  // The controls hold the new fonts now: the old ones can go.
  DeleteFont(FFormFont);
  DeleteFont(FStatusFont);
  DeleteFont(FScaleFont);
  DeleteFont(FPercentFont);
  FFormFont = formFont;
  FStatusFont = statusFont;
  FScaleFont = scaleFont;
  FPercentFont = percentFont;
}

void TFMZRKQMonitoringWindow::CreateControls() {
  const TFormControlLayout fill{0, 0, L::ClientWidth, L::ClientHeight, u""};
  pnlBar = CreateChild(0, kPanelClass, fill, WS_CLIPCHILDREN, FHandle, 0, FFormFont, this);
  lbl0 = CreateChild(0, L"STATIC", L::lbl0, SS_LEFT | SS_NOPREFIX, pnlBar, 0, FScaleFont);
  lbl50 = CreateChild(0, L"STATIC", L::lbl50, SS_CENTER | SS_NOPREFIX, pnlBar, 0, FScaleFont);
  lbl100 = CreateChild(0, L"STATIC", L::lbl100, SS_LEFT | SS_NOPREFIX, pnlBar, 0, FScaleFont);
  lblPer = CreateChild(0, L"STATIC", L::lblPer, SS_CENTER | SS_NOPREFIX, pnlBar, 0, FPercentFont);
  shpBar = CreateChild(0, L"STATIC", L::shpBar, SS_BLACKFRAME, pnlBar, 0, nullptr);
  // The status label comes right before the bar in the window order: an accessibility
  // client takes the label before a control as its name. The bar carries the same text
  // as its own (window text, which the progress bar does not draw), so that screen
  // readers announce it either way.
  lblStatus = CreateChild(0, L"STATIC", L::lblStatus, SS_LEFT | SS_NOPREFIX, pnlBar, 0, FStatusFont);
  pgrbarPrg = CreateChild(0, PROGRESS_CLASSW, L::pgrbarPrg, 0, pnlBar, 0, nullptr);
}

void TFMZRKQMonitoringWindow::LayoutControls() {
  Place(pnlBar, {0, 0, L::ClientWidth, L::ClientHeight, u""}, FDpi);
  FitToText(lblStatus, static_cast<HFONT>(FStatusFont), L::lblStatus, FStatusText, FDpi);
  FitToText(lbl0, static_cast<HFONT>(FScaleFont), L::lbl0, L::lbl0.Text, FDpi);
  PlaceLabel(lbl50, static_cast<HFONT>(FScaleFont), L::lbl50, true, FDpi);
  PlaceLabel(lbl100, static_cast<HFONT>(FScaleFont), L::lbl100, false, FDpi);
  PlaceLabel(lblPer, static_cast<HFONT>(FPercentFont), L::lblPer, true, FDpi);
  Place(shpBar, L::shpBar, FDpi);
  Place(pgrbarPrg, L::pgrbarPrg, FDpi);
}

void TFMZRKQMonitoringWindow::DpiChanged(int dpi, const void* suggested) {
  FDpi = dpi;
  MakeFonts();
  LayoutControls();
  MoveToSuggested(FHandle, reinterpret_cast<LPARAM>(suggested));
  InvalidateRect(FHandle, nullptr, TRUE);
}

void TFMZRKQMonitoringWindow::FormCreate() {
  if (!pgrbarPrg) return;
  SendMessageW(pgrbarPrg, PBM_SETRANGE32, L::ProgressMin, L::ProgressMax);
  SendMessageW(pgrbarPrg, PBM_SETPOS, 0, 0);
  SendMessageW(pgrbarPrg, PBM_SETSTEP, L::ProgressStep, 0);
}

intptr_t TFMZRKQMonitoringWindow::WindowProc(HWND h, unsigned msg, uintptr_t wp, intptr_t lp) {
  switch (msg) {
    case WM_CTLCOLORSTATIC: {
      // The labels are transparent on the panel; the scale is black.
      HDC dc = reinterpret_cast<HDC>(wp);
      SetTextColor(dc, reinterpret_cast<HWND>(lp) == lblStatus ? GetSysColor(COLOR_WINDOWTEXT) : RGB(0, 0, 0));
      SetBkMode(dc, TRANSPARENT);
      return reinterpret_cast<intptr_t>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_DPICHANGED:
      // Moved to a monitor of another scaling (or its scaling changed).
      if (h != FHandle) break;
      DpiChanged(DpiOfMessage(wp), reinterpret_cast<const void*>(lp));
      return 0;
    case WM_CLOSE:
      // No system menu, but Alt+F4 still asks: the run decides when the form closes.
      if (h == FHandle) return 0;
      break;
    case WM_DESTROY:
      if (h == FHandle) FHandle = nullptr;
      break;
    default: break;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

void TFMZRKQMonitoringWindow::BringToFront() {
  UpdateWindow(FHandle);
  BringWindowToTop(FHandle);
  SetForegroundWindow(FHandle);
}

void TFMZRKQMonitoringWindow::Show() {
  if (!FHandle) return;
  ShowWindow(FHandle, SW_SHOW);
  BringToFront();
}

void TFMZRKQMonitoringWindow::SetStatusText(const std::u16string& text) {
  if (!lblStatus) return;
  FStatusText = text;
  SetWindowTextW(lblStatus, W(text));
  // The bar's accessible name: what it is progress of.
  SetWindowTextW(pgrbarPrg, W(text));
  FitToText(lblStatus, static_cast<HFONT>(FStatusFont), L::lblStatus, text, FDpi);
}

void TFMZRKQMonitoringWindow::StepProgress() {
  if (!FHandle) return;
  SendMessageW(pgrbarPrg, PBM_STEPIT, 0, 0);
  RedrawWindow(FHandle, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  BringToFront();
}

void TFMZRKQMonitoringWindow::Close() {
  // Hidden only: the owner frees it.
  if (FHandle) ShowWindow(FHandle, SW_HIDE);
}

void TFMZRKQMonitoringWindow::ProcessMessages() { SystemClock().ProcessMessages(); }

TWindowHandle TFMZRKQMonitoringWindow::Handle() const { return reinterpret_cast<TWindowHandle>(FHandle); }

}  // namespace zrkq
