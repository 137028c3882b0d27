// TssExternalCmd with real processes: the test program that ends with a given exit code,
// the command interpreter with redirection, and (in the CTest run with the doubles) the
// route and netsh doubles in the system folder.
#include "components/ss_external_cmd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "doubles/ras_double_core.h"
#include "platform/file.h"
#include "unit/test_process.h"
#include "unit/test_util.h"
#include "unit/vpn/test_env.h"

#ifndef _WIN32
#include <unistd.h>
#endif
#ifdef _WIN32
#include <windows.h>
// windows.h first: these need its types.
#include <objidl.h>
#include <shlobj.h>

#include "platform/handle_win32.h"
#include "wine_start_win32.h"
#endif

namespace zrkq {
namespace {

constexpr TLocalTime kStart{2024, 5, 1, 10, 0, 0, 0};

std::u16string ExitCodeProgram() { return test::TestProgramPath(u"zrkq_test_exitcode"); }

// "key=value" lines of the test program's report.
std::string ReportValue(const std::string& report, const std::string& key) {
  for (std::string_view line : rasdouble::Split(report, '\n'))
    if (line.substr(0, key.size() + 1) == key + "=") return std::string(line.substr(key.size() + 1));
  return "<missing " + key + ">";
}

std::u16string Lower(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 0x20);
  return s;
}

// Every test catches the error box: a real one would wait for a user.
class ExternalCmdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FPrevious =
        TssExternalCmd::SetErrorBoxPresenter([this](const TssExternalCmd::TErrorBox& box) { Boxes.push_back(box); });
  }
  void TearDown() override { TssExternalCmd::SetErrorBoxPresenter(FPrevious); }

  std::vector<TssExternalCmd::TErrorBox> Boxes;

 private:
  TssExternalCmd::TErrorBoxPresenter FPrevious;
};

TEST_F(ExternalCmdTest, ExecuteReadsTheExitCode) {
  std::vector<uint32_t> codes{0, 7, 250};
#ifdef _WIN32
  codes.push_back(603);
  codes.push_back(9999);  // the helper's "failed before dialling"
#endif
  TssExternalCmd cmd;  // no owner, as for the dial helper
  for (uint32_t code : codes) {
    cmd.ExeName = ExitCodeProgram();
    cmd.Param = AsciiToUtf16(std::to_string(code));
    EXPECT_TRUE(cmd.Execute()) << code;
    EXPECT_EQ(cmd.ExitCode(), code);
    EXPECT_EQ(cmd.ErrCode(), 0u);
  }
  EXPECT_TRUE(Boxes.empty());
}

}  // namespace

struct TssExternalCmdTestAccess {
  static bool Wait(TssExternalCmd& cmd, uintptr_t process) { return cmd.WaitForProcess(process); }
};

namespace {

TEST_F(ExternalCmdTest, ExitCodeThatCannotBeReadIsAFailureNotZero) {
  TssExternalCmd cmd;
#ifdef _WIN32
  // A process handle that may wait but not query: GetExitCodeProcess is refused.
  std::u16string line = u"\"" + ExitCodeProgram() + u"\" 0 100";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(test::StartProcess(reinterpret_cast<const wchar_t*>(ExitCodeProgram().c_str()),
                                 reinterpret_cast<wchar_t*>(line.data()), FALSE, 0, &si, &pi));
  const THandle thread(pi.hThread), process(pi.hProcess);
  const HANDLE waitOnly = OpenProcess(SYNCHRONIZE, FALSE, pi.dwProcessId);
  ASSERT_NE(waitOnly, nullptr);
  EXPECT_FALSE(TssExternalCmdTestAccess::Wait(cmd, reinterpret_cast<uintptr_t>(waitOnly)));  // closes waitOnly
  EXPECT_EQ(cmd.ErrCode(), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
  WaitForSingleObject(process.Get(), 10000);
#else
  // A process that is not our child: there is no exit code to collect.
  EXPECT_FALSE(TssExternalCmdTestAccess::Wait(cmd, static_cast<uintptr_t>(::getppid())));
  EXPECT_NE(cmd.ErrCode(), 0u);
#endif
  EXPECT_EQ(cmd.ExitCode(), 0u);
  EXPECT_TRUE(Boxes.empty());  // the program did start: no "could not start" box
}

TEST_F(ExternalCmdTest, ExecutePassesTheCommandLineAndWorkingFolder) {
  test::TempDir dir(u"zrkq ext cmd");  // a space in every path below
  const std::u16string report = dir / u"report.txt";
  TssExternalCmd cmd;
  cmd.ExeName = u"\"" + ExitCodeProgram() + u"\"";  // quoted: the program path loses the quotes
  cmd.Param = u"3 0 \"" + report + u"\" \"two words\" \\\"quoted\\\"";
  cmd.DefDir = dir.Path();
  ASSERT_TRUE(cmd.Execute());
  EXPECT_EQ(cmd.ExitCode(), 3u);
  const std::string r = test::ReadFileBytes(report);
  EXPECT_EQ(ReportValue(r, "arg4"), "two words");
  EXPECT_EQ(ReportValue(r, "arg5"), "\"quoted\"");
  EXPECT_EQ(Lower(Utf8ToUtf16(ReportValue(r, "cwd"))), Lower(std::filesystem::path(dir.Path()).u16string()));
#ifdef _WIN32
  // One pair of quotes around the program, a space, then Param as it was.
  EXPECT_EQ(ReportValue(r, "cmdline"), Utf16ToUtf8(cmd.ExeName + u" " + cmd.Param));
#endif
  EXPECT_EQ(cmd.ExeName, u"\"" + ExitCodeProgram() + u"\"");
}

TEST_F(ExternalCmdTest, ProgramThatCannotStartIsReported) {
  test::TempDir dir;
  const std::u16string missing = dir / u"ZRCON64.exe";
  TssExternalCmd cmd;
  cmd.ExeName = missing;
  cmd.Param = u"x";
  EXPECT_FALSE(cmd.Execute());
  EXPECT_EQ(cmd.ErrCode(), kErrorFileNotFound);
  EXPECT_EQ(cmd.ExitCode(), 0u);  // what a caller that reads only ExitCode sees
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Text, missing + u"の起動に失敗しました\r処理を中止します");
  EXPECT_EQ(Boxes[0].Caption, u"エラー");
  EXPECT_EQ(cmd.ExeName, missing);

  // With OnError, the handler is told and nothing is shown.
  int calls = 0;
  cmd.OnError = [&](TssExternalCmd& sender) {
    ++calls;
    EXPECT_EQ(&sender, &cmd);
    EXPECT_EQ(sender.ErrCode(), kErrorFileNotFound);
  };
  EXPECT_FALSE(cmd.ShellExecuteEx());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Boxes.size(), 1u);
  EXPECT_NE(cmd.ErrCode(), 0u);

  // isDspErrDlg off: nothing shown either.
  cmd.OnError = nullptr;
  cmd.isDspErrDlg = false;
  EXPECT_FALSE(cmd.Execute());
  EXPECT_EQ(Boxes.size(), 1u);
}

TEST_F(ExternalCmdTest, NamesAndOptionsAreCheckedFirst) {
  TssExternalCmd cmd;
  for (auto run : {&TssExternalCmd::Execute, &TssExternalCmd::ShellExecuteEx, &TssExternalCmd::ShellExecute}) {
    Boxes.clear();
    cmd.ExeName.clear();
    cmd.ParamFile.clear();
    cmd.Options = {};
    EXPECT_FALSE((cmd.*run)());
    EXPECT_EQ(cmd.ErrCode(), 161u);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0].Text, u"起動するファイル名を指定してください");

    cmd.ExeName = ExitCodeProgram();
    cmd.Options = {TssExtCmdOption::ecMaximize, TssExtCmdOption::ecMinimize};
    EXPECT_FALSE((cmd.*run)());
    EXPECT_EQ(cmd.ErrCode(), 87u);
    EXPECT_EQ(Boxes.size(), 2u);
    cmd.Options = {TssExtCmdOption::ecHide, TssExtCmdOption::ecMinimize};
    EXPECT_FALSE((cmd.*run)());
    EXPECT_EQ(cmd.ErrCode(), 87u);
    EXPECT_EQ(Boxes.size(), 3u);
  }
}

TEST_F(ExternalCmdTest, TooLongCommandLineIsRefused) {
  TssExternalCmd cmd;
  cmd.ExeName = ExitCodeProgram();
  cmd.Param = u"0 " + std::u16string(790, u'x');
  EXPECT_FALSE(cmd.Execute());
  EXPECT_EQ(cmd.ErrCode(), 206u);
  EXPECT_EQ(Boxes.size(), 1u);
}

TEST_F(ExternalCmdTest, WaitProcessesMessagesInSlices) {
  TManualClock clock{kStart};
  TssExternalCmd cmd;
  cmd.SetClock(clock);
  cmd.ExeName = ExitCodeProgram();
  cmd.Param = u"4 450";
  ASSERT_TRUE(cmd.Execute());
  EXPECT_EQ(cmd.ExitCode(), 4u);
  EXPECT_GE(clock.MessagePumps, 3);  // 100 ms slices over a 450 ms run
  EXPECT_EQ(clock.SleptMs, 0u);      // the slices are waits on the process, not sleeps

  // Without Wait the run returns at once and reads no exit code.
  clock.MessagePumps = 0;
  cmd.Wait = false;
  cmd.Param = u"5 300";
  ASSERT_TRUE(cmd.Execute());
  EXPECT_EQ(cmd.ExitCode(), 0u);
  EXPECT_EQ(clock.MessagePumps, 0);
}

TEST_F(ExternalCmdTest, ShellVariantsLeaveTheNamesAsTheCallerSetThem) {
  TssExternalCmd cmd;
  cmd.ParamFile = ExitCodeProgram();  // ExeName empty: ParamFile stands in for it
  cmd.Param = u"6";
  ASSERT_TRUE(cmd.ShellExecuteEx());
  EXPECT_EQ(cmd.ExitCode(), 6u);
  EXPECT_EQ(cmd.ExeName, u"");
  EXPECT_EQ(cmd.ParamFile, ExitCodeProgram());
  EXPECT_EQ(cmd.Param, u"6");

  // ShellExecute starts without waiting and without an exit code.
  cmd.ExeName = ExitCodeProgram();
  cmd.ParamFile.clear();
  cmd.Param = u"8";
  ASSERT_TRUE(cmd.ShellExecute());
  EXPECT_EQ(cmd.ExitCode(), 0u);
  EXPECT_EQ(cmd.ErrCode(), 0u);
  EXPECT_TRUE(Boxes.empty());
}

TEST_F(ExternalCmdTest, ProgramWithoutFolderIsFoundAlongPath) {
  test::TempDir elsewhere;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::path(elsewhere.Path()));  // not beside the program
  const std::u16string folder = ExtractFileDir(ExitCodeProgram());
#ifdef _WIN32
  const std::u16string path = elsewhere.Path() + u"\\nothing;" + folder + u"\\";  // one trailing backslash dropped
#else
  const std::u16string path = elsewhere.Path() + u"/nothing:" + folder + u"/";
#endif
  {
    test::TEnvScope env(u"PATH", path);
    TssExternalCmd cmd;
    cmd.ExeName = ExtractFileName(ExitCodeProgram());
    cmd.Param = u"9";
    EXPECT_TRUE(cmd.Execute());
    EXPECT_EQ(cmd.ExitCode(), 9u);
    EXPECT_EQ(cmd.ExeName, ExtractFileName(ExitCodeProgram()));
  }
  std::filesystem::current_path(previous);
  EXPECT_TRUE(Boxes.empty());
}

TEST(ExternalCmdRules, ProgramFiles) {
  const std::pair<std::u16string, bool> cases[] = {
      {u"C:\\Program\\ZRCON64\\ZRCON64.exe", true},
      {u"Cmd.EXE", true},
      {u"tool.com", true},
      {u"run.Bat", true},
      {u"old.pif", true},
      {u"C:\\tools.exe.d\\readme.txt", true},  // a folder name holding ".exe" counts
      {u"report.pdf", false},
      {u"execute", false},
      {u"", false}};
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(TssExternalCmd::IsProgramFile(name), expected) << Utf16ToUtf8(name);
}

TEST(ExternalCmdRules, CommandLineAndQuotes) {
  EXPECT_EQ(TssExternalCmd::BuildCommandLine(u"C:\\a b\\x.exe", u""), u"\"C:\\a b\\x.exe\" ");
  EXPECT_EQ(TssExternalCmd::BuildCommandLine(u"\"C:\\a b\\x.exe\"", u"/U /C dir"), u"\"C:\\a b\\x.exe\" /U /C dir");
  EXPECT_EQ(TssExternalCmd::StripQuotes(u"\"C:\\x.exe\""), u"C:\\x.exe");
  EXPECT_EQ(TssExternalCmd::StripQuotes(u"\"\"x\"\""), u"\"x\"");  // one pair only
  EXPECT_EQ(TssExternalCmd::StripQuotes(u"\"x"), u"\"x");
}

TEST(ExternalCmdRules, PathSearch) {
  const std::vector<std::u16string> existing{u"C:\\b\\cmd.exe", u"C:\\c\\cmd.exe", u"C:\\d\\\\cmd.exe"};
  auto exists = [&](const std::u16string& p) {
    return std::find(existing.begin(), existing.end(), p) != existing.end();
  };
  auto search = [&](std::u16string_view path) {
    return TssExternalCmd::SearchPathList(u"cmd.exe", path, u';', u'\\', exists);
  };
  EXPECT_EQ(search(u"C:\\a;C:\\b;C:\\c"), u"C:\\b\\cmd.exe");
  EXPECT_EQ(search(u"C:\\a;C:\\c\\;C:\\b"), u"C:\\c\\cmd.exe");  // trailing backslash dropped
  EXPECT_EQ(search(u"C:\\a;C:\\d\\"), u"C:\\d\\\\cmd.exe");      // the last entry as it is
  EXPECT_EQ(search(u";;C:\\a"), u"");                            // empty entries are no folder
  EXPECT_EQ(search(u""), u"");
}

TEST(ExternalCmdRules, SplitCommandLine) {
  using V = std::vector<std::u16string>;
  EXPECT_EQ(TssExternalCmd::SplitCommandLine(u"  a  b\tc "), (V{u"a", u"b", u"c"}));
  EXPECT_EQ(TssExternalCmd::SplitCommandLine(u"\"a b\" c\"d e\"f"), (V{u"a b", u"cd ef"}));
  EXPECT_EQ(TssExternalCmd::SplitCommandLine(u"a\\\\b \\\"x\\\" \"c\\\\\" \"\""),
            (V{u"a\\\\b", u"\"x\"", u"c\\", u""}));
  EXPECT_EQ(TssExternalCmd::SplitCommandLine(u"\"say \"\"hi\"\"\""), (V{u"say \"hi\""}));
  EXPECT_EQ(TssExternalCmd::SplitCommandLine(u""), V{});
}

#ifdef _WIN32

bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

std::u16string Utf16LeFile(const std::u16string& path) {
  const std::string bytes = test::ReadFileBytes(path);
  std::u16string text(bytes.size() / 2, u'\0');
  std::memcpy(text.data(), bytes.data(), text.size() * 2);
  return text;
}

TEST_F(ExternalCmdTest, CommandInterpreterByItsSystemPathWithRedirection) {
  EXPECT_EQ(Lower(TssExternalCmd::CommandInterpreterPath()), Lower(TssExternalCmd::SystemFolder() + u"\\cmd.exe"));
  test::TempDir dir(u"zrkq Route Log");
  const std::u16string out = dir / u"echo.log";
  TssExternalCmd cmd;
  cmd.ExeName = TssExternalCmd::CommandInterpreterPath();
  cmd.DefDir = TssExternalCmd::SystemFolder();
  cmd.Param = u"/U /C echo zrkq redirected>\"" + out + u"\"";
  ASSERT_TRUE(cmd.ShellExecuteEx());
  EXPECT_EQ(cmd.ErrCode(), 0u);
  // /U: the interpreter's own output is UTF-16.
  EXPECT_NE(Utf16LeFile(out).find(u"zrkq redirected"), std::u16string::npos);

  cmd.Param = u"/C exit 7";
  ASSERT_TRUE(cmd.ShellExecuteEx());
  EXPECT_EQ(cmd.ExitCode(), 7u);
  ASSERT_TRUE(cmd.Execute());  // the same through process creation
  EXPECT_EQ(cmd.ExitCode(), 7u);
  EXPECT_TRUE(Boxes.empty());
}

TEST_F(ExternalCmdTest, StartUpInformationTaskbarIdentityAndPriority) {
  test::TempDir dir;
  const std::u16string report = dir / u"report.txt";
  TssExternalCmd cmd;
  cmd.ExeName = ExitCodeProgram();
  cmd.Param = u"0 0 \"" + report + u"\"";
  ASSERT_TRUE(cmd.Execute());
  std::string r = test::ReadFileBytes(report);
  // From Windows 7 on (wine tells this manifest-less program 6.2): STARTF_TITLEISAPPID and
  // STARTF_PREVENTPINNING with the program path as the title.
  EXPECT_EQ(std::stoul(ReportValue(r, "startflags")) & 0x3000u, 0x3000u);
  EXPECT_EQ(ReportValue(r, "title"), Utf16ToUtf8(ExitCodeProgram()));
  EXPECT_EQ(ReportValue(r, "priority"), std::to_string(NORMAL_PRIORITY_CLASS));

  cmd.Options = {TssExtCmdOption::ecMinimize};
  cmd.SetPriority(TssPriority::prIdle);
  ASSERT_TRUE(cmd.Execute());
  r = test::ReadFileBytes(report);
  EXPECT_EQ(std::stoul(ReportValue(r, "startflags")), STARTF_USESHOWWINDOW | 0x3000u);
  EXPECT_EQ(ReportValue(r, "show"), std::to_string(SW_SHOWMINIMIZED));
  // wine 8 starts every process with the normal class whatever CreateProcess is given.
  if (!UnderWine()) {
    EXPECT_EQ(ReportValue(r, "priority"), std::to_string(IDLE_PRIORITY_CLASS));
  }

  cmd.Options = {TssExtCmdOption::ecMaximize};
  cmd.SetPriority(TssPriority::prHigh);
  ASSERT_TRUE(cmd.Execute());
  r = test::ReadFileBytes(report);
  EXPECT_EQ(ReportValue(r, "show"), std::to_string(SW_SHOWMAXIMIZED));
  if (!UnderWine()) {
    EXPECT_EQ(ReportValue(r, "priority"), std::to_string(HIGH_PRIORITY_CLASS));
  }

  cmd.Options = {TssExtCmdOption::ecHide};
  ASSERT_TRUE(cmd.Execute());
  r = test::ReadFileBytes(report);
  EXPECT_EQ(std::stoul(ReportValue(r, "startflags")) & STARTF_USESHOWWINDOW, 1u * STARTF_USESHOWWINDOW);
  EXPECT_EQ(ReportValue(r, "show"), std::to_string(SW_HIDE));
}

TEST_F(ExternalCmdTest, DocumentWithoutProgramIsReportedByItsName) {
  test::TempDir dir;
  const std::u16string document = dir / u"data.zrkqnoassoc";
  test::WriteFileBytes(document, "x");
  TssExternalCmd cmd;
  cmd.ParamFile = document;
  EXPECT_FALSE(cmd.Execute());
  EXPECT_EQ(cmd.ErrCode(), 87u);
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Text, document + u"を表示できません\r処理を中止します");
}

TEST_F(ExternalCmdTest, ShortcutIsFollowedAndTheNamesPutBack) {
  test::TempDir dir;
  const std::u16string lnk = dir / u"helper.lnk";
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) || true);
  TComPtr<IShellLinkW> link;
  ASSERT_TRUE(
      SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.PutVoid())));
  link->SetPath(reinterpret_cast<const wchar_t*>(ExitCodeProgram().c_str()));
  link->SetArguments(L"12");
  link->SetWorkingDirectory(reinterpret_cast<const wchar_t*>(dir.Path().c_str()));
  TComPtr<IPersistFile> file;
  ASSERT_TRUE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, file.PutVoid())));
  ASSERT_TRUE(SUCCEEDED(file->Save(reinterpret_cast<const wchar_t*>(lnk.c_str()), TRUE)));
  file.Reset();
  link.Reset();

  TssExternalCmd cmd;
  cmd.ExeName = lnk;
  cmd.Param = u"1";
  ASSERT_TRUE(cmd.Execute());
  EXPECT_EQ(cmd.ExitCode(), 12u);  // the shortcut's arguments replaced Param for the run
  EXPECT_EQ(cmd.ExeName, lnk);
  EXPECT_EQ(cmd.Param, u"1");
  EXPECT_EQ(cmd.DefDir, u"");
}

// Windows need a display; the CTest run external_cmd_windows has one (ZRKQ_DISPLAY=1) and
// sets ZRKQ_TEST_WINDOWS, elsewhere these skip when no window can be made.
HWND MakeWindow(DWORD style, HWND parent) {
  HWND w = CreateWindowExW(0, L"STATIC", L"zrkq owner", style, 0, 0, 200, 100, parent, nullptr, nullptr, nullptr);
  return w;
}

// In that run a missing window is a failure, as long as wine-run.sh gave it a display.
bool WindowsRequired() { return std::getenv("ZRKQ_TEST_WINDOWS") != nullptr && std::getenv("DISPLAY") != nullptr; }

struct TOwnerProbe {
  HWND Owner = nullptr;
  int Messages = 0;
  bool EnabledDuringWait = true;
};
TOwnerProbe* gProbe = nullptr;
WNDPROC gStaticProc = nullptr;

LRESULT CALLBACK ProbeProc(HWND wnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_USER + 7 && gProbe != nullptr) {
    ++gProbe->Messages;
    gProbe->EnabledDuringWait = IsWindowEnabled(gProbe->Owner) != FALSE;
    return 0;
  }
  return CallWindowProcW(gStaticProc, wnd, msg, w, l);
}

TEST_F(ExternalCmdTest, ExternalCmdWindowOwnerIsDisabledWhileMessagesAreProcessed) {
  HWND owner = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr);
  if (owner == nullptr) {
    if (WindowsRequired()) FAIL() << "no window could be made although the run has a display";
    GTEST_SKIP() << "no display (the CTest run external_cmd_windows has one)";
  }
  TOwnerProbe probe;
  probe.Owner = owner;
  gProbe = &probe;
  gStaticProc =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(owner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ProbeProc)));
  PostMessageW(owner, WM_USER + 7, 0, 0);  // dispatched only if the wait processes messages

  TssExternalCmd cmd(reinterpret_cast<TWindowHandle>(owner));
  cmd.ExeName = ExitCodeProgram();
  cmd.Param = u"2 400";
  ASSERT_TRUE(cmd.Execute());
  EXPECT_EQ(cmd.ExitCode(), 2u);
  EXPECT_EQ(probe.Messages, 1);
  EXPECT_FALSE(probe.EnabledDuringWait);
  EXPECT_TRUE(IsWindowEnabled(owner));  // enabled again afterwards

  // An owner that was disabled before stays disabled.
  EnableWindow(owner, FALSE);
  ASSERT_TRUE(cmd.Execute());
  EXPECT_FALSE(IsWindowEnabled(owner));

  // The error box sits over the owner's form.
  HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, owner);
  ASSERT_NE(child, nullptr);
  TssExternalCmd onControl(reinterpret_cast<TWindowHandle>(child));
  onControl.ExeName = u"C:\\zrkq\\missing.exe";
  EXPECT_FALSE(onControl.Execute());
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].Parent, reinterpret_cast<TWindowHandle>(owner));

  gProbe = nullptr;
  DestroyWindow(owner);
}

struct THandlerRaised {};

LRESULT CALLBACK RaisingProc(HWND wnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_USER + 8) throw THandlerRaised{};
  return CallWindowProcW(gStaticProc, wnd, msg, w, l);
}

// A handler that raises while the run waits for its program: the exception leaves the
// run, and neither the owner (disabled for the wait) nor the process handle is left behind.
TEST_F(ExternalCmdTest, ExternalCmdWindowOwnerAndHandleSurviveARaisingHandler) {
  HWND owner = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr);
  if (owner == nullptr) {
    if (WindowsRequired()) FAIL() << "no window could be made although the run has a display";
    GTEST_SKIP() << "no display (the CTest run external_cmd_windows has one)";
  }
  gStaticProc =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(owner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RaisingProc)));

  std::u16string line = u"\"" + ExitCodeProgram() + u"\" 0 30000";  // ended by the test
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(test::StartProcess(reinterpret_cast<const wchar_t*>(ExitCodeProgram().c_str()),
                                 reinterpret_cast<wchar_t*>(line.data()), FALSE, 0, &si, &pi));
  const THandle thread(pi.hThread);
  const THandle program(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pi.dwProcessId));  // the test's own
  ASSERT_TRUE(program.Valid());

  PostMessageW(owner, WM_USER + 8, 0, 0);
  TssExternalCmd cmd(reinterpret_cast<TWindowHandle>(owner));
  EXPECT_THROW(TssExternalCmdTestAccess::Wait(cmd, reinterpret_cast<uintptr_t>(pi.hProcess)), THandlerRaised);
  EXPECT_TRUE(IsWindowEnabled(owner));
  DWORD flags = 0;
  EXPECT_FALSE(GetHandleInformation(pi.hProcess, &flags)) << "the process handle was left open";

  TerminateProcess(program.Get(), 1);
  WaitForSingleObject(program.Get(), 10000);
  DestroyWindow(owner);
}

// The route repair's commands against the route.exe / netsh.exe doubles in the system
// folder (CTest run doubles_ras_native, which installs them).
class ExternalCmdDoublesTest : public ExternalCmdTest {
 protected:
  void SetUp() override {
    ExternalCmdTest::SetUp();
    if (test::RasMode() != "native") GTEST_SKIP() << "needs the route/netsh doubles (CTest run doubles_ras_native)";
    FDir = std::make_unique<test::TempDir>(u"zrkq Route Log");
    Log = *FDir / u"commands.log";
    FEnv = std::make_unique<test::TEnvScope>(u"ZRKQ_COMMAND_LOG", Log);
  }

  // As the route repair runs each command.
  void Run(const std::u16string& command, const std::u16string& outputName) {
    TssExternalCmd cmd;
    cmd.ExeName = TssExternalCmd::CommandInterpreterPath();
    cmd.DefDir = TssExternalCmd::SystemFolder();
    cmd.Param = u"/D /U /C " + command + u">\"" + Output(outputName) + u"\"";
    cmd.Wait = true;
    ASSERT_TRUE(cmd.ShellExecuteEx());
  }
  std::u16string Output(const std::u16string& name) { return *FDir / name; }
  std::vector<rasdouble::TCall> Calls() { return rasdouble::ParseCalls(test::ReadFileBytes(Log)); }

  std::u16string Log;

 private:
  std::unique_ptr<test::TempDir> FDir;
  std::unique_ptr<test::TEnvScope> FEnv;
};

TEST_F(ExternalCmdDoublesTest, RouteRepairCommandsReachTheSystemTools) {
  Run(u"route print", u"BeferRoutePrint.log");
  Run(u"route delete 10.20.30.40", u"RouteDel.log");
  Run(u"netsh interface ipv4 add route 10.20.30.40/29 \"ZRCLVPN\" 0.0.0.0 store=persistent", u"RouteAdd.log");
  Run(u"route print", u"AfterRoutePrint.log");

  EXPECT_NE(test::ReadFileBytes(Output(u"BeferRoutePrint.log")).find("IPv4 Route Table"), std::string::npos);
  EXPECT_NE(test::ReadFileBytes(Output(u"RouteDel.log")).find("Element not found"), std::string::npos);
  EXPECT_NE(test::ReadFileBytes(Output(u"RouteAdd.log")).find("Ok."), std::string::npos);
  const std::string after = test::ReadFileBytes(Output(u"AfterRoutePrint.log"));
  EXPECT_NE(after.find("10.20.30.40  255.255.255.248"), std::string::npos) << after;

  const auto calls = Calls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].Function, "route");
  EXPECT_EQ(calls[0]["arg1"], "print");
  EXPECT_EQ(calls[1]["arg1"], "delete");
  EXPECT_EQ(calls[1]["arg2"], "10.20.30.40");
  EXPECT_EQ(calls[2].Function, "netsh");
  EXPECT_EQ(calls[2]["arg5"], "10.20.30.40/29");
  EXPECT_EQ(calls[2]["arg6"], "ZRCLVPN");
  EXPECT_EQ(calls[2]["arg7"], "0.0.0.0");
  EXPECT_EQ(calls[2]["arg8"], "store=persistent");
  for (const auto& c : calls)  // the interpreter ran in the system folder
    EXPECT_EQ(Lower(Utf8ToUtf16(c["cwd"])), Lower(TssExternalCmd::SystemFolder())) << c["cmdline"];
  EXPECT_TRUE(Boxes.empty());
}

#endif

}  // namespace
}  // namespace zrkq
