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

// A label sized to its text at its layout place.
void FitToText(HWND label, HFONT font, const TFormControlLayout& l, const std::u16string& text) {
  const SIZE size = TextSize(label, font, text);
  SetWindowPos(label, nullptr, l.Left, l.Top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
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
  FFormFont = MakeFont(L::FontName, L::FormFontHeight);
  FStatusFont = MakeFont(L::FontName, L::StatusFontHeight, true);
  FScaleFont = MakeFont(L::ScaleFontName, L::ScaleFontHeight);
  FPercentFont = MakeFont(L::ScaleFontName, L::PercentFontHeight);

  // Centred on the main form (the owner), on the screen when there is none.
  const SIZE outer = OuterSize(kFormStyle, kFormExStyle, L::ClientWidth, L::ClientHeight);
  RECT on = ScreenRect();
  RECT ownerRect;
  if (FOwner && IsWindowVisible(FOwner) && GetWindowRect(FOwner, &ownerRect)) on = ownerRect;
  const POINT at = CentreOn(on, outer);
  FHandle = CreateWindowExW(kFormExStyle, kFormClass, W(L::Caption), kFormStyle, at.x, at.y, outer.cx, outer.cy,
                            FOwner, nullptr, GetModuleHandleW(nullptr), this);
  if (!FHandle) return false;
  SendMessageW(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(FFormFont), FALSE);
  CreateControls();
  FormCreate();
  return true;
}

void TFMZRKQMonitoringWindow::CreateControls() {
  const TFormControlLayout fill{0, 0, L::ClientWidth, L::ClientHeight, u""};
  pnlBar = CreateChild(0, kPanelClass, fill, WS_CLIPCHILDREN, FHandle, 0, FFormFont, this);
  lblStatus = CreateChild(0, L"STATIC", L::lblStatus, SS_LEFT | SS_NOPREFIX, pnlBar, 0, FStatusFont);
  FitToText(lblStatus, static_cast<HFONT>(FStatusFont), L::lblStatus, u"");
  lbl0 = CreateChild(0, L"STATIC", L::lbl0, SS_LEFT | SS_NOPREFIX, pnlBar, 0, FScaleFont);
  FitToText(lbl0, static_cast<HFONT>(FScaleFont), L::lbl0, L::lbl0.Text);
  lbl50 = CreateChild(0, L"STATIC", L::lbl50, SS_CENTER | SS_NOPREFIX, pnlBar, 0, FScaleFont);
  lbl100 = CreateChild(0, L"STATIC", L::lbl100, SS_LEFT | SS_NOPREFIX, pnlBar, 0, FScaleFont);
  lblPer = CreateChild(0, L"STATIC", L::lblPer, SS_CENTER | SS_NOPREFIX, pnlBar, 0, FPercentFont);
  shpBar = CreateChild(0, L"STATIC", L::shpBar, SS_BLACKFRAME, pnlBar, 0, nullptr);
  pgrbarPrg = CreateChild(0, PROGRESS_CLASSW, L::pgrbarPrg, 0, pnlBar, 0, nullptr);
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
    case WM_CLOSE:
      // No system menu, but Alt+F4 still asks: the run decides when the form closes.
      if (h == FHandle) return 0;
      break;
    case WM_DESTROY:
      if (h == FHandle) FHandle = nullptr;
      break;
    default:
      break;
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
  SetWindowTextW(lblStatus, W(text));
  FitToText(lblStatus, static_cast<HFONT>(FStatusFont), L::lblStatus, text);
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
