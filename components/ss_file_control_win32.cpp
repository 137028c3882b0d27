// The Windows side of the file control: the drive probes, the protected folders, the
// plain message box and the progress window TfmFileControl.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "components/ss_file_control.h"
#include "components/ss_file_control_impl.h"
#include "platform/file.h"
#include "platform/handle_win32.h"
#include "platform/wide_text.h"

namespace zrkq {
namespace {

std::u16string MorvaneFolder(const char16_t* variable, const char16_t* tail) {
  const std::u16string base = GetEnvironmentValue(variable);
  if (base.empty()) return {};
  std::u16string f = base;
  if (f.back() != u'\\') f += u'\\';
  return f + tail;
}

// Critical-error boxes ("insert a disk into drive A:") suppressed for the life of the
// object: the drive checks must ask through their own dialogs, never through these.
class TErrorModeScope {
 public:
  TErrorModeScope() : FOld(SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX)) {}
  ~TErrorModeScope() { SetErrorMode(FOld); }
  TErrorModeScope(const TErrorModeScope&) = delete;
  TErrorModeScope& operator=(const TErrorModeScope&) = delete;

 private:
  UINT FOld;
};

std::wstring CurrentDirectory() {
  const DWORD n = GetCurrentDirectoryW(0, nullptr);
  std::wstring dir(n, L'\0');
  const DWORD got = GetCurrentDirectoryW(n, dir.data());
  dir.resize(got < n ? got : 0);
  return dir;
}

class TProbeNames {
 public:
  // Seeded from the clock and the thread, so that two programs probing the same drive
  // at once do not pick the same names.
  TProbeNames() : FGen(static_cast<uint32_t>(GetTickCount64()) + GetCurrentThreadId()) {}

  // 8 hexadecimal digits that name nothing yet in folder (up to 100 tries).
  std::wstring Next(const std::wstring& folder) {
    std::wstring name;
    for (int i = 0; i < 100; ++i) {
      wchar_t buf[9];
      swprintf(buf, 9, L"%08X", static_cast<unsigned>(FGen()));
      name = buf;
      if (GetFileAttributesW((folder + name).c_str()) == INVALID_FILE_ATTRIBUTES) break;
    }
    return name;
  }

 private:
  std::mt19937 FGen;
};

// Creates (or opens) a file, closes and deletes it; the code of the creation.
DWORD ProbeFile(const std::wstring& path) {
  THandle h(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.Valid()) return GetLastError();
  h.Reset();
  DeleteFileW(path.c_str());
  return ERROR_SUCCESS;
}

// Every Windows this program runs on is XP or later, so only the file system chooses
// between the folder probe and the plain file probe.
DWORD WriteProbe(const std::wstring& root, bool ntfs, bool remote) {
  TProbeNames names;
  if (ntfs) {
    // A user may create folders in a system drive's root but not files: probe a file
    // inside a folder of our own.
    const std::wstring folder = root + names.Next(root);
    const bool made = CreateDirectoryW(folder.c_str(), nullptr) != FALSE;
    if (made || GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES) {
      const std::wstring inner = folder + L"\\";
      const DWORD code = ProbeFile(inner + names.Next(inner));
      if (made) RemoveDirectoryW(folder.c_str());
      return code;
    }
    const DWORD code = ProbeFile(root + names.Next(root));
    if (code == ERROR_WRITE_PROTECT || (code == ERROR_ACCESS_DENIED && remote)) return code;
    return ERROR_SUCCESS;
  }
  return ProbeFile(root + names.Next(root));
}

}  // namespace

std::u16string TssCommonFolder::CompanyRoot() { return MorvaneFolder(u"ProgramData", u"Morvane"); }
std::u16string TssCommonFolder::CommonData() { return MorvaneFolder(u"ProgramData", u"Morvane\\Common"); }
std::u16string TssCommonFolder::CommonProgram() { return MorvaneFolder(u"ProgramFiles", u"Morvane\\Common"); }

namespace ssfc {

uint32_t ProbeDriveCode(char16_t drive, int mode) {
  TErrorModeScope quiet;
  const std::wstring root = {static_cast<wchar_t>(drive), L':', L'\\'};
  const std::wstring saved = CurrentDirectory();
  if (!SetCurrentDirectoryW(root.c_str())) return GetLastError();
  if (!saved.empty()) SetCurrentDirectoryW(saved.c_str());

  wchar_t fs[MAX_PATH + 1] = {};
  const bool haveFs = GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, fs, MAX_PATH + 1);
  // A CD-ROM can only be read; reading needs no write probe.
  if (mode == 0 && haveFs && lstrcmpiW(fs, L"CDFS") == 0) return ERROR_SUCCESS;
  const bool ntfs = haveFs && lstrcmpiW(fs, L"NTFS") == 0;
  return WriteProbe(root, ntfs, GetDriveTypeW(root.c_str()) == DRIVE_REMOTE);
}

TProtectedFolders ProtectedFoldersFor(const std::u16string& target) {
  TProtectedFolders p;
  wchar_t buf[MAX_PATH + 1];
  const bool drive = target.size() >= 3 && target[1] == u':' && IsPathDelimiter(target[2]);
  if (drive) {
    const std::u16string root = target.substr(0, 2) + u"\\";
    if (GetDriveTypeW(W(root)) == DRIVE_FIXED) p.FixedRoots.push_back(root);
  }
  if (const UINT n = GetWindowsDirectoryW(buf, MAX_PATH + 1); n > 0 && n <= MAX_PATH) p.Folders.push_back(U(buf));
  if (const UINT n = GetSystemDirectoryW(buf, MAX_PATH + 1); n > 0 && n <= MAX_PATH) p.Trees.push_back(U(buf));
  // The 32-bit tool on 64-bit Windows: the other system folder.
  if (const UINT n = GetSystemWow64DirectoryW(buf, MAX_PATH + 1); n > 0 && n <= MAX_PATH) p.Trees.push_back(U(buf));
  // The common folders count on every drive: compared with the target's drive letter.
  for (std::u16string f :
       {TssCommonFolder::CommonProgram(), TssCommonFolder::CommonData(), TssCommonFolder::CompanyRoot()}) {
    if (f.empty()) continue;
    if (drive && f.size() >= 2 && f[1] == u':') f[0] = target[0];
    p.Folders.push_back(f);
  }
  return p;
}

void ShowPlainMessage(TWindowHandle owner, const std::u16string& text, const std::u16string& title) {
  MessageBoxW(reinterpret_cast<HWND>(owner), W(text), W(title), MB_OK);
}

std::u16string OwnerCaption(TWindowHandle owner) {
  const HWND h = reinterpret_cast<HWND>(owner);
  if (h == nullptr || !IsWindow(h)) return {};
  const int n = GetWindowTextLengthW(h);
  std::vector<wchar_t> buf(static_cast<size_t>(n) + 1);
  const int got = GetWindowTextW(h, buf.data(), n + 1);
  return std::u16string(reinterpret_cast<const char16_t*>(buf.data()), static_cast<size_t>(got > 0 ? got : 0));
}

// ---- TfmFileControl ---------------------------------------------------------------------

namespace {

// Layout of the progress window (pixels, not scaled).
struct TProgressLayout {
  static constexpr int kLabelTop = 5;           // with a caption
  static constexpr int kLabelToAnimation = 20;  // gap between label and animation
  static constexpr int kExtraWithLabel = 30;    // client height = label + animation + this
  static constexpr int kAnimationTopAlone = 10;
  static constexpr int kExtraAlone = 20;  // client height = animation + this, without a caption
  static constexpr int kSideMargin = 20;
  static constexpr int kMinClientWidth = 300;
  // Used when the shell's clip cannot be opened, the size of the shell's copy clip.
  static constexpr int kDefaultAnimationWidth = 272;
  static constexpr int kDefaultAnimationHeight = 60;
};

// The shell's file-operation clips in shell32.dll.
constexpr WORD kAviFileCopy = 161;
constexpr WORD kAviFileDelete = 162;

constexpr wchar_t kProgressClass[] = L"TfmFileControl";

LRESULT CALLBACK ProgressProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CLOSE) return 0;  // closes with its operation only
  if (msg == WM_CTLCOLORSTATIC) {
    SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

bool RegisterProgressClass(HINSTANCE instance) {
  static const bool registered = [instance] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ProgressProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = kProgressClass;
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

class TfmFileControl : public TssProgressWindow {
 public:
  TfmFileControl(TWindowHandle owner, const TssFCDialog& options, TssProgressKind kind) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_ANIMATE_CLASS};
    InitCommonControlsEx(&icc);
    if (!RegisterProgressClass(instance)) return;

    const HWND ownerWnd = reinterpret_cast<HWND>(owner);
    const DWORD style = WS_POPUP | WS_CAPTION | WS_DLGFRAME;  // dialog border, no border icons
    const DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_TOPMOST;
    FWnd = CreateWindowExW(exStyle, kProgressClass, W(options.Title), style, 0, 0, 100, 100, ownerWnd, nullptr,
                           instance, nullptr);
    if (FWnd == nullptr) return;
    const HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));

    // Label lblCaption: its natural size.
    SIZE text{0, 0};
    const bool hasCaption = !options.Caption.empty();
    if (hasCaption) {
      const TWindowDC dc(FWnd);
      const TSelectObject select(dc.Get(), font);
      RECT r{0, 0, 0, 0};
      DrawTextW(dc.Get(), W(options.Caption), -1, &r, DT_CALCRECT | DT_NOPREFIX);
      text = {r.right - r.left, r.bottom - r.top};
    }

    // Animation ani: the shell's clip, sized by the clip itself.
    FAnimation = CreateWindowExW(0, ANIMATE_CLASSW, nullptr, WS_CHILD | WS_VISIBLE | ACS_TRANSPARENT, 0, 0, 0, 0, FWnd,
                                 nullptr, instance, nullptr);
    FShell.Reset(LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    bool opened = false;
    if (FAnimation != nullptr && FShell.Valid()) {
      const WORD clip = kind == TssProgressKind::Delete ? kAviFileDelete : kAviFileCopy;
      opened = SendMessageW(FAnimation, ACM_OPENW, reinterpret_cast<WPARAM>(FShell.Get()),
                            reinterpret_cast<LPARAM>(MAKEINTRESOURCEW(clip))) != FALSE;
    }
    int aniW = TProgressLayout::kDefaultAnimationWidth, aniH = TProgressLayout::kDefaultAnimationHeight;
    if (opened) {
      RECT r{};
      GetWindowRect(FAnimation, &r);
      if (r.right > r.left && r.bottom > r.top) {
        aniW = r.right - r.left;
        aniH = r.bottom - r.top;
      }
    }

    const int clientW = std::max({TProgressLayout::kMinClientWidth, aniW + 2 * TProgressLayout::kSideMargin,
                                  static_cast<int>(text.cx) + 2 * TProgressLayout::kSideMargin});
    int aniTop, clientH;
    if (hasCaption) {
      FLabel = CreateWindowExW(0, L"STATIC", W(options.Caption), WS_CHILD | WS_VISIBLE | SS_CENTER | SS_NOPREFIX,
                               (clientW - text.cx) / 2, TProgressLayout::kLabelTop, text.cx, text.cy, FWnd, nullptr,
                               instance, nullptr);
      SendMessageW(FLabel, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
      SetWindowLongPtrW(FLabel, GWLP_ID, 1);
      aniTop = TProgressLayout::kLabelTop + text.cy + TProgressLayout::kLabelToAnimation;
      clientH = text.cy + aniH + TProgressLayout::kExtraWithLabel;
    } else {
      aniTop = TProgressLayout::kAnimationTopAlone;
      clientH = aniH + TProgressLayout::kExtraAlone;
    }
    if (FAnimation != nullptr) {
      SetWindowLongPtrW(FAnimation, GWLP_ID, 2);
      SetWindowPos(FAnimation, nullptr, (clientW - aniW) / 2, aniTop, aniW, aniH, SWP_NOZORDER | SWP_NOACTIVATE);
    }

    RECT frame{0, 0, clientW, clientH};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int w = frame.right - frame.left, h = frame.bottom - frame.top;
    int x = options.Left, y = options.Top;
    RECT ownerRect{};
    if (options.ScreenCenter) {
      x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2;
      y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
    } else if (ownerWnd != nullptr && GetWindowRect(ownerWnd, &ownerRect)) {
      x = ownerRect.left + options.Left;
      y = ownerRect.top + options.Top;
    }
    SetWindowPos(FWnd, HWND_TOPMOST, x, y, w, h, SWP_NOACTIVATE);
    ShowWindow(FWnd, SW_SHOWNOACTIVATE);
    UpdateWindow(FWnd);
    // The clip runs while the window is visible.
    if (opened) SendMessageW(FAnimation, ACM_PLAY, static_cast<WPARAM>(-1), MAKELPARAM(0, 0xFFFF));
  }

  ~TfmFileControl() override {
    if (FAnimation != nullptr) SendMessageW(FAnimation, ACM_STOP, 0, 0);
    if (FWnd != nullptr) DestroyWindow(FWnd);  // destroys the label and the animation with it; FShell goes after
  }

  void Hide() override {
    if (FAnimation != nullptr) SendMessageW(FAnimation, ACM_STOP, 0, 0);
    if (FWnd != nullptr) ShowWindow(FWnd, SW_HIDE);
  }

 private:
  HWND FWnd = nullptr;
  HWND FLabel = nullptr;
  HWND FAnimation = nullptr;
  TModule FShell;
};

}  // namespace

std::unique_ptr<TssProgressWindow> CreateProgressWindow(TWindowHandle owner, const TssFCDialog& options,
                                                        TssProgressKind kind) {
  return std::make_unique<TfmFileControl>(owner, options, kind);
}

}  // namespace ssfc
}  // namespace zrkq
