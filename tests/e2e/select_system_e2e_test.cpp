// End to end: the real ZRKQConfirmConnect.exe on a (virtual) display. Each test copies
// the program into a folder of its own (the program works beside itself), starts it,
// reads and presses its windows with zrkq_test_windriver, and checks the exit code and
// what the run left in the folder. All programs run in the one wine session of this
// test binary (CTest gives it ZRKQ_DISPLAY=1, so wine-run.sh starts a private Xvfb).
#include <windows.h>
#include <commctrl.h>
#include <oleacc.h>
#include <sddl.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/command_line.h"
#include "app/monitoring_main.h"
#include "app/run_event.h"
#include "app/unattended_run.h"
#include "app/win32/instance_guard.h"
#include "app/win32/monitoring_window.h"
#include "app/win32/select_system.h"
#include "common/param_channel.h"
#include "display_dpi.h"
#include "doubles/ras_double_core.h"
#include "platform/file.h"
#include "platform/handle_win32.h"
#include "platform/text.h"
#include "platform/wide_text.h"
#include "quote_argument.h"
#include "tools/admin.h"
#include "unit/webservice/cloud_stand_in.h"
#include "wine_start_win32.h"
#include "zrkq_config.h"

namespace {

namespace fs = std::filesystem;
using namespace zrkq;

constexpr wchar_t kFormClass[] = L"TFMZRKQSelectSystem";
constexpr wchar_t kFormCaption[] = L"接続設定復旧ツール";
// wine under Xvfb is slow to start a program and show its first window.
constexpr DWORD kWindowWait = 60000;

fs::path BuildDir() { return fs::path(reinterpret_cast<const wchar_t*>(ExecutableFolder().c_str())).parent_path(); }
fs::path StageDir() { return BuildDir() / L"stage"; }
fs::path DriverPath() { return BuildDir() / L"tests" / L"e2e" / L"zrkq_test_windriver.exe"; }

using zrkq::test::QuoteArgument;
using zrkq::test::Scaled;
using zrkq::test::TDisplayDpi;

// A display scaling that an interrupted run left in the prefix goes before the first test.
class TDefaultDisplayDpi : public ::testing::Environment {
 public:
  void SetUp() override { zrkq::test::ResetDisplayDpi(); }
};
const auto* const kDefaultDisplayDpi = ::testing::AddGlobalTestEnvironment(new TDefaultDisplayDpi);

bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// The accessible name and role of a window's client as the system's proxy gives them to
// a screen reader (of this or another process); empty and 0 when there is none.
std::pair<std::string, long> AccessibleNameAndRole(HWND window) {
  const TComApartment apartment;
  TComPtr<IAccessible> acc;
  if (AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible), acc.PutVoid()) !=
      S_OK)
    return {};
  VARIANT self;
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  std::pair<std::string, long> result;
  BSTR name = nullptr;
  if (acc->get_accName(self, &name) == S_OK && name) {
    result.first = Utf16ToUtf8(reinterpret_cast<const char16_t*>(name));
    SysFreeString(name);
  }
  VARIANT role;
  VariantInit(&role);
  if (acc->get_accRole(self, &role) == S_OK && role.vt == VT_I4) result.second = role.lVal;
  return result;
}

// A started program; ended (99) when the test leaves it running.
class TProcess {
 public:
  // suspended: the program's first thread waits for Resume.
  TProcess(const fs::path& exe, const std::vector<std::wstring>& args, HANDLE out = nullptr, bool suspended = false) {
    std::wstring cmd = QuoteArgument(exe.wstring());
    for (const std::wstring& a : args) cmd += L" " + QuoteArgument(a);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (out) {
      si.dwFlags = STARTF_USESTDHANDLES;
      si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
      si.hStdOutput = out;
      si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
    if (!test::StartProcess(exe.c_str(), cmd.data(), out != nullptr, suspended ? CREATE_SUSPENDED : 0, &si, &FInfo))
      throw std::runtime_error("cannot start " + exe.string() + ": error " + std::to_string(GetLastError()));
    FProcess.Reset(FInfo.hProcess);
    FThread.Reset(FInfo.hThread);
  }
  ~TProcess() { Kill(); }
  TProcess(const TProcess&) = delete;
  TProcess& operator=(const TProcess&) = delete;

  bool Running() const { return WaitForSingleObject(FProcess.Get(), 0) == WAIT_TIMEOUT; }
  void Resume() { ResumeThread(FThread.Get()); }
  void Kill() {
    if (Running()) {
      TerminateProcess(FProcess.Get(), 99);
      WaitForSingleObject(FProcess.Get(), 10000);
    }
  }
  // The exit code, or -1 when the program did not end in time.
  int Wait(DWORD ms) const {
    if (WaitForSingleObject(FProcess.Get(), ms) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(FProcess.Get(), &code);
    return static_cast<int>(code);
  }
  DWORD Pid() const { return FInfo.dwProcessId; }

 private:
  PROCESS_INFORMATION FInfo{};
  THandle FProcess, FThread;
};

// One run of the driver: its exit code and its report lines split into fields.
struct TDriverRun {
  int ExitCode = -1;
  std::vector<std::vector<std::string>> Lines;
  std::string Raw;
  const std::vector<std::string>* Find(const std::string& kind, const std::string& text = {}) const {
    for (const auto& f : Lines)
      if (f[0] == kind && (text.empty() || (f.size() > 4 && f[4] == text))) return &f;
    return nullptr;
  }
  HWND Window() const {
    const auto* w = Find("window");
    return w ? reinterpret_cast<HWND>(static_cast<uintptr_t>(std::stoull((*w)[1], nullptr, 16))) : nullptr;
  }
  // The focus of each dump, in order.
  std::vector<HWND> Focuses() const {
    std::vector<HWND> out;
    for (const auto& f : Lines)
      if (f[0] == "focus" && f.size() > 1)
        out.push_back(reinterpret_cast<HWND>(static_cast<uintptr_t>(std::stoull(f[1], nullptr, 16))));
    return out;
  }
  HWND Control(const std::string& text) const {
    const auto* c = Find("control", text);
    return c ? reinterpret_cast<HWND>(static_cast<uintptr_t>(std::stoull((*c)[1], nullptr, 16))) : nullptr;
  }
};

// One run of the driver with these arguments; onLine, when given, sees each report line
// as it arrives (while the driver still runs).
TDriverRun RunDriver(const std::vector<std::wstring>& args,
                     const std::function<void(const std::string&)>& onLine = {}) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  THandle read, write;
  if (!CreatePipe(read.Put(), write.Put(), &sa, 0)) throw std::runtime_error("CreatePipe");
  SetHandleInformation(read.Get(), HANDLE_FLAG_INHERIT, 0);
  TDriverRun run;
  {
    TProcess driver(DriverPath(), args, write.Get());
    write.Reset();
    char buffer[4096];
    DWORD got = 0;
    size_t seen = 0;
    while (ReadFile(read.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
      run.Raw.append(buffer, got);
      for (size_t end; onLine && (end = run.Raw.find('\n', seen)) != std::string::npos; seen = end + 1)
        onLine(run.Raw.substr(seen, end - seen));
    }
    read.Reset();
    run.ExitCode = driver.Wait(kWindowWait);
  }
  std::istringstream in(run.Raw);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields;
    std::string field;
    std::istringstream f(line);
    while (std::getline(f, field, '\t')) fields.push_back(field);
    if (!fields.empty()) run.Lines.push_back(fields);
  }
  return run;
}

TDriverRun Drive(const std::wstring& windowClass, const std::wstring& caption, const std::vector<std::wstring>& actions,
                 DWORD pid = 0) {
  std::vector<std::wstring> args{L"--class", windowClass,  L"--caption",
                                 caption,    L"--timeout", std::to_wstring(kWindowWait)};
  if (pid) args.insert(args.end(), {L"--pid", std::to_wstring(pid)});
  args.insert(args.end(), actions.begin(), actions.end());
  return RunDriver(args);
}

TDriverRun DriveForm(const std::vector<std::wstring>& actions, DWORD pid = 0) {
  return Drive(kFormClass, kFormCaption, actions, pid);
}

bool IsChecked(HWND button) {
  DWORD_PTR state = 0;
  SendMessageTimeoutW(button, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 5000, &state);
  return state == BST_CHECKED;
}

// The colour the driver reports for the system's button face, the default background of
// the forms and message dialogs ("rrggbb").
std::string ButtonFaceColour() {
  const COLORREF c = GetSysColor(COLOR_BTNFACE);
  char text[8];
  std::snprintf(text, sizeof text, "%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
  return text;
}

// EnumChildWindows: the first progress bar into the HWND that p points to.
BOOL CALLBACK FindProgressBar(HWND h, LPARAM p) {
  wchar_t cls[64];
  if (GetClassNameW(h, cls, 64) && lstrcmpiW(cls, PROGRESS_CLASSW) == 0) {
    *reinterpret_cast<HWND*>(p) = h;
    return FALSE;
  }
  return TRUE;
}

// The position of the progress bar of a progress form (of this or another process),
// read through the bar's window; -1 when the form has no bar.
int ProgressPosition(HWND form) {
  HWND bar = nullptr;
  EnumChildWindows(form, FindProgressBar, reinterpret_cast<LPARAM>(&bar));
  DWORD_PTR position = 0;
  if (!bar || !SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 5000, &position)) return -1;
  return static_cast<int>(position);
}

// The top-level window of the class that belongs to the process, shown or not.
HWND WindowOfProcess(const wchar_t* windowClass, DWORD pid) {
  for (HWND h = FindWindowExW(nullptr, nullptr, windowClass, nullptr); h;
       h = FindWindowExW(nullptr, h, windowClass, nullptr)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(h, &owner);
    if (owner == pid) return h;
  }
  return nullptr;
}

// The names in a folder, recursively, relative to it.
std::vector<std::wstring> Listing(const fs::path& folder) {
  std::vector<std::wstring> names;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    names.push_back(fs::relative(e.path(), folder).wstring());
  std::sort(names.begin(), names.end());
  return names;
}

// A folder of the test's own holding a copy of the program (and, on request, the rest
// of the stage: the helper and the phonebooks).
class TToolFolder {
 public:
  explicit TToolFolder(bool withStage = false) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    FPath = fs::path(temp) / (L"zrkq-e2e-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++FCount));
    fs::remove_all(FPath);
    fs::create_directories(FPath);
    if (withStage) {
      fs::copy(StageDir(), FPath, fs::copy_options::recursive);
    } else {
      fs::copy_file(StageDir() / L"ZRKQConfirmConnect.exe", Exe());
    }
  }
  // A folder where the tool is installed: used as it is, and left in place.
  explicit TToolFolder(const fs::path& installed) : FPath(installed), FKeep(true) {}
  ~TToolFolder() {
    if (FKeep) return;
    std::error_code ignored;
    fs::remove_all(FPath, ignored);
  }
  const fs::path& Path() const { return FPath; }
  fs::path Exe() const { return FPath / L"ZRKQConfirmConnect.exe"; }

 private:
  fs::path FPath;
  bool FKeep = false;
  static inline int FCount = 0;
};

struct TAdminCapture : admin::TAdminIO {
  void WriteOut(std::string_view b) override { Out += b; }
  void WriteErr(std::string_view b) override { Err += b; }
  std::string ReadAllInput() override { return {}; }
  std::string Out, Err;
};

std::u16string U16(const fs::path& p) { return std::u16string(reinterpret_cast<const char16_t*>(p.c_str())); }

// One entry of the application log: its kind ("error", "exception", "info") and message.
using TLogLine = std::pair<std::string, std::string>;

// Under wine the route check reads the Linux machine's own route table, which has no
// route through the VPN's interface. Where the machine's own network covers the cloud
// network (a test machine on 192.0.2.0/24, the default cloud network's range), the check
// names those routes as going elsewhere; otherwise it finds none. Either is this
// machine's way of having no route through the VPN: the entry is taken as the one
// without routes, so that the expectations hold on any machine.
TLogLine WithoutThisMachinesRoutes(TLogLine entry) {
  const std::string elsewhere = Utf16ToUtf8(TFMZRKQMonitoringMain::kRouteElsewhereText);
  const size_t routes = entry.second.find(", Routes = ");
  if (entry.first == "error" && entry.second.rfind(elsewhere, 0) == 0 && routes != std::string::npos)
    entry.second = Utf16ToUtf8(TFMZRKQMonitoringMain::kRouteMissingText) +
                   entry.second.substr(elsewhere.size(), routes - elsewhere.size());
  return entry;
}

// The application log beside the tool, decoded by zrkqadmin's log-decode; empty when the
// run wrote none. The route check's entry is read as WithoutThisMachinesRoutes says.
std::vector<TLogLine> AppLog(const fs::path& folder) {
  const fs::path log = folder / L"ErrorLog" / L"ZRKQConnect.log";
  if (!fs::exists(log)) return {};
  TAdminCapture io;
  EXPECT_EQ(admin::RunAdmin({u"log-decode", u"--json", U16(log)}, io), 0) << io.Err;
  std::vector<TLogLine> entries;
  std::istringstream lines(io.Out);
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json entry = nlohmann::json::parse(line);
    EXPECT_EQ(entry.value("status", ""), "ok") << line;
    entries.push_back(WithoutThisMachinesRoutes(
        {entry["kind"].is_string() ? entry["kind"].get<std::string>() : "", entry.value("message", "")}));
  }
  return entries;
}

TLogLine Error(std::u16string_view text) { return {"error", Utf16ToUtf8(text)}; }

// What the route check finds on this machine: under wine the route table is the Linux
// machine's, which has no route to the cloud network through the VPN's interface.
TLogLine NoCloudRoute(bool isZora) {
  return Error(std::u16string(TFMZRKQMonitoringMain::kRouteMissingText) + u"Network = " + config::kCloudNetworkAddress +
               u"/29, Interface = " + (isZora ? u"ZRCLVPN" : u"KQCLVPN"));
}

// Chooses the product line, presses 実行 and answers the result message, which must
// have this title and text; the program must then end with 0. Returns the driver's
// report of the message (with the pixel at 5, 5 of it).
TDriverRun RunRecovery(TProcess& tool, const wchar_t* line, const std::wstring& title, const std::string& text) {
  TDriverRun chosen = DriveForm({L"click", line, L"command", L"実行"}, tool.Pid());
  EXPECT_EQ(chosen.ExitCode, 0) << chosen.Raw;
  TDriverRun message = Drive(L"TfmMDialog", title, {L"dump", L"pixel", L"5", L"5"}, tool.Pid());
  EXPECT_EQ(message.ExitCode, 0) << message.Raw;
  EXPECT_NE(message.Find("control", text), nullptr) << message.Raw;
  return message;
}

void AnswerAndEnd(TProcess& tool, const std::wstring& title) {
  EXPECT_EQ(Drive(L"TfmMDialog", title, {L"click", L"OK"}, tool.Pid()).ExitCode, 0);
  EXPECT_EQ(tool.Wait(kWindowWait), 0);
}

TEST(SelectSystemE2E, DialogLayoutChoiceAndEscape) {
  TToolFolder folder;
  TProcess tool(folder.Exe(), {});

  // Caption, client area and the controls at their places (client coordinates).
  TDriverRun shown = DriveForm({L"dump"}, tool.Pid());
  ASSERT_EQ(shown.ExitCode, 0) << shown.Raw;
  const auto* window = shown.Find("window");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ((*window)[4], "275");
  EXPECT_EQ((*window)[5], "223");
  const LONG style = GetWindowLongW(shown.Window(), GWL_STYLE);
  EXPECT_EQ(style & WS_SYSMENU, 0) << "no system menu and no title-bar buttons";
  EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);
  struct {
    const char* Text;
    int Left, Top, Right, Bottom;
  } controls[] = {
      {"システムの選択", 30, 22, 245, 126}, {"ＺＯＲＡ３クラウド", 74, 57, 239, 74},
      {"ＱＶ３クラウド", 74, 90, 239, 107}, {"実行", 60, 186, 135, 211},
      {"終了", 152, 186, 227, 211},
  };
  for (const auto& c : controls) {
    const auto* f = shown.Find("control", c.Text);
    ASSERT_NE(f, nullptr) << c.Text << "\n" << shown.Raw;
    EXPECT_EQ(std::vector<std::string>(f->begin() + 5, f->begin() + 9),
              (std::vector<std::string>{std::to_string(c.Left), std::to_string(c.Top), std::to_string(c.Right),
                                        std::to_string(c.Bottom)}))
        << c.Text;
  }
  const HWND zora = shown.Control("ＺＯＲＡ３クラウド");
  const HWND qv = shown.Control("ＱＶ３クラウド");
  EXPECT_FALSE(IsChecked(zora));
  EXPECT_FALSE(IsChecked(qv));
  // Each radio button shows its caption whole in the font the form gives it.
  for (const wchar_t* caption : {L"ＺＯＲＡ３クラウド", L"ＱＶ３クラウド"}) {
    const TDriverRun fit = DriveForm(
        {L"fit", caption, W(TSelectSystemLayout::FontName), std::to_wstring(TSelectSystemLayout::ControlFontHeight)},
        tool.Pid());
    EXPECT_EQ(fit.ExitCode, 0) << fit.Raw;
    EXPECT_NE(fit.Find("fit"), nullptr) << fit.Raw;
  }

  // 実行 without a choice: the information message in the default colour, and the
  // dialog stays.
  ASSERT_EQ(DriveForm({L"command", L"実行"}, tool.Pid()).ExitCode, 0);
  TDriverRun message = Drive(L"TfmMDialog", L"情報",
                             {L"dump", L"pixel", L"5", L"5", L"click", L"OK", L"wait-closed", L"20000"}, tool.Pid());
  ASSERT_EQ(message.ExitCode, 0) << message.Raw;
  EXPECT_NE(message.Find("control", "システムを選択してください。"), nullptr) << message.Raw;
  ASSERT_NE(message.Find("pixel"), nullptr) << message.Raw;
  EXPECT_EQ((*message.Find("pixel"))[3], ButtonFaceColour());
  EXPECT_TRUE(tool.Running());

  // ＺＯＲＡ３クラウド, then ＱＶ３クラウド: only the second stays checked.
  ASSERT_EQ(DriveForm({L"click", L"ＺＯＲＡ３クラウド"}, tool.Pid()).ExitCode, 0);
  EXPECT_TRUE(IsChecked(zora));
  EXPECT_FALSE(IsChecked(qv));
  ASSERT_EQ(DriveForm({L"click", L"ＱＶ３クラウド"}, tool.Pid()).ExitCode, 0);
  EXPECT_FALSE(IsChecked(zora));
  EXPECT_TRUE(IsChecked(qv));

  // Esc is 終了: the program ends with 0 and nothing was written beside it.
  ASSERT_EQ(DriveForm({L"key", L"Escape"}, tool.Pid()).ExitCode, 0);
  EXPECT_EQ(tool.Wait(kWindowWait), 0);
  EXPECT_EQ(Listing(folder.Path()), std::vector<std::wstring>{L"ZRKQConfirmConnect.exe"});
}

// A place of the 96-dpi design in the form's client coordinates at dpi: the parent's
// place and the control's place within it, each scaled as the form scales them.
struct TDesignPlace {
  const char* Text;
  int ParentLeft, ParentTop, Left, Top, Width, Height;
  std::vector<long> At(int dpi) const {
    const int pl = Scaled(ParentLeft, dpi), pt = Scaled(ParentTop, dpi);
    return {pl + Scaled(Left, dpi), pt + Scaled(Top, dpi), pl + Scaled(Left + Width, dpi),
            pt + Scaled(Top + Height, dpi)};
  }
};

std::vector<long> PlaceOf(const std::vector<std::string>& control) {
  return {std::stol(control[5]), std::stol(control[6]), std::stol(control[7]), std::stol(control[8])};
}

// The awareness the tool runs with (its manifest): per monitor. 0 where the system cannot
// tell it for the window of another program.
int WindowDpiAwareness(HWND window) {
  using TGetContext = HANDLE(WINAPI*)(HWND);
  using TGetAwareness = int(WINAPI*)(HANDLE);
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  const auto getContext =
      reinterpret_cast<TGetContext>(reinterpret_cast<void*>(GetProcAddress(user32, "GetWindowDpiAwarenessContext")));
  const auto getAwareness = reinterpret_cast<TGetAwareness>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
  if (!getContext || !getAwareness) return 0;
  HANDLE context = getContext(window);
  return context ? getAwareness(context) : 0;
}

// At each display scaling (the laptops' 125, 150 and 200 %, and a monitor of 250 %) the
// dialog is the design scaled, and each product line's caption is whole, with room for
// the focus rectangle; ＺＯＲＡ３クラウド is written in full-width letters and is the
// longest. At 150 and 250 % a failing run shows the progress form and the error message
// at that scale too, the progress bar named by the status text.
TEST(SelectSystemE2E, CaptionsWholeAtEachDisplayScaling) {
  const TDesignPlace places[] = {
      {"システムの選択", 0, 0, 30, 22, 215, 104},  {"ＺＯＲＡ３クラウド", 30, 22, 44, 35, 165, 17},
      {"ＱＶ３クラウド", 30, 22, 44, 68, 165, 17}, {"実行", 0, 126, 60, 60, 75, 25},
      {"終了", 0, 126, 152, 60, 75, 25},
  };
  for (int dpi : {96, 120, 144, 192, 240}) {
    SCOPED_TRACE("dpi " + std::to_string(dpi));
    TDisplayDpi display(dpi);
    TToolFolder folder;
    TProcess tool(folder.Exe(), {});
    const TDriverRun shown = DriveForm({L"dump"}, tool.Pid());
    ASSERT_EQ(shown.ExitCode, 0) << shown.Raw;
    const auto* window = shown.Find("window");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(std::stoi((*window)[4]), Scaled(275, dpi));
    EXPECT_EQ(std::stoi((*window)[5]), Scaled(223, dpi));
    const int awareness = WindowDpiAwareness(shown.Window());
    if (awareness != 0) {
      EXPECT_EQ(awareness, 2) << "per-monitor DPI-aware";
    }
    for (const TDesignPlace& p : places) {
      SCOPED_TRACE(p.Text);
      const auto* c = shown.Find("control", p.Text);
      ASSERT_NE(c, nullptr) << shown.Raw;
      const std::vector<long> expected = p.At(dpi), seen = PlaceOf(*c);
      EXPECT_EQ(seen[0], expected[0]);
      EXPECT_EQ(seen[1], expected[1]);
      EXPECT_EQ(seen[3], expected[3]);
      // A radio button is widened where its caption needs more than the scaled width
      // (never at 96 dpi, and never out of the group box).
      if (dpi == 96 || std::string(p.Text).find("クラウド") == std::string::npos) {
        EXPECT_EQ(seen[2], expected[2]);
      } else {
        EXPECT_GE(seen[2], expected[2]);
      }
    }
    for (const wchar_t* caption : {L"ＺＯＲＡ３クラウド", L"ＱＶ３クラウド"}) {
      const TDriverRun fit = DriveForm({L"fit", caption, W(TSelectSystemLayout::FontName),
                                        std::to_wstring(Scaled(TSelectSystemLayout::ControlFontHeight, dpi))},
                                       tool.Pid());
      EXPECT_EQ(fit.ExitCode, 0) << fit.Raw;
      EXPECT_NE(fit.Find("fit"), nullptr) << fit.Raw;
    }
    if (dpi != 144 && dpi != 240) {
      ASSERT_EQ(DriveForm({L"key", L"Escape"}, tool.Pid()).ExitCode, 0);
      EXPECT_EQ(tool.Wait(kWindowWait), 0);
      continue;
    }
    // Without Setting.ini the run fails at once: the progress form stays behind the
    // error message.
    const TDriverRun message = RunRecovery(tool, L"ＺＯＲＡ３クラウド", L"エラー", "復旧処理に失敗しました。");
    const auto* box = message.Find("window");
    ASSERT_NE(box, nullptr);
    EXPECT_GE(std::stoi((*box)[4]), Scaled(300, dpi));
    EXPECT_GE(std::stoi((*box)[5]), Scaled(96, dpi));
    const TDriverRun progress = Drive(L"TFMZRKQMonitoringMain", L"復旧中", {L"dump"}, tool.Pid());
    ASSERT_EQ(progress.ExitCode, 0) << progress.Raw;
    const auto* form = progress.Find("window");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(std::stoi((*form)[4]), Scaled(382, dpi));
    EXPECT_EQ(std::stoi((*form)[5]), Scaled(125, dpi));
    bool bar = false;
    for (const auto& f : progress.Lines) {
      if (f[0] != "control" || f[3] != "msctls_progress32") continue;
      bar = true;
      EXPECT_EQ(PlaceOf(f), (TDesignPlace{"", 0, 0, 39, 77, 304, 21}.At(dpi)));
      EXPECT_EQ(
          AccessibleNameAndRole(reinterpret_cast<HWND>(static_cast<uintptr_t>(std::stoull(f[1], nullptr, 16)))).first,
          "接続設定を復旧中です。");
    }
    EXPECT_TRUE(bar) << progress.Raw;
    AnswerAndEnd(tool, L"エラー");
  }
}

// The keys of any Windows dialog: 実行 is the default button (Enter), Tab reaches the
// radio buttons and the arrow keys move between them, choosing as they go.
TEST(SelectSystemE2E, KeyboardAsInAnyDialog) {
  TToolFolder folder;
  TProcess tool(folder.Exe(), {});
  const TDriverRun shown = DriveForm({L"dump"}, tool.Pid());
  ASSERT_EQ(shown.ExitCode, 0) << shown.Raw;
  const HWND zora = shown.Control("ＺＯＲＡ３クラウド");
  const HWND qv = shown.Control("ＱＶ３クラウド");
  const HWND ok = shown.Control("実行");
  const HWND cancel = shown.Control("終了");
  ASSERT_TRUE(zora && qv && ok && cancel) << shown.Raw;
  auto isDefault = [](HWND button) { return (GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON; };
  EXPECT_TRUE(isDefault(ok));
  EXPECT_FALSE(isDefault(cancel));
  ASSERT_EQ(shown.Focuses(), std::vector<HWND>{ok});

  // Enter without a choice presses 実行: the information message.
  ASSERT_EQ(DriveForm({L"key", L"Enter"}, tool.Pid()).ExitCode, 0);
  const TDriverRun message =
      Drive(L"TfmMDialog", L"情報", {L"dump", L"click", L"OK", L"wait-closed", L"20000"}, tool.Pid());
  ASSERT_EQ(message.ExitCode, 0) << message.Raw;
  EXPECT_NE(message.Find("control", "システムを選択してください。"), nullptr) << message.Raw;

  // The keys are posted and handled by the tool in its own time: each step waits (up to
  // 10 s) until the focus has reached the control expected.
  auto focusOnceItIs = [&](HWND expected) {
    HWND seen = nullptr;
    for (int i = 0; i < 50 && seen != expected; ++i) {
      if (i) Sleep(200);
      const std::vector<HWND> focus = DriveForm({L"dump"}, tool.Pid()).Focuses();
      seen = focus.empty() ? nullptr : focus.back();
    }
    return seen;
  };
  auto press = [&](const wchar_t* key, HWND expected) {
    EXPECT_EQ(DriveForm({L"key", key}, tool.Pid()).ExitCode, 0);
    return focusOnceItIs(expected);
  };
  // The focus is back on 実行 after the message; Tab goes on to 終了, then to the radio
  // buttons (with none chosen, the first of them).
  EXPECT_EQ(focusOnceItIs(ok), ok);
  EXPECT_EQ(press(L"Tab", cancel), cancel);
  EXPECT_EQ(press(L"Tab", zora), zora);
  EXPECT_TRUE(isDefault(ok)) << "away from the push buttons 実行 is the default again";
  EXPECT_FALSE(isDefault(cancel));

  // The arrow keys move between the two radio buttons and choose the one they reach.
  struct {
    const wchar_t* Key;
    HWND Focus;
  } moves[] = {{L"Down", qv}, {L"Up", zora}, {L"Right", qv}, {L"Left", zora}, {L"Down", qv}};
  for (const auto& m : moves) {
    ASSERT_EQ(press(m.Key, m.Focus), m.Focus) << "after " << Utf16ToUtf8(reinterpret_cast<const char16_t*>(m.Key));
    EXPECT_TRUE(IsChecked(m.Focus));
    EXPECT_FALSE(IsChecked(m.Focus == qv ? zora : qv));
  }

  // Enter on a radio button presses 実行: the run (without Setting.ini it fails).
  ASSERT_EQ(DriveForm({L"key", L"Enter"}, tool.Pid()).ExitCode, 0);
  const TDriverRun failed = Drive(L"TfmMDialog", L"エラー", {L"dump"}, tool.Pid());
  ASSERT_EQ(failed.ExitCode, 0) << failed.Raw;
  EXPECT_NE(failed.Find("control", "復旧処理に失敗しました。"), nullptr) << failed.Raw;
  AnswerAndEnd(tool, L"エラー");
  EXPECT_TRUE(fs::exists(folder.Path() / L"ErrorLog" / L"ZRKQConnect.log"));
}

// The instance mutex's name held by this process, the mutex made with the security
// descriptor of the SDDL text (nullptr: default security). A running copy of the tool
// runs elevated, so its mutex is owned by Administrators ("O:BA"); any other process's
// by its user. Wine keeps no owner at all for a mutex of default security.
class THeldName {
 public:
  explicit THeldName(const wchar_t* sddl, bool event = false) {
    TLocalMemory<PSECURITY_DESCRIPTOR> sd;
    if (sddl && !ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, sd.Put(), nullptr))
      ADD_FAILURE() << "SDDL " << GetLastError();
    SECURITY_ATTRIBUTES sa{sizeof sa, sd.Get(), FALSE};
    const wchar_t* name = L"Global\\ZRKQConnect";
    FHandle.Reset(event ? CreateEventW(sddl ? &sa : nullptr, FALSE, FALSE, name)
                        : CreateMutexW(sddl ? &sa : nullptr, FALSE, name));
    EXPECT_TRUE(FHandle && GetLastError() != ERROR_ALREADY_EXISTS) << "the name is free before the test";
  }
  THeldName(const THeldName&) = delete;
  THeldName& operator=(const THeldName&) = delete;

 private:
  THandle FHandle;
};

// The SID of this process's user, as SDDL writes it.
std::wstring CurrentUserSid() {
  THandle token;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Put());
  BYTE buffer[512];
  DWORD size = 0;
  std::wstring text;
  TLocalMemory<LPWSTR> sid;
  if (token && GetTokenInformation(token.Get(), TokenUser, buffer, sizeof buffer, &size) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, sid.Put()))
    text = sid.Get();
  return text;
}

constexpr wchar_t kRunningCopyOwner[] = L"O:BAG:BAD:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;WD)";

// A second copy ends at once with 0 while the first keeps running; after the first has
// ended (also when killed) the mutex is gone and a new copy starts normally.
TEST(SelectSystemE2E, SecondCopyEndsAndTheFirstRunsOn) {
  TToolFolder folder;
  TProcess first(folder.Exe(), {});
  ASSERT_EQ(DriveForm({L"dump"}, first.Pid()).ExitCode, 0);
  // The check is machine-wide: this process cannot take the mutex either.
  EXPECT_FALSE(CreateInstanceMutex(kInstanceMutexName));

  TProcess second(folder.Exe(), {});
  EXPECT_EQ(second.Wait(kWindowWait), 0);
  EXPECT_TRUE(first.Running());
  EXPECT_EQ(DriveForm({L"dump"}, first.Pid()).ExitCode, 0);

  first.Kill();
  TProcess third(folder.Exe(), {});
  ASSERT_EQ(DriveForm({L"dump"}, third.Pid()).ExitCode, 0) << "a killed copy leaves no mutex behind";
  ASSERT_EQ(DriveForm({L"key", L"Escape"}, third.Pid()).ExitCode, 0);
  EXPECT_EQ(third.Wait(kWindowWait), 0);
  EXPECT_EQ(Listing(folder.Path()), std::vector<std::wstring>{L"ZRKQConfirmConnect.exe"});
}

// A minimised top-level window of this process, with a thread of its own that serves it
// until the object goes.
class TMinimisedWindow {
 public:
  explicit TMinimisedWindow(const wchar_t* caption) {
    const THandle madeEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const HANDLE made = madeEvent.Get();
    FThread = std::thread([this, caption, made] {
      FWindow = CreateWindowExW(0, L"STATIC", caption, WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
      ShowWindow(FWindow, SW_SHOWMINIMIZED);
      FThreadId = GetCurrentThreadId();
      SetEvent(made);
      MSG m;
      while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
      }
      DestroyWindow(FWindow);
    });
    WaitForSingleObject(made, INFINITE);
  }
  ~TMinimisedWindow() {
    PostThreadMessageW(FThreadId, WM_QUIT, 0, 0);
    FThread.join();
  }
  TMinimisedWindow(const TMinimisedWindow&) = delete;
  TMinimisedWindow& operator=(const TMinimisedWindow&) = delete;
  HWND Handle() const { return FWindow; }

 private:
  HWND FWindow = nullptr;
  DWORD FThreadId = 0;
  std::thread FThread;
};

// A second copy restores a minimised top-level window captioned exactly "ZRKQConnect"
// and no other: a caption that differs in letter case only stays as it is (this process
// holds the mutex, as a running copy would).
TEST(SelectSystemE2E, SecondCopyRestoresTheWindowCaptionedZRKQConnect) {
  THeldName held(kRunningCopyOwner);
  TToolFolder folder;
  TMinimisedWindow lowerCase(L"zrkqconnect");
  ASSERT_NE(lowerCase.Handle(), nullptr);
  {
    TProcess second(folder.Exe(), {});
    EXPECT_EQ(second.Wait(kWindowWait), 0);
  }
  EXPECT_TRUE(IsIconic(lowerCase.Handle())) << "only the exact caption is searched for";

  TMinimisedWindow exact(L"ZRKQConnect");
  ASSERT_NE(exact.Handle(), nullptr);
  EXPECT_TRUE(IsIconic(exact.Handle()));
  {
    TProcess second(folder.Exe(), {});
    EXPECT_EQ(second.Wait(kWindowWait), 0);
  }
  EXPECT_FALSE(IsIconic(exact.Handle()));
  EXPECT_TRUE(IsWindowVisible(exact.Handle()));
  EXPECT_TRUE(IsIconic(lowerCase.Handle()));
  EXPECT_EQ(Listing(folder.Path()), std::vector<std::wstring>{L"ZRKQConfirmConnect.exe"});
}

// The guard itself: a second creation gets no handle while the first is held, on the
// global name (5.0 and later) and on the plain name (older systems); once the holder is
// gone the name is free again.
TEST(InstanceGuard, OneHolderPerName) {
  const std::u16string name = u"ZRKQConnectTest-" + AsciiToUtf16(std::to_string(GetCurrentProcessId()));
  for (OsVersion version : {OsVersion{10, 0}, OsVersion{5, 0}, OsVersion{4, 0}}) {
    SCOPED_TRACE(std::to_string(version.Major) + "." + std::to_string(version.Minor));
    {
      TInstanceHandle first = CreateInstanceMutex(name, version);
      ASSERT_TRUE(first);
      EXPECT_FALSE(CreateInstanceMutex(name, version));
    }
    EXPECT_TRUE(CreateInstanceMutex(name, version));
  }
  // 5.0 and later take the global namespace.
  TInstanceHandle global = CreateInstanceMutex(name, {6, 1});
  ASSERT_TRUE(global);
  const THandle byGlobalName(
      OpenMutexW(SYNCHRONIZE, FALSE, reinterpret_cast<const wchar_t*>((u"Global\\" + name).c_str())));
  EXPECT_TRUE(byGlobalName);
}

// Who holds the name, by the mutex's owner (descriptors built from SDDL) and the tool's
// windows: only Administrators and SYSTEM own a running copy's mutex.
TEST(InstanceGuard, SquatterIsToldByTheOwner) {
  struct Case {
    const wchar_t* Sddl;  // nullptr: the descriptor could not be read
    TInstanceHolderKind Kind;
  } cases[] = {
      {L"O:BAG:BAD:(A;;GA;;;WD)", TInstanceHolderKind::RunningCopy},
      {L"O:SYG:SY", TInstanceHolderKind::RunningCopy},
      {L"O:S-1-5-32-544", TInstanceHolderKind::RunningCopy},
      {L"O:S-1-5-21-1004336348-1177238915-682003330-1001G:BA", TInstanceHolderKind::Squatter},
      {L"O:BUG:BAD:(A;;GA;;;BA)", TInstanceHolderKind::Squatter},  // the group does not count
      {L"O:WD", TInstanceHolderKind::Squatter},
      {L"O:AU", TInstanceHolderKind::Squatter},
      {L"O:LS", TInstanceHolderKind::Squatter},
      {L"O:NS", TInstanceHolderKind::Squatter},
      {L"O:S-1-5-32-545", TInstanceHolderKind::Squatter},
      {L"D:(A;;GA;;;WD)", TInstanceHolderKind::Squatter},  // no owner (what wine keeps)
      {nullptr, TInstanceHolderKind::Squatter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sddl ? Utf16ToUtf8(reinterpret_cast<const char16_t*>(c.Sddl)) : "unreadable");
    TLocalMemory<PSECURITY_DESCRIPTOR> sd;
    if (c.Sddl) {
      ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(c.Sddl, SDDL_REVISION_1, sd.Put(), nullptr));
    }
    EXPECT_EQ(JudgeInstanceHolder(sd.Get(), false), c.Kind);
    EXPECT_EQ(JudgeInstanceHolder(sd.Get(), true), TInstanceHolderKind::RunningCopy) << "a window of the tool exists";
  }
}


// The progress form's window as the run drives it: the bar, read back through its
// window, stands at 0 of 100 when the form is made and moves by 30 at each progress step;
// closing hides the form and leaves the bar where it was.
TEST(MonitoringWindow, ProgressStepsMoveTheBar) {
  TFMZRKQMonitoringWindow view(nullptr);
  ASSERT_TRUE(view.Create());
  const HWND form = reinterpret_cast<HWND>(view.Handle());
  HWND bar = nullptr;
  EnumChildWindows(form, FindProgressBar, reinterpret_cast<LPARAM>(&bar));
  ASSERT_NE(bar, nullptr);
  PBRANGE range{};
  SendMessageW(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
  EXPECT_EQ(range.iLow, 0);
  EXPECT_EQ(range.iHigh, 100);
  EXPECT_EQ(ProgressPosition(form), 0);
  view.Show();
  EXPECT_TRUE(IsWindowVisible(form));
  std::vector<int> positions;
  for (int step = 0; step < 2; ++step) {
    view.StepProgress();
    positions.push_back(ProgressPosition(form));
  }
  EXPECT_EQ(positions, (std::vector<int>{30, 60}));
  view.Close();
  EXPECT_FALSE(IsWindowVisible(form));
  EXPECT_EQ(ProgressPosition(form), 60);
}

// The progress bar is named by the status text, as a screen reader asks for it: the
// label right before it in the window order carries the text, and so does the bar itself
// (its window text, which the system's proxy gives as the bar's name).
TEST(MonitoringWindow, ProgressBarIsNamedByTheStatusText) {
  TFMZRKQMonitoringWindow view(nullptr);
  ASSERT_TRUE(view.Create());
  const HWND form = reinterpret_cast<HWND>(view.Handle());
  HWND bar = nullptr;
  EnumChildWindows(form, FindProgressBar, reinterpret_cast<LPARAM>(&bar));
  ASSERT_NE(bar, nullptr);
  const std::u16string status = u"接続設定を復旧中です。";
  view.SetStatusText(status);
  const HWND label = GetWindow(bar, GW_HWNDPREV);
  ASSERT_NE(label, nullptr);
  wchar_t cls[32] = {}, text[64] = {};
  GetClassNameW(label, cls, 32);
  GetWindowTextW(label, text, 64);
  EXPECT_EQ(std::wstring(cls), L"Static");
  EXPECT_EQ(std::wstring(text), W(status.c_str()));
  EXPECT_NE(GetWindowLongW(label, GWL_STYLE) & WS_VISIBLE, 0);
  const auto [name, role] = AccessibleNameAndRole(bar);
  EXPECT_EQ(name, Utf16ToUtf8(status));
  if (!UnderWine()) {  // wine's proxy gives every control the client's role
    EXPECT_EQ(role, ROLE_SYSTEM_PROGRESSBAR);
  }
}

// The rectangles of a window's descendants in its client coordinates, in window order,
// and the pixel height of each one's font (0 without one).
struct TChildPlace {
  RECT Rect;
  long FontHeight;
};

BOOL CALLBACK CollectChild(HWND h, LPARAM p) {
  auto* list = reinterpret_cast<std::pair<HWND, std::vector<TChildPlace>>*>(p);
  RECT r;
  GetWindowRect(h, &r);
  MapWindowPoints(HWND_DESKTOP, list->first, reinterpret_cast<POINT*>(&r), 2);
  LOGFONTW font{};
  const HFONT f = reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0));
  if (f) GetObjectW(f, sizeof font, &font);
  list->second.push_back({r, font.lfHeight});
  return TRUE;
}

std::vector<TChildPlace> ChildPlaces(HWND form) {
  std::pair<HWND, std::vector<TChildPlace>> list{form, {}};
  EnumChildWindows(form, CollectChild, reinterpret_cast<LPARAM>(&list));
  return list.second;
}

SIZE ClientSize(HWND form) {
  RECT r;
  GetClientRect(form, &r);
  return {r.right, r.bottom};
}

// WM_DPICHANGED as the system sends it when the window has moved to a monitor of that
// DPI: the suggested place keeps the frame the window has, around the design's client
// area at the new DPI.
void MoveToMonitorOf(HWND form, int dpi, int designWidth, int designHeight) {
  RECT outer, client;
  GetWindowRect(form, &outer);
  GetClientRect(form, &client);
  const RECT suggested{outer.left, outer.top,
                       outer.left + (outer.right - outer.left - client.right) + Scaled(designWidth, dpi),
                       outer.top + (outer.bottom - outer.top - client.bottom) + Scaled(designHeight, dpi)};
  SendMessageW(form, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
}

// Both forms, moved to a monitor of twice the scaling, lay themselves out again: every
// control at twice its place, every font twice as high; moved back, each is exactly as
// it was.
TEST(DisplayScaling, FormsLayThemselvesOutAgainOnAnotherMonitor) {
  TFMZRKQSelectSystem select;
  ASSERT_TRUE(select.Create());
  TFMZRKQMonitoringWindow progress(nullptr);
  ASSERT_TRUE(progress.Create());
  progress.SetStatusText(u"接続設定を復旧中です。");
  const int dpi = GetDeviceCaps(TWindowDC(nullptr).Get(), LOGPIXELSY);
  const struct {
    const char* Name;
    HWND Form;
    int Width, Height;
  } forms[] = {
      {"selection dialog", select.Handle(), TSelectSystemLayout::ClientWidth, TSelectSystemLayout::ClientHeight},
      {"progress form", reinterpret_cast<HWND>(progress.Handle()), TMonitoringWindowLayout::ClientWidth,
       TMonitoringWindowLayout::ClientHeight},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.Name);
    const SIZE before = ClientSize(f.Form);
    EXPECT_EQ(before.cx, Scaled(f.Width, dpi));
    EXPECT_EQ(before.cy, Scaled(f.Height, dpi));
    const std::vector<TChildPlace> places = ChildPlaces(f.Form);
    ASSERT_GE(places.size(), 5u);

    MoveToMonitorOf(f.Form, 2 * dpi, f.Width, f.Height);
    const SIZE twice = ClientSize(f.Form);
    EXPECT_EQ(twice.cx, Scaled(f.Width, 2 * dpi));
    EXPECT_EQ(twice.cy, Scaled(f.Height, 2 * dpi));
    const std::vector<TChildPlace> moved = ChildPlaces(f.Form);
    ASSERT_EQ(moved.size(), places.size());
    for (size_t i = 0; i < places.size(); ++i) {
      SCOPED_TRACE(i);
      const RECT& a = places[i].Rect;
      const RECT& b = moved[i].Rect;
      EXPECT_EQ(b.left, 2 * a.left);
      EXPECT_EQ(b.top, 2 * a.top);
      // Labels sized to their text and the radio buttons (widened when a caption needs
      // it) may differ from the double by the font's rounding (hinting: a few percent).
      EXPECT_NEAR(b.right - b.left, 2 * (a.right - a.left), std::max(3L, (a.right - a.left) / 10));
      EXPECT_NEAR(b.bottom - b.top, 2 * (a.bottom - a.top), std::max(3L, (a.bottom - a.top) / 10));
      EXPECT_EQ(moved[i].FontHeight, 2 * places[i].FontHeight);
    }

    MoveToMonitorOf(f.Form, dpi, f.Width, f.Height);
    const SIZE back = ClientSize(f.Form);
    EXPECT_EQ(back.cx, before.cx);
    EXPECT_EQ(back.cy, before.cy);
    const std::vector<TChildPlace> again = ChildPlaces(f.Form);
    ASSERT_EQ(again.size(), places.size());
    for (size_t i = 0; i < places.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(EqualRect(&again[i].Rect, &places[i].Rect));
      EXPECT_EQ(again[i].FontHeight, places[i].FontHeight);
    }
  }
}

// ---- whole runs ----

// Without Setting.ini the run fails before any network or RAS activity: the error
// message on yellow, the progress form still shown behind it with the status text and
// its layout, the failure in the application log.
TEST(SelectSystemE2E, FailingRunShowsTheErrorMessage) {
  TToolFolder folder;
  TProcess tool(folder.Exe(), {});
  const TDriverRun message = RunRecovery(tool, L"ＺＯＲＡ３クラウド", L"エラー", "復旧処理に失敗しました。");
  const auto* pixel = message.Find("pixel");
  ASSERT_NE(pixel, nullptr);
  EXPECT_EQ((*pixel)[3], "ffff00");

  TDriverRun progress = Drive(L"TFMZRKQMonitoringMain", L"復旧中", {L"dump"}, tool.Pid());
  ASSERT_EQ(progress.ExitCode, 0) << progress.Raw;
  const auto* window = progress.Find("window");
  EXPECT_EQ((*window)[4], "382");
  EXPECT_EQ((*window)[5], "125");
  EXPECT_NE(progress.Find("control", "接続設定を復旧中です。"), nullptr) << progress.Raw;
  for (const char* label : {"0.0", "50.0", "100.0", "（％）"})
    EXPECT_NE(progress.Find("control", label), nullptr) << label;
  const auto* owner = progress.Find("owner");
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ((*owner)[2], "TFMZRKQSelectSystem");
  bool bar = false;
  for (const auto& f : progress.Lines) {
    if (f[0] != "control" || f[3] != "msctls_progress32") continue;
    bar = true;
    EXPECT_EQ(std::vector<std::string>(f.begin() + 5, f.begin() + 9),
              (std::vector<std::string>{"39", "77", "343", "98"}));
  }
  EXPECT_TRUE(bar) << progress.Raw;
  EXPECT_EQ(ProgressPosition(progress.Window()), 0) << "stopped before the first progress step";

  // A run in progress (its result not yet answered) leaves 実行 and 終了 disabled, so
  // that no click can start a nested run or close the form under it.
  TDriverRun form = DriveForm({L"dump"}, tool.Pid());
  ASSERT_EQ(form.ExitCode, 0) << form.Raw;
  for (const char* button : {"実行", "終了"}) {
    const auto* f = form.Find("control", button);
    ASSERT_NE(f, nullptr) << button;
    EXPECT_NE(std::stoul((*f)[10], nullptr, 16) & WS_DISABLED, 0u) << button;
  }

  AnswerAndEnd(tool, L"エラー");
  EXPECT_TRUE(fs::exists(folder.Path() / L"ErrorLog" / L"ZRKQConnect.log"));
}

// The build of the RAS and command doubles that this build's tool gets: under WoW64 the
// i686 tool's system folder is syswow64, with the i686 doubles.
#ifdef _WIN64
constexpr char kToolBuild[] = "x86_64";
#else
constexpr char kToolBuild[] = "i686";
#endif

// The values of one whole run: what Setting.ini names and what the stand-in answers.
struct TRunValues {
  std::u16string VpnName = u"KQCLVPN";
  std::string UserName = "ws0001";
  std::string Password = "S3cret";
  std::string Server = "vpn01.example.jp";
  // The Windows version the tool is told (wine's version name), empty: the prefix's
  // Windows 10.
  std::wstring WindowsVersion;
};

// What a whole run left: the RAS calls and the route commands the doubles recorded.
struct TRunRecord {
  std::vector<rasdouble::TCall> Ras, Commands;
  std::string CommandText;
};

// Tells the tool (and only it) another Windows version: wine's per-program setting,
// read when a program starts.
class TToolWindowsVersion {
 public:
  explicit TToolWindowsVersion(const std::wstring& version) {
    if (version.empty()) return;
    TRegKey key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Put(), nullptr) !=
        ERROR_SUCCESS)
      throw std::runtime_error("cannot write the Windows version of the tool");
    RegSetValueExW(key.Get(), L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                   static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t)));
    FSet = true;
  }
  ~TToolWindowsVersion() {
    if (FSet) RegDeleteKeyW(HKEY_CURRENT_USER, kKey);
  }
  TToolWindowsVersion(const TToolWindowsVersion&) = delete;
  TToolWindowsVersion& operator=(const TToolWindowsVersion&) = delete;

 private:
  static constexpr wchar_t kKey[] = L"Software\\Wine\\AppDefaults\\ZRKQConfirmConnect.exe";
  bool FSet = false;
};

// A stage-like folder for whole runs: the settings and the client settings written by
// zrkqadmin for the cloud stand-in (which answers with a VPN account), the RAS double and
// the route/netsh doubles installed into this session's system folder, their state and
// records beside the folder (not in it).
class TStageRun {
 public:
  TStageRun() : FDoubles(Folder.Path().wstring() + L"-doubles") {}
  // Runs from the folder where the tool is installed; the doubles' records go to TEMP.
  explicit TStageRun(const fs::path& installed) : Folder(installed), FDoubles(TempDoubles()) {}
  ~TStageRun() {
    SetEnvironmentVariableW(L"ZRKQ_RAS_STATE", nullptr);
    SetEnvironmentVariableW(L"ZRKQ_COMMAND_LOG", nullptr);
    std::error_code ignored;
    fs::remove_all(FDoubles, ignored);
  }
  TStageRun(const TStageRun&) = delete;
  TStageRun& operator=(const TStageRun&) = delete;

  void Prepare(test::TCloudStandIn& cloud, const TRunValues& v = {}) {
    cloud.Script(R"({"GetVpnConnectionInfo": {"result": )" +
                 test::JsonString(R"({"IsSuccess":true,"UserName":)" + test::JsonString(v.UserName) +
                                  R"(,"Password":)" + test::JsonString(v.Password) + R"(,"VpnServerFqdn":)" +
                                  test::JsonString(v.Server) + "}") +
                 "}}");
    // The doubles into this session's system folder (the display prefix has its own).
    {
      TProcess install(BuildDir() / L"tests" / L"doubles" / L"zrkq_install_doubles.exe", {});
      ASSERT_EQ(install.Wait(kWindowWait), 0);
    }
    ASSERT_TRUE(fs::exists(Folder.Path() / L"ZRCON64" / L"ZRCON64.exe")) << "the stage lacks the helper";
    TAdminCapture io;
    ASSERT_EQ(admin::RunAdmin(
                  {u"settings-ini", u"--out", U16(Folder.Path() / L"Setting.ini"), u"Info.AoCode=AO0001",
                   u"Info.ConnectionTimeOut=30", u"ZORA.CpnyCode=C01", u"ZORA.VpnName=ZRCLVPN",
                   u"ZORA.CDProductSys=ZR3", u"ZORA.IsCnsAccounting=1", u"ZORA.CDProductCN=CN", u"ZORA.CDProductAC=AC",
                   u"KQ.CpnyCode=C02", u"KQ.VpnName=" + v.VpnName, u"KQ.CDProductSys=KQ3", u"KQ.CDProductKQ=KQ"},
                  io),
              0)
        << io.Err;
    std::u16string base = cloud.Endpoint();
    base = base.substr(0, base.rfind(u'/') + 1);
    ASSERT_EQ(admin::RunAdmin(
                  {u"client-settings", u"--url", base, u"--out", U16(Folder.Path() / L"Settings_Client.xml")}, io),
              0)
        << io.Err;
    std::error_code ignored;
    fs::remove_all(FDoubles, ignored);
    fs::create_directories(FDoubles);
    SetEnvironmentVariableW(L"ZRKQ_RAS_STATE", State().c_str());
    SetEnvironmentVariableW(L"ZRKQ_COMMAND_LOG", Commands().c_str());
  }

  fs::path State() const { return FDoubles / L"ras.state"; }
  fs::path Commands() const { return FDoubles / L"commands.log"; }
  const fs::path& Doubles() const { return FDoubles; }
  static std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  // What the doubles recorded so far.
  TRunRecord Record() const {
    TRunRecord record;
    record.Ras = rasdouble::ParseCalls(Read(State().wstring() + L".calls"));
    record.CommandText = Read(Commands());
    record.Commands = rasdouble::ParseCalls(record.CommandText);
    return record;
  }
  // The RAS double's calls by function name, in order.
  std::vector<std::string> RasCalls() const {
    std::vector<std::string> names;
    for (const auto& c : rasdouble::ParseCalls(Read(State().wstring() + L".calls"))) names.push_back(c.Function);
    return names;
  }

  TToolFolder Folder{true};

 private:
  static fs::path TempDoubles() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return fs::path(temp) / (L"zrkq-e2e-installed-" + std::to_wstring(GetCurrentProcessId()));
  }
  fs::path FDoubles;
};

// Copies of the planted DLL (tests/doubles) under the names of the libraries that the
// tool and its helper load and that are no known DLLs; each records any load of it.
// Not iphlpapi.dll: wine's own winhttp delay-loads it with the search order of a plain
// LoadLibrary, ignoring the process's restriction to the system folder (on Windows the
// system's libraries resolve their delay-loads from the system folder).
class TPlantedDlls {
 public:
  static constexpr const wchar_t* kNames[] = {L"bcrypt.dll", L"winhttp.dll", L"comctl32.dll", L"uxtheme.dll",
                                              L"rasapi32.dll"};
  void PlantIn(const fs::path& folder) {
    for (const wchar_t* name : kNames) {
      fs::copy_file(BuildDir() / L"tests" / L"doubles" / L"planted.dll", folder / name,
                    fs::copy_options::overwrite_existing);
      FRecords.push_back(folder / (std::wstring(name) + L".loaded"));
    }
  }
  // The planted copies that were loaded.
  std::vector<std::wstring> Loaded() const {
    std::vector<std::wstring> out;
    for (const fs::path& record : FRecords)
      if (fs::exists(record)) out.push_back(record.wstring());
    return out;
  }

 private:
  std::vector<fs::path> FRecords;
};

// The one dial of a run, with the five values it carried (the password as set/length).
const rasdouble::TCall* TheDial(const TRunRecord& r) {
  const rasdouble::TCall* dial = nullptr;
  int dials = 0;
  for (const auto& c : r.Ras)
    if (c.Function == "RasDialW") dial = &c, ++dials;
  EXPECT_EQ(dials, 1);
  return dial;
}

// The text variants in which the helper's argument (its command line as the double saw
// it) reads when read in that variant alone: "1", "2", or "1 2" (ASCII). The string was
// made in this minute or the one before.
std::string VariantsReading(const rasdouble::TCall& dial) {
  const std::u16string commandLine = Utf8ToUtf16(dial["commandLine"]);
  const std::u16string argument = commandLine.substr(commandLine.find_last_of(u' ') + 1);
  std::string variants;
  for (const TParamTextVariant only : {TParamTextVariant::Ansi, TParamTextVariant::Utf8}) {
    std::vector<std::u16string> values;
    try {
      TZRCON64Util::DecryptParams(argument, values, SystemClock(), TParamKeyPieces::Deployment(), only);
    } catch (const Exception&) {
      continue;
    }
    if (!variants.empty()) variants += ' ';
    variants += std::to_string(static_cast<int>(only));
  }
  return variants;
}

void ExpectTheFiveValues(const rasdouble::TCall& dial, const TRunValues& v) {
  EXPECT_EQ(dial["result"], "0");
  EXPECT_EQ(dial["phonebook.exists"], "1") << "the decrypted phonebook copy existed during the dial";
  // The decrypted copy in the ＱＶ３クラウド working folder.
  EXPECT_NE(dial["phonebook"].find("\\{527A491C-F5C5-43DC-99B7-251EB04789EE}\\"), std::string::npos)
      << dial["phonebook"];
  EXPECT_EQ(dial["szEntryName"], Utf16ToUtf8(v.VpnName));
  EXPECT_EQ(dial["szUserName"], v.UserName);
  EXPECT_EQ(dial["szPassword.set"], "1");
  EXPECT_EQ(dial["szPassword.length"], std::to_string(Utf8ToUtf16(v.Password).size()));
  EXPECT_EQ(dial["szPhoneNumber"], v.Server);
}

// The run's one dial was taken by the double of that build ("x86_64": the helper's) and
// carried the five values.
void ExpectTheDial(const TRunRecord& r, const char* build, const TRunValues& v) {
  const rasdouble::TCall* dial = TheDial(r);
  ASSERT_NE(dial, nullptr);
  EXPECT_EQ((*dial)["build"], build);
  ExpectTheFiveValues(*dial, v);
}

// The tool's own RAS calls (the connection checks and the hang-ups) and the route
// commands went to the doubles of its own build.
void ExpectTheToolsOwnCalls(const TRunRecord& r) {
  int enumerations = 0, hangUps = 0;
  for (const auto& c : r.Ras) {
    if (c.Function == "RasDialW") continue;
    EXPECT_EQ(c["build"], kToolBuild) << c.Function;
    enumerations += c.Function == "RasEnumConnectionsW";
    hangUps += c.Function == "RasHangUpW";
  }
  EXPECT_GE(enumerations, 1);
  EXPECT_GE(hangUps, 1) << "the run's final hang-up";
  ASSERT_FALSE(r.Commands.empty());
  for (const auto& c : r.Commands) EXPECT_EQ(c["build"], kToolBuild) << c.Function << " " << c["cmdline"];
  EXPECT_NE(r.CommandText.find("route"), std::string::npos) << r.CommandText;
}

// A whole run: the success message in the default colour, shown once the progress form
// has hidden itself, the exit code 0, the route commands run, and no application log.
// Planted DLLs wait beside the tool, beside the helper and in the current folder, with
// wine told to prefer a native DLL of those names (CTest's WINEDLLOVERRIDES), so that it
// searches as Windows does (the program's folder first): the run loads none of them.
TEST(SelectSystemE2E, SuccessfulRunFromAStageFolder) {
  ZRKQ_REQUIRE_CLOUD_STAND_IN();
  test::TCloudStandIn cloud;
  TStageRun stage;
  ASSERT_NO_FATAL_FAILURE(stage.Prepare(cloud));

  TPlantedDlls planted;
  const fs::path current = stage.Doubles() / L"current";
  fs::create_directories(current);
  planted.PlantIn(stage.Folder.Path());
  planted.PlantIn(stage.Folder.Path() / L"ZRCON64");
  planted.PlantIn(current);
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  SetCurrentDirectoryW(current.c_str());
  TProcess tool(stage.Folder.Exe(), {});
  SetCurrentDirectoryW(previous);
  const TDriverRun message = RunRecovery(tool, L"ＱＶ３クラウド", L"情報", "復旧処理に成功しました。");
  ASSERT_NE(message.Find("pixel"), nullptr) << message.Raw;
  EXPECT_EQ((*message.Find("pixel"))[3], ButtonFaceColour());
  // The progress form still exists (it is freed after the message), hidden.
  const HWND progress = WindowOfProcess(L"TFMZRKQMonitoringMain", tool.Pid());
  ASSERT_NE(progress, nullptr);
  EXPECT_FALSE(IsWindowVisible(progress));
  EXPECT_EQ(ProgressPosition(progress), 60);
  AnswerAndEnd(tool, L"情報");
  EXPECT_EQ(AppLog(stage.Folder.Path()), std::vector<TLogLine>{NoCloudRoute(false)})
      << "a clean run logs only what the route check found";
  for (const std::wstring& record : planted.Loaded()) ADD_FAILURE() << "loaded: " << fs::path(record).string();

  EXPECT_GE(cloud.RequestCount(), 3u);

  // On Windows 10 the (32-bit) tool does not dial itself: the 64-bit helper ZRCON64 dials
  // with the five values (the x86_64 double takes the dial), while the tool's own checks
  // and hang-ups reach the double of its own build.
  const TRunRecord r = stage.Record();
  ExpectTheDial(r, "x86_64", TRunValues{});
  ExpectTheToolsOwnCalls(r);
  EXPECT_NE(r.CommandText.find("KQCLVPN"), std::string::npos) << r.CommandText;
  // The four commands ran through the system's cmd.exe (its double, which ran the real
  // interpreter), each started with /D: no AutoRun command of the registry ran with the
  // tool's rights. Their output is in the route log folder.
  const auto interpreters = rasdouble::ParseCalls(TStageRun::Read(stage.Commands().wstring() + L".cmd"));
  EXPECT_EQ(interpreters.size(), 4u);
  for (const auto& c : interpreters) {
    EXPECT_EQ(c["build"], kToolBuild) << c["cmdline"];
    EXPECT_EQ(c["arg1"], "/D") << c["cmdline"];
    // The dialog run shows the interpreter's console (the shell's SW_SHOW).
    EXPECT_EQ(c["show"], std::to_string(SW_SHOW)) << c["cmdline"];
  }
  for (const wchar_t* name : {L"BeferRoutePrint.log", L"RouteDel.log", L"RouteAdd.log", L"AfterRoutePrint.log"}) {
    const fs::path out = stage.Folder.Path() / L"RouteLog" / name;
    EXPECT_TRUE(fs::exists(out) && fs::file_size(out) > 0) << out.string();
  }
}

// A file stands where the route log folder belongs, so the folder cannot be made: the
// route repair fails, no route command runs, the VPN is hung up all the same, and the
// user is told of the failure, the progress form still shown behind it at 60.
TEST(SelectSystemE2E, RouteLogFolderThatCannotBeMadeFailsTheRun) {
  ZRKQ_REQUIRE_CLOUD_STAND_IN();
  test::TCloudStandIn cloud;
  TStageRun stage;
  ASSERT_NO_FATAL_FAILURE(stage.Prepare(cloud));
  const fs::path routeLog = stage.Folder.Path() / L"RouteLog";
  fs::remove_all(routeLog);
  std::ofstream(routeLog, std::ios::binary) << "not a folder";

  TProcess tool(stage.Folder.Exe(), {});
  const TDriverRun message = RunRecovery(tool, L"ＺＯＲＡ３クラウド", L"エラー", "復旧処理に失敗しました。");
  ASSERT_NE(message.Find("pixel"), nullptr) << message.Raw;
  EXPECT_EQ((*message.Find("pixel"))[3], "ffff00");
  const HWND progress = WindowOfProcess(L"TFMZRKQMonitoringMain", tool.Pid());
  ASSERT_NE(progress, nullptr);
  EXPECT_TRUE(IsWindowVisible(progress));
  EXPECT_EQ(ProgressPosition(progress), 60);
  AnswerAndEnd(tool, L"エラー");

  EXPECT_EQ(AppLog(stage.Folder.Path()),
            std::vector<TLogLine>{Error(TFMZRKQMonitoringMain::kRouteLogFolderError + U16(routeLog))});
  EXPECT_EQ(TStageRun::Read(routeLog), "not a folder");
  EXPECT_EQ(TStageRun::Read(stage.Commands()), "") << "no route command ran";
  const std::vector<std::string> calls = stage.RasCalls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "RasDialW"), 1) << "the helper dialled";
  ASSERT_FALSE(calls.empty());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "RasHangUpW"), calls.end()) << "and the tool hung up";
  EXPECT_TRUE(rasdouble::Parse(TStageRun::Read(stage.State())).Connections.empty());
}

// Waits until no process of that image name runs (true), or the time is up (false).
bool WaitForNoProcess(const wchar_t* image, DWORD milliseconds) {
  for (DWORD waited = 0;; waited += 100) {
    bool running = false;
    const THandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot.Valid()) {
      PROCESSENTRY32W entry{};
      entry.dwSize = sizeof entry;
      for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more && !running;
           more = Process32NextW(snapshot.Get(), &entry))
        running = lstrcmpiW(entry.szExeFile, image) == 0;
    }
    if (!running) return true;
    if (waited >= milliseconds) return false;
    Sleep(100);
  }
}

// The tool ended during its dial (as Windows ends a window that stopped answering): the
// decrypted phonebook copy it could not delete is gone once the tool has started again.
TEST(SelectSystemE2E, CopyOfAToolEndedDuringTheDialIsGoneAtTheNextStart) {
  ZRKQ_REQUIRE_CLOUD_STAND_IN();
  test::TCloudStandIn cloud;
  TStageRun run;
  ASSERT_NO_FATAL_FAILURE(run.Prepare(cloud));
  // The helper's dial takes its time (the double blocks in RasDialW).
  std::ofstream(run.State(), std::ios::binary) << "dial_sleep_ms 8000\n";
  // A TEMP of the test's own for the tool (and the helper, which it gets from the tool),
  // with a file planted at the working folder's name: TEMP plays no part in the dial.
  const fs::path temp = run.Doubles() / L"temp";
  fs::create_directories(temp);
  std::ofstream(temp / L"{527A491C-F5C5-43DC-99B7-251EB04789EE}", std::ios::binary) << "planted";
  wchar_t oldTemp[MAX_PATH] = {};
  GetEnvironmentVariableW(L"TEMP", oldTemp, MAX_PATH);
  SetEnvironmentVariableW(L"TEMP", temp.c_str());
  // The working folder is beside the tool.
  const fs::path working = run.Folder.Path() / L"{527A491C-F5C5-43DC-99B7-251EB04789EE}";
  auto files = [&] {
    std::vector<std::wstring> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(working, ec)) names.push_back(e.path().filename().wstring());
    return names;
  };
  {
    TProcess tool(run.Folder.Exe(), {});
    ASSERT_EQ(DriveForm({L"click", L"ＱＶ３クラウド", L"command", L"実行"}, tool.Pid()).ExitCode, 0);
    // Ended once the helper is in its dial: a parent ended while it creates the helper
    // leaves the helper hanging in its start under wine.
    const fs::path dialling = run.State().wstring() + L".dialling";
    for (int i = 0; i < 600 && !fs::exists(dialling); ++i) Sleep(100);
    ASSERT_TRUE(fs::exists(dialling)) << "the helper did not get to its dial";
    ASSERT_EQ(files().size(), 1u) << "the run did not get to its dial";
    tool.Kill();
  }
  ASSERT_EQ(files().size(), 1u) << "the ended tool's copy is still there";
  // Started again: the copy goes before the dialog is shown.
  TProcess again(run.Folder.Exe(), {});
  ASSERT_EQ(DriveForm({L"dump"}, again.Pid()).ExitCode, 0);
  EXPECT_TRUE(files().empty());
  EXPECT_FALSE(fs::exists(working));
  EXPECT_TRUE(fs::is_regular_file(temp / L"{527A491C-F5C5-43DC-99B7-251EB04789EE}"));
  ASSERT_EQ(DriveForm({L"key", L"Escape"}, again.Pid()).ExitCode, 0);
  EXPECT_EQ(again.Wait(kWindowWait), 0);
  SetEnvironmentVariableW(L"TEMP", oldTemp[0] != 0 ? oldTemp : nullptr);
  // The ended tool's helper dials on until the double's sleep is over, holding the RAS
  // double mapped; the next whole run installs the doubles again, so it must be gone.
  // Generous: on a loaded machine a wine process start alone can take seconds.
  EXPECT_TRUE(WaitForNoProcess(L"ZRCON64.exe", 90000)) << "the helper of the ended tool did not end";
}

// A whole run from a copy of the stage (the install layout) with the given values:
// expects the success message and no application log; returns what the doubles recorded.
// With installed, the run is from that folder instead.
TRunRecord RunSuccessfully(const TRunValues& v, const fs::path& installed = {}) {
  test::TCloudStandIn cloud;
  std::optional<TStageRun> run;
  if (installed.empty()) {
    run.emplace();
  } else {
    run.emplace(installed);
  }
  TStageRun& stage = *run;
  stage.Prepare(cloud, v);
  {
    TToolWindowsVersion version(v.WindowsVersion);
    TProcess tool(stage.Folder.Exe(), {});
    RunRecovery(tool, L"ＱＶ３クラウド", L"情報", "復旧処理に成功しました。");
    AnswerAndEnd(tool, L"情報");
  }
  EXPECT_EQ(AppLog(stage.Folder.Path()), std::vector<TLogLine>{NoCloudRoute(false)})
      << "a clean run logs only what the route check found";
  EXPECT_GE(cloud.RequestCount(), 3u);
  return stage.Record();
}

// The tool as its MSI installs it (installer/msi_test.py installs the MSI into a fresh
// prefix and names the folder in ZRKQ_E2E_INSTALLED_FOLDER): a whole run from the
// installed folder, with the settings written there as a deployment provisions them,
// the installed helper dialling.
TEST(SelectSystemE2E, SuccessfulRunFromTheInstalledFolder) {
  wchar_t installed[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"ZRKQ_E2E_INSTALLED_FOLDER", installed, MAX_PATH) == 0)
    GTEST_SKIP() << "run by the installer's tests (ZRKQ_E2E_INSTALLED_FOLDER names the installed folder)";
  ZRKQ_REQUIRE_CLOUD_STAND_IN();
  ASSERT_TRUE(fs::exists(fs::path(installed) / L"ZRKQConfirmConnect.exe")) << fs::path(installed).string();
  const TRunRecord r = RunSuccessfully(TRunValues{}, installed);
  const rasdouble::TCall* dial = TheDial(r);
  ASSERT_NE(dial, nullptr);
  EXPECT_EQ((*dial)["build"], "x86_64") << "the installed helper's dial";
  ExpectTheFiveValues(*dial, TRunValues{});
  ExpectTheToolsOwnCalls(r);
}

// On Windows 8.1 the tool dials directly, with the RAS structures of its own build (the
// double refuses a dwSize that is not its architecture's).
TEST(SelectSystemE2E, SuccessfulRunOnWindows81DialsDirectly) {
  ZRKQ_REQUIRE_CLOUD_STAND_IN();
  TRunValues values;
  values.WindowsVersion = L"win81";
  const TRunRecord r = RunSuccessfully(values);
  ExpectTheDial(r, kToolBuild, values);
  ExpectTheToolsOwnCalls(r);
}

// The parameter string that the tool makes and the helper reads, with values holding
// spaces, double quotes, commas and Japanese text: the helper's dial gets each value
// whole.
TEST(SelectSystemE2E, HelperReadsValuesWithSpacesQuotesCommasAndJapanese) {
  ZRKQ_REQUIRE_CLOUD_STAND_IN();
  TRunValues values;
  values.VpnName = u"社内 \"VPN\", 接続";
  values.UserName = "山田 \"taro\", 太郎";
  values.Password = "p w\"d,パス \"\"";
  const TRunRecord r = RunSuccessfully(values);
  ExpectTheDial(r, "x86_64", values);
  // All in code page 932: text variant 1, which a helper of an earlier build reads.
  const rasdouble::TCall* dial = TheDial(r);
  ASSERT_NE(dial, nullptr);
  EXPECT_EQ(VariantsReading(*dial), "1");
}

// A password with "€", which code page 932 lacks: the tool packs text variant 2, and the
// helper dials it whole.
TEST(SelectSystemE2E, HelperReadsValuesOutsideTheCodePage) {
  ZRKQ_REQUIRE_CLOUD_STAND_IN();
  TRunValues values;
  values.UserName = "zoë";
  values.Password = "pa€€word";
  const TRunRecord r = RunSuccessfully(values);
  ExpectTheDial(r, "x86_64", values);
  const rasdouble::TCall* dial = TheDial(r);
  ASSERT_NE(dial, nullptr);
  EXPECT_EQ(VariantsReading(*dial), "2");
}

// ---- the unattended repair ----

// Starts the tool with the arguments, its first thread held until the driver watches the
// display for windows of the class ("*": any), none of which may show while it runs: the
// tool's own and those of any other process (the consoles of the commands it starts);
// returns the tool's exit code, read here, by its Windows parent, whole.
int RunWatched(const fs::path& exe, const std::vector<std::wstring>& args, const std::wstring& windowClass = L"*") {
  TProcess tool(exe, args, nullptr, true);
  bool resumed = false;
  const TDriverRun watch = RunDriver({L"--class", windowClass, L"--pid", std::to_wstring(tool.Pid()), L"--timeout",
                                      std::to_wstring(kWindowWait), L"--absent", L"--any-process"},
                                     [&](const std::string& line) {
                                       if (!resumed && line.rfind("watching", 0) == 0) tool.Resume(), resumed = true;
                                     });
  EXPECT_EQ(watch.ExitCode, 0) << watch.Raw;
  EXPECT_NE(watch.Find("absent"), nullptr) << watch.Raw;
  if (!resumed) tool.Resume();
  return tool.Wait(kWindowWait);
}

// One Base64 character of a stored Setting.ini value changed past its salt header: the
// value still decrypts, garbled, and fails its check.
void DamageSetting(TStageRun& run, const std::string& section, const std::string& key) {
  const fs::path path = run.Folder.Path() / L"Setting.ini";
  std::string text = TStageRun::Read(path);
  size_t at = text.find("[" + section + "]");
  ASSERT_NE(at, std::string::npos);
  at = text.find("\n" + key + "=", at);
  ASSERT_NE(at, std::string::npos) << section << "." << key;
  char& c = text.at(at + 1 + key.size() + 1 + 20);
  c = c == 'A' ? 'B' : 'A';
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::u16string ConnectText(std::u16string_view text) {
  return u"【TFMZRKQMonitoringMain.ConnectVPN】" + std::u16string(text);
}

// A whole run of each kind that the stage can be made to fail (the one-time password
// cannot be made to fail from outside; the unit tests cover it), once through the dialog
// and once unattended and quiet: both leave the same log entries, the dialog shows its
// message, and the unattended run shows no window at all and ends with its code.
TEST(UnattendedE2E, EachOutcomeHasItsExitCodeAndTheDialogRunsLogEntries) {
  ZRKQ_REQUIRE_CLOUD_STAND_IN();
  const std::u16string kFailed = ConnectText(u"FAILED");
  const std::string kRefusal = R"({"IsSuccess":false,"IsError":true,"ErrorMessage":"端末が登録されていません"})";
  const struct {
    const char* Name;
    bool IsZora;
    std::function<void(TStageRun&, test::TCloudStandIn&)> Arrange;
    int ExitCode;
    std::vector<TLogLine> Log;
  } cases[] = {
      // Under wine the route table is the Linux machine's: no route to the cloud network.
      {"repaired, the route not found",
       false,
       [](TStageRun&, test::TCloudStandIn&) {},
       kExitRouteNotVerified,
       {NoCloudRoute(false)}},
      // Every value reads empty: the run reads on to ConnectionTimeOut and stops at its
      // conversion.
      {"no Setting.ini",
       true,
       [](TStageRun& run, test::TCloudStandIn&) { fs::remove(run.Folder.Path() / L"Setting.ini"); },
       kExitSettingsUnreadable,
       {{"exception", "【TFMZRKQMonitoringMain.Execute】異常終了 E.Message='' is not a valid integer value"}}},
      {"damaged VpnName",
       false,
       [](TStageRun& run, test::TCloudStandIn&) { DamageSetting(run, "KQ", "VpnName"); },
       kExitSettingsUnreadable,
       {Error(u"【TFMZRKQMonitoringMain.ReadSetting】設定値の検証に失敗しました  Section = KQ, Key = VpnName"),
        Error(kFailed)}},
      // The values the run does not use write nothing: only the route check's finding.
      {"damaged unused values",
       false,
       [](TStageRun& run, test::TCloudStandIn&) {
         DamageSetting(run, "KQ", "CpnyCode");
         DamageSetting(run, "KQ", "CDProductKQ");
       },
       kExitRouteNotVerified,
       {NoCloudRoute(false)}},
      {"no Settings_Client.xml",
       true,
       [](TStageRun& run, test::TCloudStandIn&) { fs::remove(run.Folder.Path() / L"Settings_Client.xml"); },
       kExitClientSettingsMissing,
       {Error(ConnectText(u"XMLファイル存在チェックエラー")), Error(kFailed)}},
      {"connection state refused",
       false,
       [](TStageRun& run, test::TCloudStandIn&) {
         std::ofstream(run.State(), std::ios::binary) << "enum_result 610\n";
       },
       kExitConnectionStateUnusable,
       {Error(ConnectText(u"VPN接続状態確認エラー  ReturnCode = 610")), Error(kFailed)}},
      {"old connection that does not go",
       false,
       [](TStageRun& run, test::TCloudStandIn&) {
         std::ofstream(run.State(), std::ios::binary) << "gone_after_checks -1\nconn\t23040\tup\tKQCLVPN\tC:\\x.pbk\n";
       },
       kExitHangUpFailed,
       {Error(ConnectText(u"VPN切断エラー  ReturnCode = -2")), Error(kFailed)}},
      {"login refused",
       true,
       [&](TStageRun&, test::TCloudStandIn& cloud) {
         cloud.Script(R"({"Login": {"result": )" + test::JsonString(kRefusal) + "}}");
       },
       kExitLoginRefused,
       {Error(ConnectText(u"認証チケット発行エラー  ReturnCode = 2, Message = 端末が登録されていません")),
        Error(kFailed)}},
      {"no VPN account",
       false,
       [&](TStageRun&, test::TCloudStandIn& cloud) {
         cloud.Script(R"({"GetVpnConnectionInfo": {"result": )" + test::JsonString(kRefusal) + "}}");
       },
       kExitVpnInfoFailed,
       {Error(ConnectText(u"VPN接続情報取得エラー  ReturnCode = 2, Message = 端末が登録されていません")),
        Error(kFailed)}},
      {"dial refused",
       false,
       [](TStageRun& run, test::TCloudStandIn&) {
         std::ofstream(run.State(), std::ios::binary) << "dial_result 691\n";
       },
       kExitDialFailed,
       {Error(ConnectText(u"VPN接続エラー  ReturnCode = 691")), Error(kFailed)}},
      {"route log folder that cannot be made",
       true,
       [](TStageRun& run, test::TCloudStandIn&) {
         fs::remove_all(run.Folder.Path() / L"RouteLog");
         std::ofstream(run.Folder.Path() / L"RouteLog", std::ios::binary) << "not a folder";
       },
       kExitRouteRepairFailed,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    for (bool unattended : {false, true}) {
      SCOPED_TRACE(unattended ? "unattended" : "dialog");
      test::TCloudStandIn cloud;
      TStageRun run;
      ASSERT_NO_FATAL_FAILURE(run.Prepare(cloud));
      c.Arrange(run, cloud);
      // Empty: the route log folder's entry, which names the folder of this run.
      const std::vector<TLogLine> expected =
          !c.Log.empty() ? c.Log
                         : std::vector<TLogLine>{Error(TFMZRKQMonitoringMain::kRouteLogFolderError +
                                                       U16(run.Folder.Path() / L"RouteLog"))};
      if (unattended) {
        EXPECT_EQ(RunWatched(run.Folder.Exe(), {c.IsZora ? L"/line:zora" : L"/line:qv", L"/quiet"}), c.ExitCode);
      } else {
        TProcess tool(run.Folder.Exe(), {});
        const bool success = c.ExitCode == kExitSucceeded || c.ExitCode == kExitRouteNotVerified;
        const wchar_t* title = success ? L"情報" : L"エラー";
        RunRecovery(tool, c.IsZora ? L"ＺＯＲＡ３クラウド" : L"ＱＶ３クラウド", title,
                    success ? "復旧処理に成功しました。" : "復旧処理に失敗しました。");
        AnswerAndEnd(tool, title);
      }
      EXPECT_EQ(AppLog(run.Folder.Path()), expected);
      if (c.ExitCode == kExitRouteNotVerified) {
        ExpectTheDial(run.Record(), "x86_64", TRunValues{});
        ExpectTheToolsOwnCalls(run.Record());
      }
    }
  }
}

// The four route commands of an unattended run started the interpreter hidden.
void ExpectHiddenRouteCommands(const TStageRun& run) {
  const auto interpreters = rasdouble::ParseCalls(TStageRun::Read(run.Commands().wstring() + L".cmd"));
  EXPECT_EQ(interpreters.size(), 4u);
  for (const auto& c : interpreters) EXPECT_EQ(c["show"], std::to_string(SW_HIDE)) << c["cmdline"];
}

// Unattended but not quiet: the progress form shows (on its own, centred on the screen),
// and no message box does; quiet: nothing shows, of the tool or of any program it starts
// (the route commands start hidden in both). The exit code is the same.
TEST(UnattendedE2E, ProgressFormShowsUnlessQuiet) {
  ZRKQ_REQUIRE_CLOUD_STAND_IN();
  {
    test::TCloudStandIn cloud;
    TStageRun run;
    ASSERT_NO_FATAL_FAILURE(run.Prepare(cloud));
    // The helper's dial takes its time, so that the form is there to be read.
    std::ofstream(run.State(), std::ios::binary) << "dial_sleep_ms 3000\n";
    TProcess tool(run.Folder.Exe(), {L"-LINE:QV"});
    const TDriverRun progress = Drive(L"TFMZRKQMonitoringMain", L"復旧中", {L"dump"}, tool.Pid());
    ASSERT_EQ(progress.ExitCode, 0) << progress.Raw;
    EXPECT_NE(progress.Find("control", "接続設定を復旧中です。"), nullptr) << progress.Raw;
    const auto* owner = progress.Find("owner");
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ((*owner)[1], "0") << "no selection dialog owns it";
    EXPECT_EQ(WindowOfProcess(kFormClass, tool.Pid()), nullptr) << "no selection dialog at all";
    // From here to its end no message box shows.
    const TDriverRun boxes = RunDriver({L"--class", L"TfmMDialog", L"--pid", std::to_wstring(tool.Pid()), L"--timeout",
                                        std::to_wstring(kWindowWait), L"--absent"});
    EXPECT_EQ(boxes.ExitCode, 0) << boxes.Raw;
    EXPECT_EQ(tool.Wait(kWindowWait), kExitRouteNotVerified);
    EXPECT_EQ(AppLog(run.Folder.Path()), std::vector<TLogLine>{NoCloudRoute(false)});
    ExpectHiddenRouteCommands(run);
  }
  {
    test::TCloudStandIn cloud;
    TStageRun run;
    ASSERT_NO_FATAL_FAILURE(run.Prepare(cloud));
    std::ofstream(run.State(), std::ios::binary) << "dial_sleep_ms 3000\n";
    EXPECT_EQ(RunWatched(run.Folder.Exe(), {L"/line:qv", L"/Q"}), kExitRouteNotVerified);
    EXPECT_EQ(AppLog(run.Folder.Path()), std::vector<TLogLine>{NoCloudRoute(false)});
    ExpectHiddenRouteCommands(run);
  }
}

// "/ifneeded" with the line's entry connected: under wine the route table is this Linux
// machine's, which never sends the cloud network through the entry's interface, so the
// line does not count as working and the repair runs as without the switch: the old
// connection hung up, the line dialled again, exit 19. (The working line, which is left
// alone, is run in a network namespace: tests/netns.)
TEST(UnattendedE2E, IfNeededRepairsWhileTheRouteIsNotConfirmed) {
  ZRKQ_REQUIRE_CLOUD_STAND_IN();
  test::TCloudStandIn cloud;
  TStageRun run;
  ASSERT_NO_FATAL_FAILURE(run.Prepare(cloud));
  std::ofstream(run.State(), std::ios::binary) << "conn\t23040\tup\tKQCLVPN\tC:\\x.pbk\n";
  EXPECT_EQ(RunWatched(run.Folder.Exe(), {L"/line:qv", L"/quiet", L"/ifneeded"}), kExitRouteNotVerified);
  const std::vector<std::string> calls = run.RasCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "RasEnumConnectionsW");
  EXPECT_NE(std::find(calls.begin(), calls.end(), "RasHangUpW"), calls.end()) << "the connected entry is hung up";
  ExpectTheDial(run.Record(), "x86_64", TRunValues{});
  EXPECT_EQ(AppLog(run.Folder.Path()), std::vector<TLogLine>{NoCloudRoute(false)});
}

// "/?" and command lines that are not understood: the usage in a message box (not when
// quiet) and their code, with nothing done: no run, no file beside the tool.
TEST(UnattendedE2E, UsageAndBadCommandLines) {
  const struct {
    std::vector<std::wstring> Args;
    int ExitCode;
    const wchar_t* Title;  // nullptr: no window at all
    std::string FirstLine;
  } cases[] = {
      {{L"/?"}, kExitSucceeded, L"情報", "ZRKQConfirmConnect.exe [/line:zora | /line:qv] [/quiet] [/ifneeded]"},
      {{L"/bogus"}, kExitBadCommandLine, L"エラー", "不明なスイッチ: /bogus"},
      {{L"/line:foo"}, kExitBadCommandLine, L"エラー", "不明な製品ライン: /line:foo"},
      {{L"/line:zora", L"-line:qv"}, kExitBadCommandLine, L"エラー", "製品ラインは一つだけ指定してください: -line:qv"},
      {{L"zora"}, kExitBadCommandLine, L"エラー", "不明な引数: zora"},
      {{L"/bogus", L"/quiet"}, kExitBadCommandLine, nullptr, ""},
      {{L"/line:zora", L"/line:qv", L"/q"}, kExitBadCommandLine, nullptr, ""},
      {{L"/quiet"}, kExitBadCommandLine, nullptr, ""},
      {{L"/?", L"/quiet"}, kExitSucceeded, nullptr, ""},
  };
  TToolFolder folder;
  for (const auto& c : cases) {
    std::string name;
    for (const auto& a : c.Args) name += Utf16ToUtf8(reinterpret_cast<const char16_t*>(a.c_str())) + " ";
    SCOPED_TRACE(name);
    if (!c.Title) {
      EXPECT_EQ(RunWatched(folder.Exe(), c.Args), c.ExitCode);
    } else {
      TProcess tool(folder.Exe(), c.Args);
      const TDriverRun box =
          Drive(L"TfmMDialog", c.Title, {L"dump", L"click", L"OK", L"wait-closed", L"20000"}, tool.Pid());
      ASSERT_EQ(box.ExitCode, 0) << box.Raw;
      bool found = false;
      for (const auto& f : box.Lines)
        found = found || (f[0] == "control" && f.size() > 4 && f[4].rfind(c.FirstLine + "\\r\\n", 0) == 0);
      EXPECT_TRUE(found) << box.Raw;
      EXPECT_EQ(tool.Wait(kWindowWait), c.ExitCode);
    }
  }
  EXPECT_EQ(Listing(folder.Path()), std::vector<std::wstring>{L"ZRKQConfirmConnect.exe"});
}

// Another copy runs (this process holds the instance mutex, owned as a running copy's): an
// unattended start ends with its own code, quiet or not, without a window or a file,
// where the dialog start still ends with 0.
TEST(UnattendedE2E, AlreadyRunning) {
  THeldName held(kRunningCopyOwner);
  TToolFolder folder;
  EXPECT_EQ(RunWatched(folder.Exe(), {L"/line:zora", L"/quiet"}), kExitAlreadyRunning);
  EXPECT_EQ(RunWatched(folder.Exe(), {L"/line:qv"}), kExitAlreadyRunning);
  EXPECT_EQ(RunWatched(folder.Exe(), {}), 0);
  EXPECT_EQ(Listing(folder.Path()), std::vector<std::wstring>{L"ZRKQConfirmConnect.exe"});
}

// A mutex that another program made first (any user can): every start still ends as a
// second copy's (20 unattended, 0 from the dialog start) and takes nothing over, but
// writes one error entry that names the owner, so that support can tell the squatter
// from a running copy. A mutex owned as a running copy's, or a window of the tool, means
// a running copy: no entry, as before. Wine keeps no owner for a mutex of default
// security ("なし"); Windows would give the squatter's user, as the explicit owner here.
TEST(UnattendedE2E, SquattedMutexIsToldFromARunningCopy) {
  const std::wstring user = CurrentUserSid();
  ASSERT_FALSE(user.empty());
  const std::wstring ownedByUser = L"O:" + user + L"D:(A;;GA;;;WD)";
  const std::wstring denyAll = L"O:" + user + L"D:(D;;GA;;;WD)";
  const std::string prefix = Utf16ToUtf8(std::u16string(kSquattedMutexLabel) + kSquattedMutexText +
                                         u"  Mutex = Global\\ZRKQConnect, Owner = ");
  struct Case {
    const char* Name;
    const wchar_t* Sddl;
    bool Event;
    bool ToolWindow;
    bool Squatted;
    std::string Owner;  // how the owner in the entry begins
  } cases[] = {
      {"default security", nullptr, false, false, true, "なし"},
      {"owned by the user", ownedByUser.c_str(), false, false, true,
       Utf16ToUtf8(reinterpret_cast<const char16_t*>(user.c_str()))},
      // Windows: the elevated tool cannot open it ("不明 (ReturnCode = 5)"); wine lets
      // the same user, its owner, read the owner.
      {"denying all access", denyAll.c_str(), false, false, true, ""},
      {"an event of that name", nullptr, true, false, true, "不明 (ミューテックスではない"},
      {"owned as a running copy's", kRunningCopyOwner, false, false, false, ""},
      {"a window of the tool", nullptr, false, true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TToolFolder folder;
    THeldName held(c.Sddl, c.Event);
    HWND window = nullptr;
    if (c.ToolWindow) {
      WNDCLASSW wc{};
      wc.lpfnWndProc = DefWindowProcW;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"TFMZRKQSelectSystem";
      ASSERT_TRUE(RegisterClassW(&wc));
      window = CreateWindowExW(0, wc.lpszClassName, L"接続設定復旧ツール", WS_OVERLAPPED, 0, 0, 100, 100, nullptr,
                               nullptr, wc.hInstance, nullptr);
      ASSERT_NE(window, nullptr);
    }
    EXPECT_EQ(RunWatched(folder.Exe(), {L"/line:zora", L"/quiet"}), kExitAlreadyRunning);
    EXPECT_EQ(RunWatched(folder.Exe(), {}), 0);
    if (window) {
      DestroyWindow(window);
      UnregisterClassW(L"TFMZRKQSelectSystem", GetModuleHandleW(nullptr));
    }
    const std::vector<TLogLine> log = AppLog(folder.Path());
    if (!c.Squatted) {
      EXPECT_EQ(Listing(folder.Path()), std::vector<std::wstring>{L"ZRKQConfirmConnect.exe"});
      continue;
    }
    ASSERT_EQ(log.size(), 2u) << "one entry per start";
    for (const TLogLine& entry : log) {
      EXPECT_EQ(entry.first, "error");
      EXPECT_EQ(entry.second.rfind(prefix + c.Owner, 0), 0u) << entry.second;
    }
    std::cout << "[ what the tool saw ] " << c.Name << ": " << log[0].second.substr(prefix.size()) << "\n";
  }
}

// ---- the Event Log entry of each run ----

// An event as wine's ReportEventW tells it on stderr (wine keeps no Event Log): its
// "stub" line (the fixme channel) gives the type and the ID, then each line of each string
// comes on the eventlog channel, at the level of the type (err, warn or trace).
struct TReportedEvent {
  unsigned Type = 0;
  unsigned Id = 0;
  std::string Level;                  // of the string lines
  std::vector<std::u16string> Texts;  // the strings, whole
  bool Cut = false;                   // wine cut a long line ("...")
};

// The text of a wine debug string L"..." (its \XXXX, \r, \n, \t, \\ and \" escapes).
std::u16string WineDebugText(const std::string& quoted, bool& cut) {
  std::u16string out;
  size_t i = 0;
  for (; i < quoted.size() && quoted[i] != '"'; ++i) {
    if (quoted[i] != '\\') {
      out += static_cast<char16_t>(static_cast<unsigned char>(quoted[i]));
      continue;
    }
    const char c = quoted.at(++i);
    if (std::isxdigit(static_cast<unsigned char>(c))) {
      out += static_cast<char16_t>(std::stoul(quoted.substr(i, 4), nullptr, 16));
      i += 3;
    } else {
      out += c == 'n' ? u'\n' : c == 'r' ? u'\r' : c == 't' ? u'\t' : static_cast<char16_t>(c);
    }
  }
  cut = quoted.compare(i, 4, "\"...") == 0;
  return out;
}

std::vector<TReportedEvent> ReportedEvents(const std::string& debug) {
  std::vector<TReportedEvent> events;
  std::istringstream in(debug);
  std::string line;
  bool continues = false;  // the last line ended a string's line, not the string
  while (std::getline(in, line)) {
    size_t at = line.find(":fixme:advapi:ReportEventW (");
    if (at != std::string::npos) {
      std::vector<std::string> fields;
      std::istringstream f(line.substr(line.find('(', at) + 1));
      for (std::string field; std::getline(f, field, ',');) fields.push_back(field);
      TReportedEvent e;
      e.Type = static_cast<unsigned>(std::stoul(fields.at(1), nullptr, 16));
      e.Id = static_cast<unsigned>(std::stoul(fields.at(3), nullptr, 16));
      events.push_back(e);
      continues = false;
      continue;
    }
    at = line.find(":eventlog:ReportEventW L\"");
    if (at == std::string::npos || events.empty()) continue;
    TReportedEvent& e = events.back();
    const size_t colon = line.find(':');
    e.Level = line.substr(colon + 1, at - colon - 1);
    bool cut = false;
    const std::u16string text = WineDebugText(line.substr(at + 25), cut);
    e.Cut = e.Cut || cut;
    if (continues) {
      e.Texts.back() += text;
    } else {
      e.Texts.push_back(text);
    }
    continues = !text.empty() && text.back() == u'\n';
  }
  return events;
}

// What the programs started from here on write on wine's debug channels: wine writes them
// to the Unix standard error, which every program of the session shares with this test
// (a Windows standard-error handle does not change it), so CTest sends that to the file
// that ZRKQ_EVENT_CAPTURE names (test e2e_event_log); read from where it stood before.
class TDebugCapture {
 public:
  TDebugCapture() {
    const char* unixPath = std::getenv("ZRKQ_EVENT_CAPTURE");
    if (!unixPath || !*unixPath)
      throw std::runtime_error("ZRKQ_EVENT_CAPTURE is not set: run this test through CTest (e2e_event_log)");
    std::string path = std::string("Z:") + unixPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    FPath = fs::path(path);
    std::error_code ignored;
    FFrom = fs::exists(FPath, ignored) ? fs::file_size(FPath) : 0;
    // wine's channel for the programs started from here on (read when a program starts).
    SetEnvironmentVariableW(L"WINEDEBUG", L"+eventlog");
  }
  ~TDebugCapture() { SetEnvironmentVariableW(L"WINEDEBUG", nullptr); }
  TDebugCapture(const TDebugCapture&) = delete;
  TDebugCapture& operator=(const TDebugCapture&) = delete;
  std::string Text() const {
    const std::string all = TStageRun::Read(FPath);
    return all.size() > FFrom ? all.substr(FFrom) : std::string();
  }

 private:
  fs::path FPath;
  uintmax_t FFrom = 0;
};

// The application log's entries of a run as the event carries them: their plain texts,
// one a line.
std::u16string EntriesText(const std::vector<TLogLine>& log) {
  std::string text;
  for (const TLogLine& entry : log) text += (text.empty() ? "" : "\r\n") + entry.second;
  return text.empty() ? u"-" : Utf8ToUtf16(text);
}

// Each run writes one event under the tool's source: the ID is its exit code (also from
// the dialog, which itself ends with 0), the type follows it, and the strings are the
// product line and the texts of the run's application log entries, never a secret.
TEST(RunEventE2E, EachRunWritesOneEventWithItsOutcomeAndLogEntries) {
  ZRKQ_REQUIRE_CLOUD_STAND_IN();
  const std::string kRefusal = R"({"IsSuccess":false,"IsError":true,"ErrorMessage":"端末が登録されていません"})";
  const struct {
    const char* Name;
    bool IsZora;
    bool Refused;
    unsigned Id;
    unsigned Type;
    const char* Level;
  } cases[] = {
      // Under wine the route table is the Linux machine's: repaired, the route not found.
      {"repaired, the route not confirmed", false, false, kExitRouteNotVerified, EVENTLOG_WARNING_TYPE, "warn"},
      {"login refused", true, true, kExitLoginRefused, EVENTLOG_ERROR_TYPE, "err"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    for (bool unattended : {false, true}) {
      SCOPED_TRACE(unattended ? "unattended" : "dialog");
      test::TCloudStandIn cloud;
      TStageRun run;
      ASSERT_NO_FATAL_FAILURE(run.Prepare(cloud));
      if (c.Refused) cloud.Script(R"({"Login": {"result": )" + test::JsonString(kRefusal) + "}}");
      TDebugCapture debug;
      if (unattended) {
        EXPECT_EQ(RunWatched(run.Folder.Exe(), {c.IsZora ? L"/line:zora" : L"/line:qv", L"/quiet"}),
                  static_cast<int>(c.Id));
      } else {
        TProcess tool(run.Folder.Exe(), {});
        const bool success = c.Id == kExitRouteNotVerified;
        const wchar_t* title = success ? L"情報" : L"エラー";
        RunRecovery(tool, c.IsZora ? L"ＺＯＲＡ３クラウド" : L"ＱＶ３クラウド", title,
                    success ? "復旧処理に成功しました。" : "復旧処理に失敗しました。");
        AnswerAndEnd(tool, title);
      }
      const std::string text = debug.Text();
      const std::vector<TReportedEvent> events = ReportedEvents(text);
      ASSERT_EQ(events.size(), 1u) << text;
      const TReportedEvent& e = events[0];
      EXPECT_EQ(e.Id, c.Id);
      EXPECT_EQ(e.Type, c.Type);
      EXPECT_EQ(e.Level, c.Level);
      EXPECT_FALSE(e.Cut) << text;
      const std::vector<TLogLine> log = AppLog(run.Folder.Path());
      EXPECT_FALSE(log.empty());
      ASSERT_EQ(e.Texts.size(), 2u) << text;
      EXPECT_EQ(e.Texts[0], c.IsZora ? u"ＺＯＲＡ３クラウド" : u"ＱＶ３クラウド");
      // The entries, one a line, read as AppLog reads the log (this machine's routes left out).
      std::vector<TLogLine> carried;
      std::istringstream lines(Utf16ToUtf8(e.Texts[1]));
      for (std::string entry; std::getline(lines, entry);) {
        if (!entry.empty() && entry.back() == '\r') entry.pop_back();
        carried.push_back(WithoutThisMachinesRoutes({"error", entry}));
      }
      EXPECT_EQ(EntriesText(carried), EntriesText(log)) << text;
      EXPECT_EQ(text.find(TRunValues{}.Password), std::string::npos) << "the VPN password reached the event";
    }
  }
}

// The message table in the built tool, as the Event Viewer reads it (the MSI names the
// tool as the source's message file): every event ID in English and Japanese, naming the
// outcome (in Japanese in the usage's words), the exit code, the product line and the
// entries; an ID that no run writes has no message.
TEST(RunEventE2E, MessageTableInBothLanguages) {
  HMODULE tool = LoadLibraryExW((StageDir() / L"ZRKQConfirmConnect.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(tool, nullptr) << GetLastError();
  const auto format = [tool](unsigned id, WORD language, std::u16string& out) {
    DWORD_PTR args[] = {reinterpret_cast<DWORD_PTR>(L"ＱＶ３クラウド"),
                        reinterpret_cast<DWORD_PTR>(L"【A】one\r\n【B】two")};
    wchar_t* buffer = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                       tool, id, MAKELANGID(language, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&buffer), 0,
                       reinterpret_cast<va_list*>(args));
    out = n ? std::u16string(reinterpret_cast<const char16_t*>(buffer), n) : std::u16string();
    LocalFree(buffer);
    return n != 0;
  };
  const std::u16string usage = UsageText();
  for (unsigned id : {0u, kEventNothingNeeded, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 18u, 19u}) {
    SCOPED_TRACE(id);
    const std::u16string code = AsciiToUtf16(std::to_string(id == kEventNothingNeeded ? 0u : id));
    std::u16string en, ja;
    ASSERT_TRUE(format(id, LANG_ENGLISH, en)) << GetLastError();
    ASSERT_TRUE(format(id, LANG_JAPANESE, ja)) << GetLastError();
    EXPECT_NE(en, ja);
    for (const std::u16string* m : {&en, &ja}) {
      EXPECT_NE(m->find(u"ＱＶ３クラウド"), std::u16string::npos) << Utf16ToUtf8(*m);
      EXPECT_NE(m->find(u"【A】one\r\n【B】two"), std::u16string::npos) << Utf16ToUtf8(*m);
    }
    EXPECT_NE(en.find(u"(exit code " + code + u")"), std::u16string::npos) << Utf16ToUtf8(en);
    EXPECT_NE(ja.find(u"（終了コード " + code + u"）"), std::u16string::npos) << Utf16ToUtf8(ja);
    if (id >= 10) {
      // The usage's line for the code: "15  認証チケット発行エラー".
      const size_t at = usage.find(u"\r\n" + code + u"  ");
      ASSERT_NE(at, std::u16string::npos);
      const size_t from = at + 4 + code.size();
      const std::u16string words = usage.substr(from, usage.find(u"\r\n", from) - from);
      EXPECT_NE(ja.find(words), std::u16string::npos) << Utf16ToUtf8(ja) << " lacks " << Utf16ToUtf8(words);
    }
  }
  std::u16string nothing;
  ASSERT_TRUE(format(kEventNothingNeeded, LANG_ENGLISH, nothing));
  EXPECT_NE(nothing.find(u"nothing was done"), std::u16string::npos) << Utf16ToUtf8(nothing);
  std::u16string none;
  EXPECT_FALSE(format(2, LANG_ENGLISH, none));
  FreeLibrary(tool);
}

// A command-line argument of 30,000 characters: the usage box quotes it cut, and the box
// with its OK button stays on the screen.
TEST(UnattendedE2E, UsageBoxForAHugeArgumentFitsTheScreen) {
  TToolFolder folder;
  TProcess tool(folder.Exe(), {std::wstring(30000, L'x')});
  const TDriverRun box =
      Drive(L"TfmMDialog", L"エラー", {L"dump", L"click", L"OK", L"wait-closed", L"20000"}, tool.Pid());
  ASSERT_EQ(box.ExitCode, 0) << box.Raw.substr(0, 4000);
  const auto* w = box.Find("window");
  ASSERT_NE(w, nullptr);
  const int clientWidth = std::stoi((*w)[4]);
  const RECT window{std::stoi((*w)[6]), std::stoi((*w)[7]), std::stoi((*w)[8]), std::stoi((*w)[9])};
  EXPECT_GE(window.left, 0);
  EXPECT_GE(window.top, 0);
  EXPECT_LE(window.right, GetSystemMetrics(SM_CXSCREEN)) << "the box is " << window.right - window.left << " px wide";
  EXPECT_LE(window.bottom, GetSystemMetrics(SM_CYSCREEN));
  const auto* ok = box.Find("control", "OK");
  ASSERT_NE(ok, nullptr);
  EXPECT_LE(std::stoi((*ok)[7]), clientWidth) << "the OK button lies within the box";
  bool quoted = false;
  for (const auto& f : box.Lines)
    quoted = quoted || (f[0] == "control" && f.size() > 4 &&
                        f[4].rfind("不明な引数: " + std::string(kQuotedArgumentLimit, 'x') + "…\\r\\n", 0) == 0);
  EXPECT_TRUE(quoted) << box.Raw.substr(0, 4000);
  EXPECT_EQ(tool.Wait(kWindowWait), kExitBadCommandLine);
}

}  // namespace
