// TfmMDialog: the Win32 form of TssMessageDialog, built in code (no dialog resource).
// One window procedure serves the form and its button panel; the controls are members;
// the layout values are TfmMDialogMetrics (ss_message_dialog.h) and the placement is
// computed by ComputeMDialogLayout from the measured label sizes.
//
// The form runs its own modal loop with key preview: F9, Escape, Enter, Tab, the
// arrow keys and the buttons' accelerator letters are answered before a control sees
// them, as the component library's form did; the system dialog manager is not used,
// because it only knows the direct children of a dialog and our buttons sit in pnlBtn.
#include <windows.h>
#include <oleacc.h>
#include <uxtheme.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "components/ss_dpi.h"
#include "components/ss_message_dialog.h"
#include "platform/file.h"
#include "platform/handle_win32.h"
#include "platform/wide_text.h"

namespace zrkq {
namespace {

using K = TssMDialogBtnKind;
using R = TssMDialogModalResult;

constexpr wchar_t kFormClass[] = L"TfmMDialog";
constexpr wchar_t kPanelClass[] = L"TfmMDialogPanel";
// Control ids: the labels, the icon and the panel, and one per button kind. Tests find
// the controls by them (GetDlgItem): keep them stable.
constexpr int kMsgId = 10;
constexpr int kSubMsgId = 11;
constexpr int kIconId = 12;
constexpr int kPanelId = 13;
constexpr int kButtonIdBase = 100;  // + the kind's ordinal
// The answer to the accessibility runtime's question which system class a window
// behaves as (WM_GETOBJECT with OBJID_QUERYCLASSNAMEIDX): 65536 + the index of the
// dialog class "#32770" in its table. With it the system's proxy exposes the form as the
// message box's dialog (role dialog, its caption as the name, the message label and the
// buttons as its parts), and screen readers read it out as they read a message box.
constexpr LRESULT kDialogClassIndex = 65536 + 6;


std::u16string WindowText(HWND h) {
  if (!h) return {};
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(h)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(h, text.data(), static_cast<int>(text.size()))));
  return std::u16string(reinterpret_cast<const char16_t*>(text.c_str()), text.size());
}

bool HasClass(HWND h, const wchar_t* name) {
  wchar_t cls[64];
  return GetClassNameW(h, cls, 64) > 0 && lstrcmpW(cls, name) == 0;
}

// The application's main window: the first visible unowned window of this thread that
// is not one of our dialogs.
BOOL CALLBACK FindMainWindowProc(HWND h, LPARAM p) {
  if (!IsWindowVisible(h) || GetWindow(h, GW_OWNER) || HasClass(h, kFormClass)) return TRUE;
  *reinterpret_cast<HWND*>(p) = h;
  return FALSE;
}

HWND FindMainWindow() {
  HWND found = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindMainWindowProc, reinterpret_cast<LPARAM>(&found));
  return found;
}

struct TThreadWindows {
  HWND Except;
  std::vector<HWND> List;
};

BOOL CALLBACK CollectEnabledWindowProc(HWND h, LPARAM p) {
  auto* e = reinterpret_cast<TThreadWindows*>(p);
  if (h != e->Except && IsWindowVisible(h) && IsWindowEnabled(h)) e->List.push_back(h);
  return TRUE;
}

COLORREF ColorToRGB(TColor c) {
  if ((c & 0xFF000000u) == 0xFF000000u) return GetSysColor(static_cast<int>(c & 0xFFu));
  return static_cast<COLORREF>(c & 0x00FFFFFFu);
}

HICON IconOf(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::mtWarning: return LoadIconW(nullptr, IDI_EXCLAMATION);
    case TMsgDlgType::mtError: return LoadIconW(nullptr, IDI_HAND);
    case TMsgDlgType::mtInformation: return LoadIconW(nullptr, IDI_ASTERISK);
    case TMsgDlgType::mtConfirmation: return LoadIconW(nullptr, IDI_QUESTION);
    case TMsgDlgType::mtCustom: break;
  }
  return nullptr;
}

SIZE IconSize(HICON icon) {
  SIZE size{GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)};
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return size;
  const TBitmap color(info.hbmColor), mask(info.hbmMask);  // GetIconInfo made them for the caller
  BITMAP bm{};
  if (info.hbmColor && GetObjectW(info.hbmColor, sizeof bm, &bm)) {
    size = {bm.bmWidth, bm.bmHeight};
  } else if (info.hbmMask && GetObjectW(info.hbmMask, sizeof bm, &bm)) {
    size = {bm.bmWidth, bm.bmHeight / 2};  // monochrome: AND and XOR masks stacked
  }
  return size;
}

TFont MakeFont(const TfmMDialogFont& f, int pixelsPerInch) {
  // A face the machine lacks (wine without the MS fonts) is replaced by the font mapper
  // with a Shift-JIS face; the requested names stay what the product asks for.
  return TFont(CreateFontW(-MulDiv(f.Size, pixelsPerInch, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                           SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                           W(f.Name)));
}

// The size a label needs for its text, as the static control will draw it. An empty
// text measures as one blank, so the label keeps the height of a line.
SIZE MeasureText(HWND control, HFONT font, const std::u16string& label) {
  const std::u16string text = label.empty() ? std::u16string(1, u' ') : label;
  const TWindowDC dc(control);
  const TSelectObject select(dc.Get(), font);
  RECT r{0, 0, 0, 0};
  DrawTextW(dc.Get(), W(text), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_LEFT | DT_NOPREFIX | DT_EXPANDTABS);
  return {r.right - r.left, r.bottom - r.top};
}

class TfmMDialog {
 public:
  explicit TfmMDialog(const TssMessageDialog& d) : FDialog(d), FButtonKinds(d.ShownButtons()) {}
  ~TfmMDialog() {
    if (FHandle) DestroyWindow(FHandle);
  }
  TfmMDialog(const TfmMDialog&) = delete;
  TfmMDialog& operator=(const TfmMDialog&) = delete;

  bool Create();
  R ShowModal();

 private:
  static bool RegisterClasses();
  static LRESULT CALLBACK WndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT Handle(HWND h, UINT msg, WPARAM wp, LPARAM lp);
  void CreateControls();
  // The fonts at FDpi, given to the controls.
  void MakeFonts();
  // The layout (the controls placed, sized and centred as the position option says).
  void AdjustPos();
  // The controls at their places at FDpi; the outer size the dialog needs for them.
  SIZE LayOut();
  // WM_DPICHANGED: fonts and layout at the new DPI, at the place the system suggests.
  void DpiChanged(int dpi, const RECT* suggested);
  void PlaceWindow(int width, int height);
  bool PreviewKey(const MSG& m);
  void Click(K kind);
  void End(R result);
  void MoveFocus(int step);
  int FocusedIndex() const;
  HWND Button(K kind) const { return FButtons[static_cast<size_t>(kind)]; }

  const TssMessageDialog& FDialog;
  const std::vector<K> FButtonKinds;  // shown, in tab order
  HWND FHandle = nullptr;
  HWND FOwnerForm = nullptr;  // the owner's form, or the main window; may be none
  HWND pnlBtn = nullptr;
  HWND lblMsg = nullptr;
  HWND lblSubMsg = nullptr;
  HWND imgIcon = nullptr;
  std::array<HWND, kMDialogBtnKindCount> FButtons{};
  HWND FLastFocus = nullptr;
  HICON FIcon = nullptr;  // a shared system icon: never destroyed
  int FDpi = kDesignDpi;  // the DPI the dialog is laid out at
  TFont FDialogFont, FPanelFont, FSubFont, FButtonFont;
  COLORREF FColor = 0;
  TBrush FBrush;
  R FResult = R::dmrNone;
  bool FDone = false;
};

bool TfmMDialog::RegisterClasses() {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  for (const wchar_t* name : {kFormClass, kPanelClass}) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    if (GetClassInfoExW(inst, name, &wc)) continue;
    wc = WNDCLASSEXW{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = WndProc;
    wc.hInstance = inst;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = name;  // no background brush: WM_ERASEBKGND paints the colour
    if (!RegisterClassExW(&wc)) return false;
  }
  return true;
}

LRESULT CALLBACK TfmMDialog::WndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE)
    SetWindowLongPtrW(h, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
  auto* self = reinterpret_cast<TfmMDialog*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  return self ? self->Handle(h, msg, wp, lp) : DefWindowProcW(h, msg, wp, lp);
}

LRESULT TfmMDialog::Handle(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND: {
      const int id = LOWORD(wp);
      if (id < kButtonIdBase || id >= kButtonIdBase + kMDialogBtnKindCount) break;
      const K kind = static_cast<K>(id - kButtonIdBase);
      if (HIWORD(wp) == BN_CLICKED) {
        Click(kind);
      } else if (HIWORD(wp) == BN_SETFOCUS) {
        // The focused button is drawn as the default one and answers Enter.
        FLastFocus = Button(kind);
        for (K k : FButtonKinds)
          SendMessageW(Button(k), BM_SETSTYLE, k == kind ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
      }
      return 0;
    }
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(h, &r);
      FillRect(reinterpret_cast<HDC>(wp), &r, FBrush.Get());
      return 1;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG: {
      HDC dc = reinterpret_cast<HDC>(wp);
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(dc, FColor);
      return reinterpret_cast<LRESULT>(FBrush.Get());
    }
    case WM_ACTIVATE:
      if (h != FHandle) break;
      if (LOWORD(wp) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(FHandle, focus)) FLastFocus = focus;
      } else if (FLastFocus) {
        SetFocus(FLastFocus);  // back to the button that had it, not the form
        return 0;
      }
      break;
    case WM_GETOBJECT:
      if (h == FHandle && static_cast<LONG>(lp) == OBJID_QUERYCLASSNAMEIDX) return kDialogClassIndex;
      break;
    case WM_DPICHANGED:
      // Moved to a monitor of another scaling (or its scaling changed).
      if (h != FHandle) break;
      DpiChanged(HIWORD(wp) > 0 ? HIWORD(wp) : kDesignDpi, reinterpret_cast<const RECT*>(lp));
      return 0;
    case WM_CLOSE:
      if (h != FHandle) break;
      End(R::dmrNone);  // closed without a button (Alt+F4): no button's result
      return 0;
    case WM_DESTROY:
      if (h == FHandle) FDone = true;
      break;
    default: break;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

bool TfmMDialog::Create() {
  if (!RegisterClasses()) return false;
  HINSTANCE inst = GetModuleHandleW(nullptr);
  const HWND owner = reinterpret_cast<HWND>(FDialog.Owner());
  FOwnerForm = owner && IsWindow(owner) ? GetAncestor(owner, GA_ROOT) : FindMainWindow();

  // Dialog border without border icons: no system menu, so no close button either.
  const DWORD style = WS_POPUP | WS_CAPTION | WS_CLIPCHILDREN;
  const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  const std::u16string caption = TssMessageDialog::Caption(FDialog.Title, WindowText(FOwnerForm), ExecutablePath());
  FHandle = CreateWindowExW(exStyle, kFormClass, W(caption), style, 0, 0, TfmMDialogMetrics::ClientWidth,
                            TfmMDialogMetrics::ClientHeight, FOwnerForm, nullptr, inst, this);
  if (!FHandle) return false;

  // The fonts for their point size at the DPI of the monitor the dialog is on.
  FDpi = WindowDpi(FHandle);
  MakeFonts();
  FColor = ColorToRGB(FDialog.Color);
  FBrush.Reset(CreateSolidBrush(FColor));

  CreateControls();
  AdjustPos();
  return true;
}

void TfmMDialog::MakeFonts() {
  const TfmMDialogFonts fonts = MDialogFonts(FOwnerForm != nullptr);
  TFont dialog = MakeFont(fonts.Dialog, FDpi);
  TFont panel = MakeFont(fonts.Panel, FDpi);
  TFont sub = MakeFont(fonts.SubMsg, FDpi);
  TFont button = MakeFont(fonts.Button, FDpi);
  auto give = [](HWND h, const TFont& font) {
    if (h) SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font.Get()), TRUE);
  };
  give(FHandle, dialog);
  give(lblMsg, dialog);
  give(pnlBtn, panel);
  give(lblSubMsg, sub);
  for (K kind : FButtonKinds) give(Button(kind), button);
  // The controls hold the new fonts now: the old ones go with the assignments.
  FDialogFont = std::move(dialog);
  FPanelFont = std::move(panel);
  FSubFont = std::move(sub);
  FButtonFont = std::move(button);
}

void TfmMDialog::DpiChanged(int dpi, const RECT* suggested) {
  FDpi = dpi;
  MakeFonts();
  // The suggested rectangle first, so that the frame is that of the new DPI; then the
  // size that the layout at the new DPI needs, at the suggested place.
  if (suggested)
    SetWindowPos(FHandle, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
  const SIZE outer = LayOut();
  SetWindowPos(FHandle, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
  InvalidateRect(FHandle, nullptr, TRUE);
}

void TfmMDialog::CreateControls() {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  auto child = [&](DWORD exStyle, const wchar_t* cls, const std::u16string& text, DWORD style, HWND parent, int id,
                   HFONT font) {
    HWND h = CreateWindowExW(exStyle, cls, W(text), WS_CHILD | style, 0, 0, 0, 0, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), inst, this);
    if (h && font) SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return h;
  };
  // The message is shown as it is: an "&" in a path or a name is not an accelerator.
  lblMsg = child(0, L"STATIC", FDialog.Msg, WS_VISIBLE | SS_LEFT | SS_NOPREFIX, FHandle, kMsgId, FDialogFont.Get());
  FIcon = IconOf(FDialog.IconType);
  if (FIcon) {
    imgIcon = child(0, L"STATIC", u"", WS_VISIBLE | SS_ICON, FHandle, kIconId, nullptr);
    SendMessageW(imgIcon, STM_SETICON, reinterpret_cast<WPARAM>(FIcon), 0);
  }
  pnlBtn =
      child(WS_EX_CONTROLPARENT, kPanelClass, u"", WS_VISIBLE | WS_CLIPCHILDREN, FHandle, kPanelId, FPanelFont.Get());
  const std::u16string sub = FDialog.SubMessage();
  lblSubMsg = child(0, L"STATIC", sub, (sub.empty() ? 0 : WS_VISIBLE) | SS_LEFT | SS_NOPREFIX, pnlBtn, kSubMsgId,
                    FSubFont.Get());
  // Creation order is the tab order.
  for (K kind : FButtonKinds)
    FButtons[static_cast<size_t>(kind)] =
        child(0, L"BUTTON", TssMessageDialog::ButtonCaption(kind), WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_NOTIFY,
              pnlBtn, kButtonIdBase + static_cast<int>(kind), FButtonFont.Get());

  // With a visual style active, themed panels and labels would paint the style's face
  // over the chosen colour: keep the style for the borders and the buttons only.
  if (FDialog.Color != clBtnFace && IsThemeActive() && IsAppThemed()) {
    for (HWND h : {pnlBtn, lblMsg, lblSubMsg, imgIcon})
      if (h) SetWindowTheme(h, L"", L"");
  }
}

void TfmMDialog::AdjustPos() {
  const SIZE outer = LayOut();
  PlaceWindow(outer.cx, outer.cy);
}

SIZE TfmMDialog::LayOut() {
  TfmMDialogMeasures m;
  const SIZE msg = MeasureText(lblMsg, FDialogFont.Get(), FDialog.Msg);
  m.MsgWidth = msg.cx;
  m.MsgHeight = msg.cy;
  if (FIcon) {
    const SIZE icon = IconSize(FIcon);
    m.IconWidth = icon.cx;
    m.IconHeight = icon.cy;
  }
  const std::u16string sub = FDialog.SubMessage();
  if (!sub.empty()) {
    const SIZE s = MeasureText(lblSubMsg, FSubFont.Get(), sub);
    m.SubWidth = s.cx;
    m.SubHeight = s.cy;
  }
  m.ButtonCount = static_cast<int>(FButtonKinds.size());
  const TfmMDialogLayout l = ComputeMDialogLayout(m, FDpi);

  auto place = [](HWND h, const TfmMDialogRect& r) {
    if (h) SetWindowPos(h, nullptr, r.Left, r.Top, r.Width, r.Height, SWP_NOZORDER | SWP_NOACTIVATE);
  };
  place(lblMsg, l.Msg);
  place(imgIcon, l.Icon);
  place(pnlBtn, l.Panel);
  place(lblSubMsg, l.Sub);
  for (size_t i = 0; i < FButtonKinds.size(); ++i) place(Button(FButtonKinds[i]), l.Buttons[i]);

  // The outer size for the wanted client area, from the frame the window really has.
  RECT window, client;
  GetWindowRect(FHandle, &window);
  GetClientRect(FHandle, &client);
  return {l.ClientWidth + (window.right - window.left) - client.right,
          l.ClientHeight + (window.bottom - window.top) - client.bottom};
}

void TfmMDialog::PlaceWindow(int width, int height) {
  const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  const int desktopLeft = GetSystemMetrics(SM_XVIRTUALSCREEN);
  const int desktopTop = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const RECT desktop{desktopLeft, desktopTop, desktopLeft + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                     desktopTop + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
  int left = FDialog.PosOption.Left;
  int top = FDialog.PosOption.Top;
  auto centreOn = [&](const RECT& r) {
    left = std::max<int>(desktop.left, r.left + (r.right - r.left - width) / 2);
    top = std::max<int>(desktop.top, r.top + (r.bottom - r.top - height) / 2);
  };
  switch (FDialog.PosOption.Position()) {
    case TPosition::poScreenCenter: centreOn(screen); break;
    case TPosition::poDesktopCenter: centreOn(desktop); break;
    case TPosition::poMainFormCenter:
    case TPosition::poOwnerFormCenter: {
      // The owner's form (or the main window); the screen when there is none.
      RECT form;
      if (FOwnerForm && IsWindowVisible(FOwnerForm) && GetWindowRect(FOwnerForm, &form)) centreOn(form);
      else
        centreOn(screen);
      break;
    }
    case TPosition::poDesigned:
    case TPosition::poDefault:
    case TPosition::poDefaultPosOnly:
    case TPosition::poDefaultSizeOnly: break;  // the form has no place of its own: the option's Top and Left
  }
  if (FDialog.OnAdjustPos) FDialog.OnAdjustPos(top, left, height, width);
  SetWindowPos(FHandle, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

int TfmMDialog::FocusedIndex() const {
  HWND focus = GetFocus();
  for (size_t i = 0; i < FButtonKinds.size(); ++i)
    if (Button(FButtonKinds[i]) == focus) return static_cast<int>(i);
  return -1;
}

void TfmMDialog::MoveFocus(int step) {
  const int n = static_cast<int>(FButtonKinds.size());
  const int i = FocusedIndex();
  const int next = i < 0 ? 0 : ((i + step) % n + n) % n;
  SetFocus(Button(FButtonKinds[static_cast<size_t>(next)]));
}

bool TfmMDialog::PreviewKey(const MSG& m) {
  if (m.hwnd != FHandle && !IsChild(FHandle, m.hwnd)) return false;
  using TKey = TssMessageDialog::TKey;
  if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) {
    switch (m.wParam) {
      case VK_F9: {
        const R r = TssMessageDialog::KeyResult(TKey::F9, FDialog.Buttons);
        if (r == R::dmrNone) return false;  // without a No button F9 is an ordinary key
        End(r);
        return true;
      }
      case VK_ESCAPE:
        if (TssMessageDialog::KeyResult(TKey::Escape, FDialog.Buttons) != R::dmrNone) Click(K::dbkCancel);
        return true;
      case VK_RETURN: {
        const int i = FocusedIndex();
        if (i >= 0) Click(FButtonKinds[static_cast<size_t>(i)]);
        return true;
      }
      case VK_TAB: MoveFocus(GetKeyState(VK_SHIFT) < 0 ? -1 : 1); return true;
      case VK_LEFT:
      case VK_UP: MoveFocus(-1); return true;
      case VK_RIGHT:
      case VK_DOWN: MoveFocus(1); return true;
      case VK_F1: TssMessageDialog::ShowHelp(FDialog.HelpContext); return true;
      default: return false;
    }
  }
  if (m.message == WM_CHAR || m.message == WM_SYSCHAR) {
    // A button's accelerator letter, with or without Alt; the first in tab order wins
    // where two share one (再試行(&R), 再入力(&R)).
    wchar_t c = static_cast<wchar_t>(m.wParam);
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    for (K kind : FButtonKinds) {
      if (c != 0 && TssMessageDialog::ButtonAccelerator(kind) == static_cast<char16_t>(c)) {
        SetFocus(Button(kind));
        Click(kind);
        return true;
      }
    }
  }
  return false;
}

void TfmMDialog::Click(K kind) {
  if (kind == K::dbkHelp) {
    TssMessageDialog::ShowHelp(FDialog.HelpContext);  // the dialog stays open
    return;
  }
  End(TssMessageDialog::ButtonResult(kind));
}

void TfmMDialog::End(R result) {
  FResult = result;
  FDone = true;
  // A click can arrive as a sent message (BM_CLICK from another thread or program),
  // which GetMessage handles without returning: wake the modal loop so it sees the end.
  if (FHandle) PostMessageW(FHandle, WM_NULL, 0, 0);
}

R TfmMDialog::ShowModal() {
  // Modal as the component library's forms are: every other window of this thread is
  // disabled while the dialog is up.
  TThreadWindows others{FHandle, {}};
  EnumThreadWindows(GetCurrentThreadId(), CollectEnabledWindowProc, reinterpret_cast<LPARAM>(&others));
  const std::vector<HWND>& disabled = others.List;
  for (HWND h : disabled) EnableWindow(h, FALSE);

  ShowWindow(FHandle, SW_SHOWNORMAL);
  // Accessibility clients learn of a dialog made by the system's dialog manager from the
  // system; of this one from the dialog itself, as for any dialog made in code.
  NotifyWinEvent(EVENT_SYSTEM_DIALOGSTART, FHandle, OBJID_WINDOW, CHILDID_SELF);
  SetForegroundWindow(FHandle);
  SetFocus(Button(TssMessageDialog::InitialFocus(FDialog.Buttons, FDialog.DefaultButton)));
  UpdateWindow(FHandle);

  MSG m;
  while (!FDone) {
    const BOOL got = GetMessageW(&m, nullptr, 0, 0);
    if (got == -1) break;
    if (got == 0) {
      PostQuitMessage(static_cast<int>(m.wParam));  // the application is ending: pass it on
      FResult = R::dmrNone;
      break;
    }
    if (PreviewKey(m)) continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }

  // Enable the owner before the dialog goes, or Windows activates another program's
  // window when the dialog is destroyed.
  for (auto it = disabled.rbegin(); it != disabled.rend(); ++it) EnableWindow(*it, TRUE);
  if (IsWindow(FHandle)) {
    NotifyWinEvent(EVENT_SYSTEM_DIALOGEND, FHandle, OBJID_WINDOW, CHILDID_SELF);
    DestroyWindow(FHandle);
    FHandle = nullptr;
  }
  return FResult;
}

}  // namespace

TssMDialogModalResult TssMessageDialog::ShowWindowModal() {
  TfmMDialog form(*this);
  if (!form.Create()) return TssMDialogModalResult::dmrNone;
  return form.ShowModal();
}

}  // namespace zrkq
