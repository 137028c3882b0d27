#include "app/win32/select_system.h"

#include <windows.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "app/monitoring_main.h"
#include "app/win32/monitoring_window.h"
#include "app/win32/win32_form_util.h"

namespace zrkq {
namespace {

using namespace win32form;
using L = TSelectSystemLayout;

constexpr wchar_t kFormClass[] = L"TFMZRKQSelectSystem";
constexpr wchar_t kPanelClass[] = L"TFMZRKQSelectSystemPanel";
// Control ids. 1 and 2 (IDOK, IDCANCEL) are left out on purpose: the dialog manager
// would send them for Enter and Esc on its own; the form names its default button
// (DM_GETDEFID) and answers Esc itself (PreviewKey).
constexpr int kZoraId = 101;
constexpr int kQvId = 102;
constexpr int kOKId = 103;
constexpr int kCancelId = 104;

constexpr DWORD kFormStyle = WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN;  // no system menu, no buttons
constexpr DWORD kFormExStyle = WS_EX_CONTROLPARENT | WS_EX_APPWINDOW;  // its own task bar button

LRESULT CALLBACK FormProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE)
    SetWindowLongPtrW(h, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
  auto* self = reinterpret_cast<TFMZRKQSelectSystem*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  return self ? self->WindowProc(h, msg, wp, lp) : DefWindowProcW(h, msg, wp, lp);
}

bool Checked(HWND radio) { return SendMessageW(radio, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// A radio button of the form: checked or not; only a checked one is a tab stop, as the
// button itself keeps it (FormShow makes the first one the group's stop while none is
// checked).
void SetChecked(HWND radio, bool checked) {
  SendMessageW(radio, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  LONG_PTR style = GetWindowLongPtrW(radio, GWL_STYLE);
  style = checked ? (style | WS_TABSTOP) : (style & ~static_cast<LONG_PTR>(WS_TABSTOP));
  SetWindowLongPtrW(radio, GWL_STYLE, style);
}

struct TOtherWindows {
  HWND Except;
  std::vector<HWND> List;
};

BOOL CALLBACK CollectEnabledWindow(HWND h, LPARAM p) {
  auto* c = reinterpret_cast<TOtherWindows*>(p);
  if (h != c->Except && IsWindowVisible(h) && IsWindowEnabled(h)) c->List.push_back(h);
  return TRUE;
}

}  // namespace

TFMZRKQSelectSystem::TFMZRKQSelectSystem() = default;

TFMZRKQSelectSystem::~TFMZRKQSelectSystem() {
  if (FHandle) {
    SetWindowLongPtrW(FHandle, GWLP_USERDATA, 0);
    DestroyWindow(FHandle);
  }
  DeleteFont(FFormFont);
  DeleteFont(FControlFont);
}

bool TFMZRKQSelectSystem::Create() {
  if (!RegisterFormClass(kFormClass, FormProc) || !RegisterFormClass(kPanelClass, FormProc)) return false;
  // Made at the system's DPI, then sized and centred at the DPI of the monitor it is on.
  const SIZE first = OuterSize(kFormStyle, kFormExStyle, L::ClientWidth, L::ClientHeight, WindowDpi(nullptr));
  const POINT at = CentreOn(ScreenRect(), first);
  FHandle = CreateWindowExW(kFormExStyle, kFormClass, W(L::Caption), kFormStyle, at.x, at.y, first.cx, first.cy,
                            nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (!FHandle) return false;
  FDpi = WindowDpi(FHandle);
  MakeFonts();
  CreateControls();
  LayoutControls();
  const SIZE outer = OuterSize(kFormStyle, kFormExStyle, L::ClientWidth, L::ClientHeight, FDpi);
  const POINT centred = CentreOn(ScreenRect(), outer);
  SetWindowPos(FHandle, nullptr, centred.x, centred.y, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  FormCreate();
  return btnOK && btnCancel && rabZora && rabQv;
}

void TFMZRKQSelectSystem::MakeFonts() {
  void* formFont = MakeFont(L::FontName, L::FormFontHeight, FDpi);
  void* controlFont = MakeFont(L::FontName, L::ControlFontHeight, FDpi);
  SendMessageW(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(formFont), FALSE);
  for (HWND h : {Panel2, pnlLeft, pnlRight, pnlbtm, grbIKOUMOTO}) SetControlFont(h, formFont);
  for (HWND h : {grbFrame, rabZora, rabQv, btnOK, btnCancel}) SetControlFont(h, controlFont);
  // The controls hold the new fonts now: the old ones can go.
  DeleteFont(FFormFont);
  DeleteFont(FControlFont);
  FFormFont = formFont;
  FControlFont = controlFont;
}

int TFMZRKQSelectSystem::RadioWidth(HWND radio, const TFormControlLayout& l) const {
  // The design's width at this DPI, or what the caption needs when the font grew more
  // than the scale (hinting rounds glyphs up at some sizes): the check glyph, the gap
  // before the text (half a "0"), the text and a pixel on each side of it for the focus
  // rectangle; never beyond the group box.
  const int scaled = ScaleRectToDpi(l.Left, l.Top, l.Width, l.Height, FDpi).Width;
  const SIZE text = TextSize(radio, static_cast<HFONT>(FControlFont), l.Text);
  const SIZE zero = TextSize(radio, static_cast<HFONT>(FControlFont), u"0");
  const int needed = ScaleToDpi(13, FDpi) + zero.cx / 2 + text.cx + 2 * ScaleToDpi(1, FDpi);
  const int room = ScaleRectToDpi(L::grbIKOUMOTO.Left, 0, L::grbIKOUMOTO.Width, 0, FDpi).Width -
                   ScaleToDpi(l.Left, FDpi) - ScaleToDpi(2, FDpi);
  return std::max(scaled, std::min(needed, room));
}

void TFMZRKQSelectSystem::LayoutControls() {
  Place(Panel2, L::Panel2, FDpi);
  Place(pnlLeft, L::pnlLeft, FDpi);
  Place(pnlRight, L::pnlRight, FDpi);
  Place(pnlbtm, L::pnlbtm, FDpi);
  Place(grbIKOUMOTO, L::grbIKOUMOTO, FDpi);
  // The frame fills its container exactly (a width scaled on its own could round past it).
  const TDpiRect box =
      ScaleRectToDpi(L::grbIKOUMOTO.Left, L::grbIKOUMOTO.Top, L::grbIKOUMOTO.Width, L::grbIKOUMOTO.Height, FDpi);
  if (grbFrame) SetWindowPos(grbFrame, nullptr, 0, 0, box.Width, box.Height, SWP_NOZORDER | SWP_NOACTIVATE);
  for (const auto& [radio, l] : {std::pair{rabZora, L::rabZora}, std::pair{rabQv, L::rabQv}}) {
    if (!radio) continue;
    const TDpiRect r = ScaleRectToDpi(l.Left, l.Top, l.Width, l.Height, FDpi);
    SetWindowPos(radio, nullptr, r.Left, r.Top, RadioWidth(radio, l), r.Height, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  Place(btnOK, L::btnOK, FDpi);
  Place(btnCancel, L::btnCancel, FDpi);
}

void TFMZRKQSelectSystem::DpiChanged(int dpi, const void* suggested) {
  FDpi = dpi;
  MakeFonts();
  LayoutControls();
  MoveToSuggested(FHandle, reinterpret_cast<LPARAM>(suggested));
  InvalidateRect(FHandle, nullptr, TRUE);
}

void TFMZRKQSelectSystem::CreateControls() {
  auto panel = [&](const TFormControlLayout& l) {
    return CreateChild(WS_EX_CONTROLPARENT, kPanelClass, l, WS_CLIPSIBLINGS, FHandle, 0, FFormFont, this);
  };
  Panel2 = panel(L::Panel2);
  pnlLeft = panel(L::pnlLeft);
  pnlRight = panel(L::pnlRight);
  // The tab order follows the creation order through the panels (WS_EX_CONTROLPARENT):
  // the radio buttons, then 実行 and 終了.
  // The group box: a container of the form's class (so that the radio buttons' clicks
  // reach this window procedure; a BUTTON group box keeps its children's notifications)
  // with the frame and caption drawn by a group box button that fills it.
  TFormControlLayout container = L::grbIKOUMOTO;
  container.Text = u"";
  grbIKOUMOTO = CreateChild(WS_EX_CONTROLPARENT, kPanelClass, container, WS_CLIPSIBLINGS, FHandle, 0, FFormFont, this);
  const TFormControlLayout frame{0, 0, L::grbIKOUMOTO.Width, L::grbIKOUMOTO.Height, L::grbIKOUMOTO.Text};
  // The frame closes the radio buttons' group (WS_GROUP), so that the arrow keys move
  // between the two radio buttons only.
  grbFrame = CreateChild(0, L"BUTTON", frame, BS_GROUPBOX | WS_GROUP | WS_CLIPSIBLINGS, grbIKOUMOTO, 0, FControlFont);
  // One group of automatic radio buttons: a click, or an arrow key through the dialog
  // manager, checks one and unchecks the other; the handlers (rabZoraClick, rabQvClick)
  // see each click as well.
  rabZora = CreateChild(0, L"BUTTON", L::rabZora, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP | WS_CLIPSIBLINGS,
                        grbIKOUMOTO, kZoraId, FControlFont);
  rabQv = CreateChild(0, L"BUTTON", L::rabQv, BS_AUTORADIOBUTTON | WS_CLIPSIBLINGS, grbIKOUMOTO, kQvId, FControlFont);
  // The frame is drawn below the radio buttons.
  SetWindowPos(grbFrame, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  pnlbtm = panel(L::pnlbtm);
  // 実行 is the default button: Enter presses it (DM_GETDEFID) wherever the focus is,
  // unless the focus is on 終了.
  btnOK = CreateChild(0, L"BUTTON", L::btnOK, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, pnlbtm, kOKId, FControlFont);
  btnCancel = CreateChild(0, L"BUTTON", L::btnCancel, BS_PUSHBUTTON | WS_TABSTOP, pnlbtm, kCancelId, FControlFont);
}

void TFMZRKQSelectSystem::Show() {
  FormShow();
  ShowWindow(FHandle, SW_SHOW);
  UpdateWindow(FHandle);
  SetForegroundWindow(FHandle);
  SetFocus(btnOK);
}

int TFMZRKQSelectSystem::RunMessageLoop() {
  int exitCode = 0;
  MSG m{};
  while (!FClosed) {
    const BOOL got = GetMessageW(&m, nullptr, 0, 0);
    if (got == -1) break;
    if (got == 0) {
      exitCode = static_cast<int>(m.wParam);
      if (FModal) PostQuitMessage(exitCode);  // the application is ending: pass it on
      break;
    }
    if (PreviewKey(&m)) continue;
    // Tab and the arrow keys move the focus through the panels (WS_EX_CONTROLPARENT);
    // Enter presses the default button.
    if (FHandle && IsDialogMessageW(FHandle, &m)) {
      if (m.message == WM_KEYDOWN && FHandle) ShowDefaultButton();
      continue;
    }
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return exitCode;
}

int TFMZRKQSelectSystem::Execute() {
  // Modal: the other windows of this thread are disabled until the form closes.
  TOtherWindows others{FHandle, {}};
  EnumThreadWindows(GetCurrentThreadId(), CollectEnabledWindow, reinterpret_cast<LPARAM>(&others));
  for (HWND h : others.List) EnableWindow(h, FALSE);
  FModal = true;
  Show();
  const int result = RunMessageLoop();
  FModal = false;
  for (auto it = others.List.rbegin(); it != others.List.rend(); ++it) EnableWindow(*it, TRUE);
  return result;
}

void TFMZRKQSelectSystem::ShowDefaultButton() {
  // The dialog manager gives the default look to a push button that takes the focus and
  // takes it from the others; away from the push buttons it goes back to 実行, which
  // Enter then presses.
  HWND focus = GetFocus();
  if (focus == btnOK || focus == btnCancel) return;
  if ((GetWindowLongPtrW(btnCancel, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
    SendMessageW(btnCancel, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  if ((GetWindowLongPtrW(btnOK, GWL_STYLE) & BS_TYPEMASK) != BS_DEFPUSHBUTTON)
    SendMessageW(btnOK, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
}

bool TFMZRKQSelectSystem::PreviewKey(const void* msg) {
  const MSG& m = *static_cast<const MSG*>(msg);
  if (m.message != WM_KEYDOWN || !FHandle || (m.hwnd != FHandle && !IsChild(FHandle, m.hwnd))) return false;
  if (m.wParam == VK_ESCAPE) {
    // 終了 is the cancel button: Esc presses it (not while it is disabled).
    if (IsWindowEnabled(btnCancel)) btnCancelClick();
    return true;
  }
  return false;
}

intptr_t TFMZRKQSelectSystem::WindowProc(HWND h, unsigned msg, uintptr_t wp, intptr_t lp) {
  switch (msg) {
    case WM_COMMAND:
      if (HIWORD(wp) != BN_CLICKED) break;
      switch (LOWORD(wp)) {
        case kZoraId:
          SetChecked(rabZora, true);
          rabZoraClick();
          return 0;
        case kQvId:
          SetChecked(rabQv, true);
          rabQvClick();
          return 0;
        case kOKId:
          if (IsWindowEnabled(btnOK)) btnOKClick();
          return 0;
        case kCancelId:
          if (IsWindowEnabled(btnCancel)) btnCancelClick();
          return 0;
        default: break;
      }
      break;
    case WM_ACTIVATE:
      // As a dialog does: the focus goes back to the control that had it, not to the
      // form itself, when the form is active again (after a message dialog).
      if (h != FHandle) break;
      if (LOWORD(wp) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(FHandle, focus)) FLastFocus = focus;
      } else if (FLastFocus && IsWindow(FLastFocus) && IsWindowEnabled(FLastFocus)) {
        SetFocus(FLastFocus);
        return 0;
      }
      break;
    case WM_DPICHANGED:
      // Moved to a monitor of another scaling (or its scaling changed).
      if (h != FHandle) break;
      DpiChanged(DpiOfMessage(wp), reinterpret_cast<const void*>(lp));
      return 0;
    case DM_GETDEFID:
      // Asked by the dialog manager for Enter: 実行.
      if (h != FHandle) break;
      return MAKELRESULT(kOKId, DC_HASDEFID);
    case WM_CLOSE:
      if (h != FHandle) break;
      // Not while a run is in progress: the run works on this form's children.
      if (!FRunning) DestroyWindow(h);
      return 0;
    case WM_DESTROY:
      if (h != FHandle) break;
      FClosed = true;
      FHandle = nullptr;
      if (!FModal) PostQuitMessage(0);  // the main form: the program ends
      break;
    default: break;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

void TFMZRKQSelectSystem::FormCreate() { IsZora = false; }

void TFMZRKQSelectSystem::FormShow() {
  // No product line is preselected.
  SetChecked(rabZora, false);
  SetChecked(rabQv, false);
  // With none checked the first radio button is the group's tab stop, so that Tab
  // reaches the group.
  SetWindowLongPtrW(rabZora, GWL_STYLE, GetWindowLongPtrW(rabZora, GWL_STYLE) | WS_TABSTOP);
}

void TFMZRKQSelectSystem::rabZoraClick() { SetChecked(rabQv, false); }

void TFMZRKQSelectSystem::rabQvClick() { SetChecked(rabZora, false); }

void TFMZRKQSelectSystem::btnOKClick() {
  if (FRunning) return;
  const bool zora = Checked(rabZora);
  const bool qv = Checked(rabQv);
  if (!zora && !qv) {
    ShowMessageDialog(TMsgDlgType::mtInformation, kSelectSystemMessage);
    return;  // the dialog stays open for a choice
  }
  if (zora) {
    IsZora = true;
  } else if (qv) {
    IsZora = false;
  }

  // Decision: the form refuses a second run and a close while a run is in progress. The
  // run handles window messages at its progress steps and while it waits for the
  // route commands, so a click on 実行 there would start a nested run on the same
  // machine state, and 終了 (or Esc) would destroy this form, the owner of the
  // progress form, under the run.
  FRunning = true;
  EnableWindow(btnOK, FALSE);
  EnableWindow(btnCancel, FALSE);

  bool succeeded = false;
  {
    // The progress form, owned by this form and freed at the end of this block
    // whatever happens in it.
    TFMZRKQMonitoringWindow view(FHandle);
    view.Create();
    try {
      TFMZRKQMonitoringMain form(view);
      succeeded = form.Execute(IsZora);
    } catch (...) {
      succeeded = false;  // Execute reports by its result; nothing may leave a window procedure
    }
    if (succeeded) {
      ShowMessageDialog(TMsgDlgType::mtInformation, kRecoverySucceededMessage);
    } else {
      ShowMessageDialog(TMsgDlgType::mtError, kRecoveryFailedMessage);
    }
    FRunning = false;
    Close();
  }
}

void TFMZRKQSelectSystem::btnCancelClick() {
  if (FRunning) return;
  Close();
}

void TFMZRKQSelectSystem::Close() {
  // Posted, as the form's own close: it takes effect when the handler that asked for it
  // has returned, after the progress form has been freed.
  if (FHandle) PostMessageW(FHandle, WM_CLOSE, 0, 0);
}

void TFMZRKQSelectSystem::ShowMessageDialog(TMsgDlgType kind, const std::u16string& text) {
  TssMessageDialog dialog;  // owned by the application: no owner window
  dialog.Buttons = {TssMDialogBtnKind::dbkOk};
  dialog.DefaultButton = TssMDialogBtnKind::dbkOk;
  dialog.IconType = kind;
  dialog.Msg = text;
  if (kind == TMsgDlgType::mtError) {
    dialog.Title = kErrorTitle;
    dialog.Color = clYellow;
  } else {
    dialog.Title = kInformationTitle;
  }
  dialog.PosOption.SetPosition(TPosition::poMainFormCenter);
  dialog.Execute();  // the button that closed it is not used
}

}  // namespace zrkq
