#include <windows.h>
// windows.h first: the shell headers need its types.
#include <objidl.h>
#include <shellapi.h>
#include <shlobj.h>

#include "components/ss_external_cmd.h"
#include "platform/file.h"
#include "platform/handle_win32.h"
#include "platform/os_version.h"
#include "platform/wide_text.h"

namespace zrkq {
namespace {

inline wchar_t* WMut(std::u16string& s) { return reinterpret_cast<wchar_t*>(s.data()); }
inline HWND Hwnd(TWindowHandle h) { return reinterpret_cast<HWND>(h); }

// Limits of the buffers the command line and the program path are built in.
constexpr size_t kMaxProgramPath = 260;
constexpr size_t kMaxCommandLine = 780;

bool IsAboveWin7() {
  const OsVersion v = GetOsVersion();
  return v.Major > 6 || (v.Major == 6 && v.Minor > 0);
}
bool IsAboveWin8() {
  const OsVersion v = GetOsVersion();
  return v.Major > 6 || (v.Major == 6 && v.Minor >= 2);
}

std::u16string Lower(std::u16string s) {
  if (!s.empty()) CharLowerBuffW(WMut(s), static_cast<DWORD>(s.size()));
  return s;
}

bool HasFolderPart(const std::u16string& path) { return path.find_first_of(u"\\/:") != std::u16string::npos; }

// The extension of the name part, lower case, with its dot ("" when none).
std::u16string LowerExtension(const std::u16string& path) {
  const size_t name = path.find_last_of(u"\\/:");
  const size_t dot = path.rfind(u'.');
  if (dot == std::u16string::npos || (name != std::u16string::npos && dot < name)) return {};
  return Lower(path.substr(dot));
}

std::u16string FindOnPath(const std::u16string& name) {
  return TssExternalCmd::SearchPathList(name, GetEnvironmentValue(u"PATH"), u';', u'\\',
                                        [](const std::u16string& p) { return FileExists(p); });
}

std::u16string WindowsFolder() {
  wchar_t buf[MAX_PATH];
  const UINT n = GetWindowsDirectoryW(buf, MAX_PATH);
  return n == 0 || n >= MAX_PATH ? std::u16string() : U(buf);
}

// A string value of HKEY_LOCAL_MACHINE (value nullptr: the key's default value).
std::u16string MachineRegistryString(const wchar_t* key, const wchar_t* value) {
  wchar_t buf[MAX_PATH * 2];
  DWORD size = sizeof buf;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key, value, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ, nullptr, buf, &size) !=
      ERROR_SUCCESS)
    return {};
  return U(buf);
}

// The program that opens the document ("open" verb), empty when none is registered.
std::u16string AssociatedProgram(const std::u16string& document) {
  wchar_t buf[MAX_PATH] = {};
  const auto r = reinterpret_cast<INT_PTR>(FindExecutableW(W(document), nullptr, buf));
  return r > 32 ? U(buf) : std::u16string();
}

// The first visible top-level window of this process: the application's window when
// the component has no owner.
struct TAppSearch {
  DWORD Pid;
  HWND Found;
};

BOOL CALLBACK FindApplicationWindow(HWND wnd, LPARAM p) {
  auto* s = reinterpret_cast<TAppSearch*>(p);
  DWORD pid = 0;
  GetWindowThreadProcessId(wnd, &pid);
  if (pid == s->Pid && IsWindowVisible(wnd) && GetWindow(wnd, GW_OWNER) == nullptr) {
    s->Found = wnd;
    return FALSE;
  }
  return TRUE;
}

HWND ApplicationWindow() {
  TAppSearch search{GetCurrentProcessId(), nullptr};
  EnumWindows(FindApplicationWindow, reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

// Brings the application's window to the top. Windows lets only the foreground thread
// do that, so this thread's input is attached to the foreground window's for the call.
void BringToFront(HWND app) {
  if (app == nullptr) return;
  const HWND foreground = GetForegroundWindow();
  const DWORD foregroundThread = foreground != nullptr ? GetWindowThreadProcessId(foreground, nullptr) : 0;
  const DWORD self = GetCurrentThreadId();
  if (foregroundThread != 0 && foregroundThread != self) {
    AttachThreadInput(self, foregroundThread, TRUE);
    BringWindowToTop(app);
    AttachThreadInput(self, foregroundThread, FALSE);
  } else {
    BringWindowToTop(app);
  }
}

// Reads a shortcut's target, working folder and arguments.
HRESULT ReadShortcut(const std::u16string& path, TShellOptions& out) {
  const TComApartment apartment;
  TComPtr<IShellLinkW> link;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.PutVoid());
  if (SUCCEEDED(hr)) {
    TComPtr<IPersistFile> file;
    hr = link->QueryInterface(IID_IPersistFile, file.PutVoid());
    if (SUCCEEDED(hr)) {
      hr = file->Load(W(path), STGM_READ);
      if (SUCCEEDED(hr)) {
        wchar_t buf[INFOTIPSIZE] = {};
        if (SUCCEEDED(link->GetPath(buf, MAX_PATH, nullptr, 0))) out.FileName = U(buf);
        buf[0] = 0;
        if (SUCCEEDED(link->GetWorkingDirectory(buf, MAX_PATH))) out.WorkPath = U(buf);
        buf[0] = 0;
        if (SUCCEEDED(link->GetArguments(buf, INFOTIPSIZE))) out.Option = U(buf);
      }
    }
  }
  return hr;
}

// Disables a window for the length of a wait and gives it back the enabled state it had,
// at Restore or at the latest when the scope ends (a message handler that raises during
// the wait must not leave the owner disabled).
class TOwnerDisabled {
 public:
  explicit TOwnerDisabled(HWND owner) : FOwner(owner), FWasEnabled(owner != nullptr && IsWindowEnabled(owner)) {
    if (FOwner != nullptr) EnableWindow(FOwner, FALSE);
  }
  ~TOwnerDisabled() { Restore(); }
  TOwnerDisabled(const TOwnerDisabled&) = delete;
  TOwnerDisabled& operator=(const TOwnerDisabled&) = delete;
  void Restore() {
    if (FOwner != nullptr) EnableWindow(std::exchange(FOwner, nullptr), FWasEnabled ? TRUE : FALSE);
  }
  bool OwnerWasEnabled() const { return FWasEnabled; }

 private:
  HWND FOwner;
  bool FWasEnabled;
};

struct TOfficeSearch {
  const wchar_t* ClassName;
  std::u16string DocumentName;  // lower case; empty: match by process
  DWORD Pid;
  HWND Found;
};

BOOL CALLBACK MatchOfficeWindow(HWND wnd, LPARAM p) {
  auto* s = reinterpret_cast<TOfficeSearch*>(p);
  wchar_t cls[64] = {};
  GetClassNameW(wnd, cls, 64);
  if (lstrcmpW(cls, s->ClassName) != 0) return TRUE;
  bool match = false;
  if (s->DocumentName.empty()) {
    DWORD pid = 0;
    GetWindowThreadProcessId(wnd, &pid);
    match = pid == s->Pid;
  } else {
    wchar_t title[512] = {};
    GetWindowTextW(wnd, title, 512);
    match = Lower(U(title)).find(s->DocumentName) != std::u16string::npos;
  }
  if (match) s->Found = wnd;
  return match ? FALSE : TRUE;
}

HWND FindOfficeWindow(TOfficeSearch& search) {
  search.Found = nullptr;
  EnumWindows(MatchOfficeWindow, reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

}  // namespace

std::u16string TssExternalCmd::SystemFolder() {
  wchar_t buf[MAX_PATH];
  const UINT n = GetSystemDirectoryW(buf, MAX_PATH);
  return n == 0 || n >= MAX_PATH ? std::u16string() : U(buf);
}

std::u16string TssExternalCmd::CommandInterpreterPath() { return SystemFolder() + u"\\cmd.exe"; }

TWindowHandle TssExternalCmd::ErrorBoxParent() const {
  HWND parent = nullptr;
  if (FOwner != 0 && IsWindow(Hwnd(FOwner))) parent = GetAncestor(Hwnd(FOwner), GA_ROOT);
  else
    parent = ApplicationWindow();
  return reinterpret_cast<TWindowHandle>(parent);
}

void TssExternalCmd::ShowErrorBox(const TErrorBox& box) {
  MessageBoxW(Hwnd(box.Parent), W(box.Text), W(box.Caption), MB_OK | MB_ICONWARNING | MB_SYSTEMMODAL);
}

TssExtensionProcessing TssExternalCmd::SpecialHandling(const std::u16string& document, const std::u16string& param,
                                                       bool shellVariant) {
  TssExtensionProcessing result;
  if (!EnableFileAssocProc || !IsAboveWin8()) return result;
  const std::u16string path = StripQuotes(document);
  const std::u16string ext = LowerExtension(path);
  const bool web = ext == u".htm" || ext == u".html";
  const bool webShell = shellVariant && (ext == u".aspx" || ext == u".ashx" || ext == u".url");
  if (ext != u".pdf" && ext != u".txt" && ext != u".csv" && !web && !webShell) return result;

  const std::u16string assoc = AssociatedProgram(path);
  const std::u16string assocName = Lower(ExtractFileName(assoc));
  const bool chooser = assocName == u"openwith.exe";
  const std::u16string quoted = u"\"" + path + u"\"";

  if (ext == u".pdf") {
    if (!assoc.empty() && !chooser) return result;
    std::u16string viewer;
    const std::u16string sky = MachineRegistryString(L"SOFTWARE\\SkyCom\\SkyPDF Viewer", L"InstallPath");
    if (!sky.empty()) {
      const std::u16string candidate = sky + (sky.back() == u'\\' ? u"" : u"\\") + u"SPViewer.exe";
      if (FileExists(candidate)) viewer = candidate;
    }
    if (viewer.empty()) {
      const std::u16string acrobat = StripQuotes(
          MachineRegistryString(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\AcroRd32.exe", nullptr));
      if (!acrobat.empty() && FileExists(acrobat)) viewer = acrobat;
    }
    if (!viewer.empty()) result = {true, viewer, param.empty() ? quoted : quoted + u" " + param};
    return result;
  }
  if (ext == u".txt" || ext == u".csv") {
    const std::u16string program = assoc.empty() || chooser ? WindowsFolder() + u"\\notepad.exe" : assoc;
    return {true, program, quoted + u" " + param};
  }
  if (!LegacyBehaviorForHtml) return result;
  const bool none = assoc.empty() || chooser || Lower(assoc) == Lower(SystemFolder() + u"\\LaunchWinApp.exe") ||
                    (webShell && Lower(assoc).find(u"ieframe.dll") != std::u16string::npos);
  const std::u16string program =
      none ? StripQuotes(MachineRegistryString(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE",
                                               nullptr))
           : assoc;
  if (program.empty()) {
    FIENotFoundError = true;
    return result;
  }
  return {true, program, quoted + u" " + param};
}

bool TssExternalCmd::FollowShortcut() {
  const int op = !ExeName.empty() ? 1 : 2;
  std::u16string path = StripQuotes(op == 1 ? ExeName : ParamFile);
  if (!HasFolderPart(path) && !FileExists(path)) {
    const std::u16string found = FindOnPath(path);
    if (!found.empty()) path = found;
  }
  if (!FileExists(path)) {
    FErrCode = ERROR_FILE_NOT_FOUND;
    return false;
  }
  TShellOptions shortcut;
  const HRESULT hr = ReadShortcut(path, shortcut);
  if (FAILED(hr)) {
    FErrCode = HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : static_cast<uint32_t>(hr);
    return false;
  }
  FLNK_OP = op;
  if (IsProgramFile(shortcut.FileName)) {
    ExeName = shortcut.FileName;
  } else {
    ParamFile = shortcut.FileName;
    ExeName.clear();
  }
  DefDir = shortcut.WorkPath;
  if (!shortcut.Option.empty()) Param = shortcut.Option;
  return true;
}

bool TssExternalCmd::PlatformExecute() {
  const bool shortcut = !ExeName.empty() ? Lower(ExeName).find(u".lnk") != std::u16string::npos
                                         : Lower(ParamFile).find(u".lnk") != std::u16string::npos;
  if (shortcut && !FollowShortcut()) return ReportError();

  std::u16string program;      // the application path
  std::u16string commandLine;  // the whole command line
  if (!ExeName.empty() && IsProgramFile(ExeName)) {
    program = StripQuotes(ExeName);
    commandLine = BuildCommandLine(ExeName, Param);
    if (!HasFolderPart(program) && !FileExists(program)) {
      const std::u16string found = FindOnPath(program);
      if (!found.empty()) program = found;
    }
  } else {
    // A document: its associated program opens it.
    const std::u16string document = StripQuotes(ExeName.empty() ? ParamFile : ExeName);
    const TssExtensionProcessing special = SpecialHandling(document, Param, false);
    if (FIENotFoundError) {
      FErrCode = ERROR_PATH_NOT_FOUND;
      return ReportError();
    }
    const std::u16string associated = special.IsProcessing ? special.ModuleName : AssociatedProgram(document);
    if (special.IsProcessing) {
      program = special.ModuleName;
      commandLine = BuildCommandLine(program, special.Param);
    } else if (!associated.empty()) {
      program = associated;
      commandLine = BuildCommandLine(program, u"\"" + document + u"\" " + Param);
    } else if (!ExeName.empty()) {
      program = document;
      commandLine = BuildCommandLine(ExeName, Param);
    } else {
      FErrCode = ERROR_INVALID_PARAMETER;
      return ReportError();
    }
  }
  if (program.size() > kMaxProgramPath || commandLine.size() > kMaxCommandLine) {
    FErrCode = ERROR_FILENAME_EXCED_RANGE;
    return ReportError();
  }

  STARTUPINFOW si{};
  GetStartupInfoW(&si);
  si.cb = sizeof si;
  // The tool's own start-up information, but never its standard handles (they are not
  // inherited, so the numbers would name nothing, or something else, in the child) nor
  // the run-time library's private block.
  si.dwFlags &= ~static_cast<DWORD>(STARTF_USESTDHANDLES);
  si.hStdInput = si.hStdOutput = si.hStdError = nullptr;
  si.lpReserved = nullptr;
  si.cbReserved2 = 0;
  si.lpReserved2 = nullptr;
  si.lpTitle = nullptr;
  if (Options.Contains(TssExtCmdOption::ecHide)) {
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
  } else if (Options.Contains(TssExtCmdOption::ecMaximize)) {
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWMAXIMIZED;
  } else if (Options.Contains(TssExtCmdOption::ecMinimize)) {
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWMINIMIZED;
  } else {
    si.wShowWindow = SW_SHOWNORMAL;
  }
  std::u16string title = program;
  if (IsAboveWin7()) {
    // The program path is the taskbar identity of the started program, and it cannot be
    // pinned (pinning would pin the path, not the tool). Not for 16-bit images.
    constexpr DWORD kTitleIsAppId = 0x1000;    // STARTF_TITLEISAPPID
    constexpr DWORD kPreventPinning = 0x2000;  // STARTF_PREVENTPINNING
    DWORD type = 0;
    const bool sixteenBit = GetBinaryTypeW(W(program), &type) &&
                            (type == SCS_DOS_BINARY || type == SCS_WOW_BINARY || type == SCS_PIF_BINARY);
    if (sixteenBit) {
      si.dwFlags &= ~(kTitleIsAppId | kPreventPinning);
    } else {
      si.dwFlags |= kTitleIsAppId | kPreventPinning;
      si.lpTitle = WMut(title);
    }
  }
  DWORD priority = NORMAL_PRIORITY_CLASS;
  switch (FPriority) {
    case TssPriority::prIdle: priority = IDLE_PRIORITY_CLASS; break;
    case TssPriority::prNormal: priority = NORMAL_PRIORITY_CLASS; break;
    case TssPriority::prHigh: priority = HIGH_PRIORITY_CLASS; break;
    case TssPriority::prRealTime: priority = REALTIME_PRIORITY_CLASS; break;
  }
  PROCESS_INFORMATION pi{};
  std::u16string mutableLine = commandLine;  // CreateProcessW may write into it
  if (!CreateProcessW(W(program), WMut(mutableLine), nullptr, nullptr, FALSE, CREATE_DEFAULT_ERROR_MODE | priority,
                      nullptr, DefDir.empty() ? nullptr : W(DefDir), &si, &pi)) {
    FErrCode = GetLastError();
    return ReportError();
  }
  THandle(pi.hThread).Reset();  // only the process is waited on
  return WaitForProcess(reinterpret_cast<uintptr_t>(pi.hProcess));
}

bool TssExternalCmd::PlatformShellExecute(bool withProcess) {
  const std::u16string directory = StripQuotes(DefDir);
  const TssExtensionProcessing special = SpecialHandling(ExeName, Param, true);
  if (special.IsProcessing) {
    ExeName = special.ModuleName;
    Param = special.Param;
  }
  if (FIENotFoundError) {
    FErrCode = ERROR_PATH_NOT_FOUND;
    RestoreNames(false);
    return ReportError();
  }
  const std::u16string file = StripQuotes(ExeName);
  const HWND parent = FOwner != 0 && IsWindow(Hwnd(FOwner)) ? Hwnd(FOwner) : nullptr;
  const int show = Options.Contains(TssExtCmdOption::ecHide)       ? SW_HIDE
                   : Options.Contains(TssExtCmdOption::ecMaximize) ? SW_SHOWMAXIMIZED
                   : Options.Contains(TssExtCmdOption::ecMinimize) ? SW_SHOWMINIMIZED
                                                                   : SW_SHOW;
  if (withProcess) {
    SHELLEXECUTEINFOW sei{};
    sei.cbSize = sizeof sei;
    sei.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOCLOSEPROCESS;
    sei.hwnd = parent;
    sei.lpVerb = L"OPEN";
    sei.lpFile = W(file);
    sei.lpParameters = W(Param);
    sei.lpDirectory = W(directory);
    sei.nShow = show;
    if (!::ShellExecuteExW(&sei)) {
      const auto instance = reinterpret_cast<uintptr_t>(sei.hInstApp);
      FErrCode = instance == 0 ? 33 : instance <= 32 ? static_cast<uint32_t>(instance) : GetLastError();
      RestoreNames(false);
      return ReportError();
    }
    // No process handle: the shell handed the file to a running program.
    if (sei.hProcess == nullptr) return true;
    return WaitForProcess(reinterpret_cast<uintptr_t>(sei.hProcess));
  }
  const auto r = reinterpret_cast<uintptr_t>(::ShellExecuteW(parent, L"OPEN", W(file), W(Param), W(directory), show));
  if (r > 32) {
    FErrCode = 0;
    return true;
  }
  FErrCode = r == 0 ? 33 : static_cast<uint32_t>(r);
  RestoreNames(false);
  return ReportError();
}

bool TssExternalCmd::WaitForProcess(uintptr_t process) {
  // Owned from here: closed on every way out, also when a message handler raises during
  // the wait.
  THandle owned(reinterpret_cast<HANDLE>(process));
  const HANDLE h = owned.Get();
  if (!Wait) {
    if (FdwWaitTime != 0 && h != nullptr) {
      const DWORD r = WaitForInputIdle(h, FdwWaitTime);
      if (r != 0) {
        FErrCode = r == WAIT_TIMEOUT ? WAIT_TIMEOUT : GetLastError();
        return false;
      }
    }
    return true;
  }

  const HWND owner = FOwner != 0 && IsWindow(Hwnd(FOwner)) ? Hwnd(FOwner) : nullptr;
  // The owner must not be used while its command runs (messages are processed below).
  TOwnerDisabled disabled(owner);

  bool exitCodeRead = true;
  if (h != nullptr) {
    bool officeWindow = false;
    if (IsAboveWin8()) {
      // Office 2013 hands a document to its running instance and the new process ends at
      // once: wait for the document's window instead.
      wchar_t image[MAX_PATH * 2] = {};
      DWORD size = MAX_PATH * 2;
      if (QueryFullProcessImageNameW(h, 0, image, &size)) {
        const std::u16string path = U(image);
        const std::u16string folder = Lower(ExtractFileName(ExtractFileDir(path)));
        const std::u16string exe = Lower(ExtractFileName(path));
        const wchar_t* cls = exe == u"excel.exe"      ? L"XLMAIN"
                             : exe == u"winword.exe"  ? L"OpusApp"
                             : exe == u"powerpnt.exe" ? L"PPTFrameClass"
                                                      : nullptr;
        if (folder == u"office15" && cls != nullptr) {
          TOfficeSearch search{cls, {}, GetProcessId(h), nullptr};
          for (const std::u16string& arg : SplitCommandLine(Sv_Param)) {
            if (FileExists(arg)) {
              search.DocumentName = Lower(ExtractFileName(arg));
              break;
            }
          }
          HWND window = nullptr;
          for (int attempt = 0; attempt < 101 && window == nullptr; ++attempt) {
            window = FindOfficeWindow(search);
            if (window == nullptr) FClock->Sleep(100);
          }
          if (window != nullptr) {
            officeWindow = true;
            while (IsWindow(window) && IsWindowVisible(window)) FClock->Sleep(100);
          }
        }
      }
    }
    if (!officeWindow) {
      DWORD wait = WAIT_TIMEOUT;
      while ((wait = WaitForSingleObject(h, 100)) == WAIT_TIMEOUT) FClock->ProcessMessages();
      // A wait that failed, or an exit code that cannot be read (a handle without the
      // query right, say), is no answer: ExitCode would read 0, which a caller that only
      // reads ExitCode takes for success. The run fails instead, with the system's code.
      DWORD code = 0;
      if (wait == WAIT_OBJECT_0 && GetExitCodeProcess(h, &code)) {
        FExitCode = code;
      } else {
        FErrCode = GetLastError();
        if (FErrCode == 0) FErrCode = ERROR_GEN_FAILURE;
        exitCodeRead = false;
      }
    }
    owned.Reset();
  }

  if (ReturnToActive) BringToFront(owner != nullptr ? GetAncestor(owner, GA_ROOTOWNER) : ApplicationWindow());
  disabled.Restore();
  if (ReturnToActive && owner != nullptr && disabled.OwnerWasEnabled() && IsWindowVisible(owner) &&
      (GetWindowLongPtrW(owner, GWL_STYLE) & WS_CHILD) == 0)
    SetFocus(owner);
  return exitCodeRead;
}

}  // namespace zrkq
