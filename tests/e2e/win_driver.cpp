// Test driver: finds a top-level window of another process, reports its controls and
// presses its buttons or keys, as a person at the screen would.
//
//   zrkq_test_windriver [--class NAME] [--caption TEXT] [--pid N] [--timeout MS] ACTION...
//   zrkq_test_windriver [--class NAME] [--caption TEXT] --pid N [--timeout MS] --absent [--any-process]
//
// The window: visible, top-level, of class NAME (default TfmMDialog; "*" any class),
// with the caption TEXT and of process N when given; waited for up to MS milliseconds
// (default 10000).
// --absent watches instead: it prints "watching" once it holds process N, then looks for
// such a window every 20 ms until the process has ended (or MS have passed). One shown
// meanwhile fails the watch (its "window" line, exit code 1); none gives "absent".
// With --any-process a new window of any process on the display fails it (the programs
// that process N starts, a console of a command among them); the windows already shown
// when the watch begins do not count.
// Actions, in order:
//   dump             report the window, its controls and the focus
//   click TEXT       press the button captioned TEXT (BM_CLICK, as a mouse click)
//   command TEXT     post the button's WM_COMMAND BN_CLICKED to its parent
//   key NAME         post a key press to the focused control: F1..F12, Escape, Enter,
//                    Tab, Left, Right, Up, Down, a letter or digit; "Alt+X" as a system key
//   sleep MS         wait
//   wait-closed MS   wait until the window is gone
//   pixel X Y        the colour at a point of the window's client area
//   fit TEXT FACE PX the check box or radio button captioned TEXT shows its caption
//                    whole: the caption's extent (GetTextExtentPoint32) in the font
//                    FACE of PX pixels (the control's font, made as the tool makes it:
//                    a font handle cannot cross processes), plus the check-box glyph,
//                    the gap before the text and the focus rectangle's margin (it is
//                    drawn a pixel outside the text on each side), fits the control's
//                    client width: the focus rectangle does not touch the text
// Output (UTF-8), one record a line, fields separated by tabs; texts escape \t \r \n \\:
//   window  HWND  CLASS  CAPTION  CLIENT_W  CLIENT_H  LEFT TOP RIGHT BOTTOM  (screen)
//   control HWND  ID  CLASS  TEXT  LEFT TOP RIGHT BOTTOM  VISIBLE  STYLE  PARENT_CLASS
//           (rectangles in the window's client coordinates, STYLE in hex)
//   focus   HWND (0 when the focus is outside the window)
//   owner   HWND  CLASS  CAPTION  ENABLED  (the window's owner, HWND 0 for none)
//   pixel   X Y RRGGBB
//   fit     TEXT  CLIENT_W  NEEDED  EXTENT  GLYPH  GAP  FOCUS  (fails when NEEDED > CLIENT_W)
//   closed | gone | watching | absent | error MESSAGE
// Exit code: 0 all actions done, 1 the window was not found or an action failed,
// 2 bad usage.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "display_dpi.h"
#include "platform/handle_win32.h"

namespace {

using zrkq::TFont;
using zrkq::THandle;
using zrkq::TSelectObject;
using zrkq::TWindowDC;
using zrkq::test::BecomeDpiAware;

std::string Utf8(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::string Escaped(const std::wstring& w) {
  std::string out;
  for (char c : Utf8(w)) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

std::wstring ClassOf(HWND h) {
  wchar_t cls[256];
  const int n = GetClassNameW(h, cls, 256);
  return std::wstring(cls, n > 0 ? static_cast<size_t>(n) : 0);
}

// The text of a control of another process: WM_GETTEXT is carried across processes,
// GetWindowText is not.
std::wstring TextOf(HWND h) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(h, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length)) return {};
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(h, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 2000,
                           &copied))
    return {};
  text.resize(copied);
  return text;
}

struct TFind {
  std::wstring Class;
  std::wstring Caption;
  bool WithCaption = false;
  DWORD Pid = 0;
  HWND Found = nullptr;
  bool AnyProcess = false;        // --any-process: windows of every process
  std::vector<HWND> ShownBefore;  // windows that do not count
};

BOOL CALLBACK FindProc(HWND h, LPARAM p) {
  auto* f = reinterpret_cast<TFind*>(p);
  if (!IsWindowVisible(h) || (f->Class != L"*" && ClassOf(h) != f->Class)) return TRUE;
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  if (f->Pid && pid != f->Pid && !f->AnyProcess) return TRUE;
  for (HWND before : f->ShownBefore)
    if (before == h) return TRUE;
  if (f->WithCaption && TextOf(h) != f->Caption) return TRUE;
  f->Found = h;
  return FALSE;
}

BOOL CALLBACK CollectProc(HWND h, LPARAM p) {
  reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
  return TRUE;
}

std::vector<HWND> Controls(HWND window) {
  std::vector<HWND> all;
  EnumChildWindows(window, CollectProc, reinterpret_cast<LPARAM>(&all));
  return all;
}

HWND Focus(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
  return info.hwndFocus && (info.hwndFocus == window || IsChild(window, info.hwndFocus)) ? info.hwndFocus : nullptr;
}

unsigned long long Id(HWND h) { return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)); }

void Dump(HWND window) {
  RECT client, outer;
  GetClientRect(window, &client);
  GetWindowRect(window, &outer);
  std::printf("window\t%llx\t%s\t%s\t%ld\t%ld\t%ld\t%ld\t%ld\t%ld\n", Id(window), Escaped(ClassOf(window)).c_str(),
              Escaped(TextOf(window)).c_str(), client.right, client.bottom, outer.left, outer.top, outer.right,
              outer.bottom);
  for (HWND c : Controls(window)) {
    RECT r;
    GetWindowRect(c, &r);
    MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&r), 2);
    std::printf("control\t%llx\t%d\t%s\t%s\t%ld\t%ld\t%ld\t%ld\t%d\t%lx\t%s\n", Id(c), GetDlgCtrlID(c),
                Escaped(ClassOf(c)).c_str(), Escaped(TextOf(c)).c_str(), r.left, r.top, r.right, r.bottom,
                IsWindowVisible(c) ? 1 : 0, static_cast<unsigned long>(GetWindowLongW(c, GWL_STYLE)),
                Escaped(ClassOf(GetParent(c))).c_str());
  }
  std::printf("focus\t%llx\n", Id(Focus(window)));
  HWND owner = GetWindow(window, GW_OWNER);
  std::printf("owner\t%llx\t%s\t%s\t%d\n", Id(owner), owner ? Escaped(ClassOf(owner)).c_str() : "",
              owner ? Escaped(TextOf(owner)).c_str() : "", owner && IsWindowEnabled(owner) ? 1 : 0);
}

HWND ButtonCaptioned(HWND window, const std::wstring& text) {
  for (HWND c : Controls(window))
    if (lstrcmpiW(ClassOf(c).c_str(), L"Button") == 0 && TextOf(c) == text) return c;
  return nullptr;
}

bool VirtualKey(std::wstring name, UINT& vk, bool& alt) {
  alt = name.rfind(L"Alt+", 0) == 0;
  if (alt) name = name.substr(4);
  struct {
    const wchar_t* Name;
    UINT Vk;
  } named[] = {{L"Escape", VK_ESCAPE}, {L"Enter", VK_RETURN}, {L"Tab", VK_TAB},   {L"Left", VK_LEFT},
               {L"Right", VK_RIGHT},   {L"Up", VK_UP},        {L"Down", VK_DOWN}, {L"Space", VK_SPACE}};
  for (const auto& n : named)
    if (name == n.Name) return vk = n.Vk, true;
  if (name.size() >= 2 && name[0] == L'F') {
    const int f = _wtoi(name.c_str() + 1);
    if (f >= 1 && f <= 12) return vk = VK_F1 + static_cast<UINT>(f - 1), true;
  }
  if (name.size() == 1 && ((name[0] >= L'A' && name[0] <= L'Z') || (name[0] >= L'0' && name[0] <= L'9')))
    return vk = name[0], true;
  if (name.size() == 1 && name[0] >= L'a' && name[0] <= L'z') return vk = name[0] - L'a' + L'A', true;
  return false;
}

// Posted as the keyboard would deliver it to the focused control; the receiving
// thread's TranslateMessage makes the character messages.
void PressKey(HWND window, UINT vk, bool alt) {
  HWND target = Focus(window);
  if (!target) target = window;
  const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)) << 16;
  const LPARAM context = alt ? (1 << 29) : 0;
  PostMessageW(target, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, 1 | scan | context);
  PostMessageW(target, alt ? WM_SYSKEYUP : WM_KEYUP, vk, 1 | scan | context | (1u << 30) | (1u << 31));
}

// What a check box or radio button needs to show its caption in one line, in the font of
// the face and pixel height: the text extent, the check-box glyph (13 pixels at 96 dpi,
// as the button draws it), the gap the button leaves before the text (half the width
// of "0"), as the system's button lays them out, and room for the focus rectangle, one
// pixel (at 96 dpi) outside the text on either side.
struct TCaptionFit {
  long ClientWidth, Needed, Extent, Glyph, Gap, Focus;
};

bool MeasureCaption(HWND button, const std::wstring& text, const std::wstring& face, int pixels, TCaptionFit& fit) {
  const TFont font(CreateFontW(-pixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face.c_str()));
  if (!font) return false;
  SIZE extent{};
  INT zero = 0;
  bool ok = false;
  int dpi = 96;
  {
    const TWindowDC dc(button);
    const TSelectObject select(dc.Get(), font.Get());
    ok = GetTextExtentPoint32W(dc.Get(), text.c_str(), static_cast<int>(text.size()), &extent) &&
         GetCharWidth32W(dc.Get(), L'0', L'0', &zero);
    dpi = GetDeviceCaps(dc.Get(), LOGPIXELSX);
  }
  RECT client;
  GetClientRect(button, &client);
  fit.ClientWidth = client.right - client.left;
  fit.Extent = extent.cx;
  fit.Glyph = MulDiv(12, dpi, 96) + 1;
  fit.Gap = zero / 2;
  fit.Focus = 2 * MulDiv(1, dpi, 96);
  fit.Needed = fit.Glyph + fit.Gap + fit.Extent + fit.Focus;
  return ok;
}

bool WaitClosed(HWND window, DWORD ms) {
  const DWORD end = GetTickCount() + ms;
  while (IsWindow(window) && IsWindowVisible(window)) {
    if (static_cast<int>(GetTickCount() - end) > 0) return false;
    Sleep(20);
  }
  return true;
}

int Fail(const std::string& why) {
  std::printf("error\t%s\n", why.c_str());
  std::fflush(stdout);
  return 1;
}

// --absent: no such window of the process shows while it runs.
int WatchAbsent(TFind& find, DWORD timeout) {
  if (!find.Pid) return Fail("--absent needs --pid");
  const THandle process(OpenProcess(SYNCHRONIZE, FALSE, find.Pid));
  if (!process) return Fail("no process " + std::to_string(find.Pid));
  if (find.AnyProcess) {
    for (find.Found = nullptr; EnumWindows(FindProc, reinterpret_cast<LPARAM>(&find)), find.Found;)
      find.ShownBefore.push_back(find.Found), find.Found = nullptr;
  }
  std::printf("watching\n");
  std::fflush(stdout);
  const DWORD end = GetTickCount() + timeout;
  bool ended = false;
  while (!ended) {
    // Looked for once more after the end was seen: a window shown just before it counts.
    ended = WaitForSingleObject(process.Get(), 0) == WAIT_OBJECT_0 || static_cast<int>(GetTickCount() - end) > 0;
    find.Found = nullptr;
    EnumWindows(FindProc, reinterpret_cast<LPARAM>(&find));
    if (find.Found) {
      std::printf("window\t%llx\t%s\t%s\n", Id(find.Found), Escaped(ClassOf(find.Found)).c_str(),
                  Escaped(TextOf(find.Found)).c_str());
      return Fail("a window showed");
    }
    if (!ended) Sleep(20);
  }
  std::printf("absent\n");
  std::fflush(stdout);
  return 0;
}


}  // namespace

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  BecomeDpiAware();
  TFind find;
  find.Class = L"TfmMDialog";
  DWORD timeout = 10000;
  bool absent = false;
  int i = 1;
  for (; i < argc && argv[i][0] == L'-' && argv[i][1] == L'-'; i += 2) {
    const std::wstring option = argv[i];
    if (option == L"--absent" || option == L"--any-process") {
      (option == L"--absent" ? absent : find.AnyProcess) = true;
      --i;  // no value
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "zrkq_test_windriver: option without its value\n");
      return 2;
    }
    if (option == L"--class") {
      find.Class = argv[i + 1];
    } else if (option == L"--caption") {
      find.Caption = argv[i + 1];
      find.WithCaption = true;
    } else if (option == L"--pid") {
      find.Pid = static_cast<DWORD>(_wtoi(argv[i + 1]));
    } else if (option == L"--timeout") {
      timeout = static_cast<DWORD>(_wtoi(argv[i + 1]));
    } else {
      std::fprintf(stderr, "zrkq_test_windriver: unknown option\n");
      return 2;
    }
  }

  if (absent) return i == argc ? WatchAbsent(find, timeout) : 2;

  const DWORD end = GetTickCount() + timeout;
  while (true) {
    find.Found = nullptr;
    EnumWindows(FindProc, reinterpret_cast<LPARAM>(&find));
    if (find.Found) break;
    if (static_cast<int>(GetTickCount() - end) > 0) return Fail("window not found");
    Sleep(50);
  }
  const HWND window = find.Found;

  for (; i < argc; ++i) {
    const std::wstring action = argv[i];
    auto arg = [&]() -> std::wstring { return i + 1 < argc ? argv[++i] : L""; };
    if (action == L"sleep") {
      Sleep(static_cast<DWORD>(_wtoi(arg().c_str())));
      continue;
    }
    if (action == L"wait-closed") {
      if (!WaitClosed(window, static_cast<DWORD>(_wtoi(arg().c_str())))) return Fail("window still open");
      std::printf("closed\n");
      continue;
    }
    if (!IsWindow(window) || !IsWindowVisible(window)) {
      std::printf("gone\n");
      std::fflush(stdout);
      return 1;
    }
    if (action == L"dump") {
      Dump(window);
    } else if (action == L"click" || action == L"command") {
      const std::wstring text = arg();
      HWND button = ButtonCaptioned(window, text);
      if (!button) return Fail("no button " + Utf8(text));
      if (action == L"click") {
        DWORD_PTR ignored = 0;
        // A help handler may keep the dialog busy: do not wait for ever.
        SendMessageTimeoutW(button, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
      } else {
        PostMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                     reinterpret_cast<LPARAM>(button));
      }
    } else if (action == L"key") {
      const std::wstring name = arg();
      UINT vk = 0;
      bool alt = false;
      if (!VirtualKey(name, vk, alt)) return Fail("unknown key " + Utf8(name));
      PressKey(window, vk, alt);
    } else if (action == L"fit") {
      const std::wstring text = arg();
      const std::wstring face = arg();
      const int pixels = _wtoi(arg().c_str());
      HWND button = ButtonCaptioned(window, text);
      if (!button) return Fail("no button " + Utf8(text));
      TCaptionFit fit{};
      if (pixels <= 0 || !MeasureCaption(button, text, face, pixels, fit)) return Fail("cannot measure " + Utf8(text));
      std::printf("fit\t%s\t%ld\t%ld\t%ld\t%ld\t%ld\t%ld\n", Escaped(text).c_str(), fit.ClientWidth, fit.Needed,
                  fit.Extent, fit.Glyph, fit.Gap, fit.Focus);
      if (fit.Needed > fit.ClientWidth) return Fail("caption cut off: " + Utf8(text));
    } else if (action == L"pixel") {
      POINT p{_wtoi(arg().c_str()), 0};
      p.y = _wtoi(arg().c_str());
      const POINT client = p;
      ClientToScreen(window, &p);
      const COLORREF c = GetPixel(TWindowDC(nullptr).Get(), p.x, p.y);
      std::printf("pixel\t%ld\t%ld\t%02x%02x%02x\n", client.x, client.y, GetRValue(c), GetGValue(c), GetBValue(c));
    } else {
      std::fprintf(stderr, "zrkq_test_windriver: unknown action\n");
      return 2;
    }
    std::fflush(stdout);
  }
  std::fflush(stdout);
  return 0;
}
