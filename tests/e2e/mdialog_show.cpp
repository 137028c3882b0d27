// Test program: shows one TssMessageDialog configured by its command line and exits
// with its ModalResult (0..11). The end-to-end tests start it and drive the window
// with zrkq_test_windriver.
//
//   zrkq_test_mdialog [--title T] [--msg M] [--system S] [--code N]
//                     [--buttons KIND,KIND,...] [--default KIND]
//                     [--icon warning|error|information|confirmation|custom]
//                     [--color RRGGBB|default] [--help-context N]
//                     [--pos designed|screen|desktop|mainform|ownerform] [--top N] [--left N]
//                     [--main-window CAPTION X Y W H] [--owner] [--adjust DTOP DLEFT]
//                     [--dpi-change DPI]
//
// KIND: yes ok no cancel abort retry close ignore all help reinput continue; an empty
// --buttons "" gives the empty set. In --msg, "\r" and "\n" stand for CR and LF.
// --main-window first shows a plain window (the application's main form); --owner
// passes it to the dialog as owner (otherwise the dialog finds it itself).
// The program is per-monitor DPI-aware, as the tool is (its manifest). --dpi-change tells
// the dialog, once it is shown, that it moved to a monitor of DPI (WM_DPICHANGED, with
// the place it has as the suggested one); "dpi-changed" is printed when it has answered.
// Printed on stdout, one line each: "adjust TOP LEFT HEIGHT WIDTH" when OnAdjustPos is
// called (it moves the dialog by DTOP, DLEFT), "help CONTEXT" when help is asked for,
// "result N" at the end, and with a main window "main enabled 0|1" after the dialog.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "components/ss_message_dialog.h"
#include "display_dpi.h"
#include "platform/wide_text.h"

namespace {

using namespace zrkq;
using zrkq::test::BecomeDpiAware;
using K = TssMDialogBtnKind;

std::u16string Unescape(const std::u16string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'\\' && i + 1 < s.size() && (s[i + 1] == u'r' || s[i + 1] == u'n')) {
      out += s[++i] == u'r' ? u'\r' : u'\n';
    } else {
      out += s[i];
    }
  }
  return out;
}

bool ParseKind(const std::u16string& name, K& kind) {
  static const std::map<std::u16string, K> kinds{
      {u"yes", K::dbkYes},     {u"ok", K::dbkOk},       {u"no", K::dbkNo},           {u"cancel", K::dbkCancel},
      {u"abort", K::dbkAbort}, {u"retry", K::dbkRetry}, {u"close", K::dbkClose},     {u"ignore", K::dbkIgnore},
      {u"all", K::dbkAll},     {u"help", K::dbkHelp},   {u"reinput", K::dbkReInput}, {u"continue", K::dbkContinue}};
  const auto it = kinds.find(name);
  if (it == kinds.end()) return false;
  kind = it->second;
  return true;
}

int Usage(const char* why) {
  std::fprintf(stderr, "zrkq_test_mdialog: %s\n", why);
  return 100;
}

LRESULT CALLBACK MainWindowProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcW(h, msg, wp, lp); }

struct TFindDialog {
  HWND Found = nullptr;
};

BOOL CALLBACK FindDialogProc(HWND h, LPARAM p) {
  wchar_t cls[32];
  if (IsWindowVisible(h) && GetClassNameW(h, cls, 32) && lstrcmpW(cls, L"TfmMDialog") == 0) {
    reinterpret_cast<TFindDialog*>(p)->Found = h;
    return FALSE;
  }
  return TRUE;
}

// Waits (up to 10 s) for the dialog of this program and sends it WM_DPICHANGED.
void ChangeDpiOnceShown(DWORD thread, int dpi) {
  TFindDialog find;
  for (int i = 0; i < 200 && !find.Found; ++i) {
    Sleep(50);
    EnumThreadWindows(thread, FindDialogProc, reinterpret_cast<LPARAM>(&find));
  }
  if (!find.Found) return;
  RECT place;
  GetWindowRect(find.Found, &place);
  SendMessageW(find.Found, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&place));
  std::printf("dpi-changed\n");
  std::fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  BecomeDpiAware();
  int dpiChange = 0;
  std::u16string mainCaption;
  int mainX = 0, mainY = 0, mainW = 0, mainH = 0;
  bool withMain = false, passOwner = false;
  int adjustTop = 0, adjustLeft = 0;
  bool adjust = false;

  std::u16string title, msg, systemName;
  int code = 0, helpContext = 0;
  TssMDialogBtnKinds buttons{K::dbkYes};
  K defaultButton = K::dbkYes;
  TMsgDlgType icon = TMsgDlgType::mtCustom;
  TColor color = clBtnFace;
  TssMDialogOption pos;

  for (int i = 1; i < argc; ++i) {
    const std::u16string a = U(argv[i]);
    auto next = [&]() -> std::u16string { return i + 1 < argc ? U(argv[++i]) : std::u16string(); };
    auto nextInt = [&]() { return static_cast<int>(std::wcstol(i + 1 < argc ? argv[++i] : L"0", nullptr, 0)); };
    if (a == u"--title") {
      title = next();
    } else if (a == u"--msg") {
      msg = Unescape(next());
    } else if (a == u"--system") {
      systemName = next();
    } else if (a == u"--code") {
      code = nextInt();
    } else if (a == u"--help-context") {
      helpContext = nextInt();
    } else if (a == u"--buttons") {
      buttons = {};
      const std::u16string list = next() + u",";
      size_t start = 0;
      for (size_t comma = list.find(u','); comma != std::u16string::npos; comma = list.find(u',', start)) {
        const std::u16string name = list.substr(start, comma - start);
        start = comma + 1;
        if (name.empty()) continue;
        K k;
        if (!ParseKind(name, k)) return Usage("unknown button kind");
        buttons.Include(k);
      }
    } else if (a == u"--default") {
      if (!ParseKind(next(), defaultButton)) return Usage("unknown default button");
    } else if (a == u"--icon") {
      const std::u16string v = next();
      icon = v == u"warning"        ? TMsgDlgType::mtWarning
             : v == u"error"        ? TMsgDlgType::mtError
             : v == u"information"  ? TMsgDlgType::mtInformation
             : v == u"confirmation" ? TMsgDlgType::mtConfirmation
                                    : TMsgDlgType::mtCustom;
    } else if (a == u"--color") {
      const std::u16string v = next();
      if (v == u"default") {
        color = clBtnFace;
      } else {
        // RRGGBB as written by people; TColor is 0x00BBGGRR.
        const unsigned long rgb = std::wcstoul(reinterpret_cast<const wchar_t*>(v.c_str()), nullptr, 16);
        color = static_cast<TColor>(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
      }
    } else if (a == u"--pos") {
      const std::u16string v = next();
      pos.SetPosition(v == u"designed"    ? TPosition::poDesigned
                      : v == u"desktop"   ? TPosition::poDesktopCenter
                      : v == u"mainform"  ? TPosition::poMainFormCenter
                      : v == u"ownerform" ? TPosition::poOwnerFormCenter
                                          : TPosition::poScreenCenter);
    } else if (a == u"--top") {
      pos.Top = nextInt();
    } else if (a == u"--left") {
      pos.Left = nextInt();
    } else if (a == u"--main-window") {
      withMain = true;
      mainCaption = next();
      mainX = nextInt();
      mainY = nextInt();
      mainW = nextInt();
      mainH = nextInt();
    } else if (a == u"--dpi-change") {
      dpiChange = nextInt();
    } else if (a == u"--owner") {
      passOwner = true;
    } else if (a == u"--adjust") {
      adjust = true;
      adjustTop = nextInt();
      adjustLeft = nextInt();
    } else {
      return Usage("unknown option");
    }
  }

  HWND mainWindow = nullptr;
  if (withMain) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = MainWindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = L"ZrkqTestMainForm";
    RegisterClassExW(&wc);
    mainWindow = CreateWindowExW(0, wc.lpszClassName, reinterpret_cast<const wchar_t*>(mainCaption.c_str()),
                                 WS_OVERLAPPEDWINDOW | WS_VISIBLE, mainX, mainY, mainW, mainH, nullptr, nullptr,
                                 wc.hInstance, nullptr);
    if (!mainWindow) return Usage("cannot create the main window");
  }

  TssMessageDialog d(passOwner ? reinterpret_cast<TWindowHandle>(mainWindow) : 0);
  d.Title = title;
  d.Msg = msg;
  d.SystemName = systemName;
  d.ErrorCode = code;
  d.Buttons = buttons;
  d.DefaultButton = defaultButton;
  d.IconType = icon;
  d.Color = color;
  d.HelpContext = helpContext;
  d.PosOption.Assign(pos);
  if (adjust) {
    d.OnAdjustPos = [&](int& top, int& left, int height, int width) {
      std::printf("adjust %d %d %d %d\n", top, left, height, width);
      std::fflush(stdout);
      top += adjustTop;
      left += adjustLeft;
    };
  }
  TssMessageDialog::SetHelpHandler([](int context) {
    std::printf("help %d\n", context);
    std::fflush(stdout);
  });

  std::thread changer;
  if (dpiChange > 0) changer = std::thread(ChangeDpiOnceShown, GetCurrentThreadId(), dpiChange);
  const int result = static_cast<int>(d.Execute());
  if (changer.joinable()) changer.join();
  if (static_cast<int>(d.ModalResult()) != result) return Usage("ModalResult differs from Execute's result");
  std::printf("result %d\n", result);
  if (mainWindow) {
    std::printf("main enabled %d\n", IsWindowEnabled(mainWindow) ? 1 : 0);
    DestroyWindow(mainWindow);
  }
  std::fflush(stdout);
  return result;
}
