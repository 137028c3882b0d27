// End to end: the real ZRKQConfirmConnect.exe on a (virtual) display. Each test copies
// the program into a folder of its own (the program works beside itself), starts it,
// reads and presses its windows with zrkq_test_windriver, and checks the exit code and
// what the run left in the folder. All programs run in the one wine session of this
// test binary (CTest gives it ZRKQ_DISPLAY=1, so wine-run.sh starts a private Xvfb).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "quote_argument.h"
#include "app/win32/instance_guard.h"
#include "doubles/ras_double_core.h"
#include "platform/file.h"
#include "platform/text.h"
#include "tools/admin.h"
#include "unit/webservice/cloud_stand_in.h"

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

// A started program; ended (99) when the test leaves it running.
class TProcess {
 public:
  TProcess(const fs::path& exe, const std::vector<std::wstring>& args, HANDLE out = nullptr) {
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
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, out != nullptr, 0, nullptr, nullptr, &si, &FInfo))
      throw std::runtime_error("cannot start " + exe.string() + ": error " + std::to_string(GetLastError()));
  }
  ~TProcess() {
    Kill();
    CloseHandle(FInfo.hThread);
    CloseHandle(FInfo.hProcess);
  }
  TProcess(const TProcess&) = delete;
  TProcess& operator=(const TProcess&) = delete;

  bool Running() const { return WaitForSingleObject(FInfo.hProcess, 0) == WAIT_TIMEOUT; }
  void Kill() {
    if (Running()) {
      TerminateProcess(FInfo.hProcess, 99);
      WaitForSingleObject(FInfo.hProcess, 10000);
    }
  }
  // The exit code, or -1 when the program did not end in time.
  int Wait(DWORD ms) const {
    if (WaitForSingleObject(FInfo.hProcess, ms) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(FInfo.hProcess, &code);
    return static_cast<int>(code);
  }
  DWORD Pid() const { return FInfo.dwProcessId; }

 private:
  PROCESS_INFORMATION FInfo{};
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
  HWND Control(const std::string& text) const {
    const auto* c = Find("control", text);
    return c ? reinterpret_cast<HWND>(static_cast<uintptr_t>(std::stoull((*c)[1], nullptr, 16))) : nullptr;
  }
};

TDriverRun Drive(const std::wstring& windowClass, const std::wstring& caption, const std::vector<std::wstring>& actions,
                 DWORD pid = 0) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, &sa, 0)) throw std::runtime_error("CreatePipe");
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  std::vector<std::wstring> args{L"--class", windowClass, L"--caption", caption, L"--timeout",
                                 std::to_wstring(kWindowWait)};
  if (pid) args.insert(args.end(), {L"--pid", std::to_wstring(pid)});
  args.insert(args.end(), actions.begin(), actions.end());
  TDriverRun run;
  {
    TProcess driver(DriverPath(), args, write);
    CloseHandle(write);
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got > 0) run.Raw.append(buffer, got);
    CloseHandle(read);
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

TDriverRun DriveForm(const std::vector<std::wstring>& actions, DWORD pid = 0) {
  return Drive(kFormClass, kFormCaption, actions, pid);
}

bool IsChecked(HWND button) {
  DWORD_PTR state = 0;
  SendMessageTimeoutW(button, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 5000, &state);
  return state == BST_CHECKED;
}

// The names in a folder, recursively, relative to it.
std::vector<std::wstring> Listing(const fs::path& folder) {
  std::vector<std::wstring> names;
  for (const auto& e : fs::recursive_directory_iterator(folder)) names.push_back(fs::relative(e.path(), folder).wstring());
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
  ~TToolFolder() {
    std::error_code ignored;
    fs::remove_all(FPath, ignored);
  }
  const fs::path& Path() const { return FPath; }
  fs::path Exe() const { return FPath / L"ZRKQConfirmConnect.exe"; }

 private:
  fs::path FPath;
  static inline int FCount = 0;
};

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
      {"システムの選択", 30, 22, 245, 126},
      {"ＺＯＲＡ３クラウド", 74, 57, 208, 74},
      {"ＱＶ３クラウド", 74, 90, 208, 107},
      {"実行", 60, 186, 135, 211},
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

  // 実行 without a choice: the information message, and the dialog stays.
  ASSERT_EQ(DriveForm({L"command", L"実行"}, tool.Pid()).ExitCode, 0);
  TDriverRun message = Drive(L"TfmMDialog", L"情報", {L"dump", L"click", L"OK", L"wait-closed", L"20000"}, tool.Pid());
  ASSERT_EQ(message.ExitCode, 0) << message.Raw;
  EXPECT_NE(message.Find("control", "システムを選択してください。"), nullptr) << message.Raw;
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

// A minimised top-level window captioned exactly "ZRKQConnect" is restored by a second
// copy (this process holds the mutex, as a running copy would).
TEST(SelectSystemE2E, SecondCopyRestoresTheWindowCaptionedZRKQConnect) {
  TInstanceHandle held = CreateInstanceMutex(kInstanceMutexName);
  ASSERT_TRUE(held);
  HWND window = nullptr;
  DWORD ownerThread = 0;
  HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread owner([&] {
    window = CreateWindowExW(0, L"STATIC", L"ZRKQConnect", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    ShowWindow(window, SW_SHOWMINIMIZED);
    ownerThread = GetCurrentThreadId();
    SetEvent(made);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    DestroyWindow(window);
  });
  WaitForSingleObject(made, INFINITE);
  CloseHandle(made);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(IsIconic(window));

  TToolFolder folder;
  TProcess second(folder.Exe(), {});
  EXPECT_EQ(second.Wait(kWindowWait), 0);
  EXPECT_FALSE(IsIconic(window));
  EXPECT_TRUE(IsWindowVisible(window));

  PostThreadMessageW(ownerThread, WM_QUIT, 0, 0);
  owner.join();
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
  HANDLE byGlobalName = OpenMutexW(SYNCHRONIZE, FALSE, reinterpret_cast<const wchar_t*>((u"Global\\" + name).c_str()));
  EXPECT_NE(byGlobalName, nullptr);
  if (byGlobalName) CloseHandle(byGlobalName);
}

// ---- whole runs ----

struct TAdminCapture : admin::TAdminIO {
  void WriteOut(std::string_view b) override { Out += b; }
  void WriteErr(std::string_view b) override { Err += b; }
  std::string ReadAllInput() override { return {}; }
  std::string Out, Err;
};

std::u16string U16(const fs::path& p) { return std::u16string(reinterpret_cast<const char16_t*>(p.c_str())); }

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
  for (const char* label : {"0.0", "50.0", "100.0", "（％）"}) EXPECT_NE(progress.Find("control", label), nullptr) << label;
  const auto* owner = progress.Find("owner");
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ((*owner)[2], "TFMZRKQSelectSystem");
  bool bar = false;
  for (const auto& f : progress.Lines) {
    if (f[0] != "control" || f[3] != "msctls_progress32") continue;
    bar = true;
    EXPECT_EQ(std::vector<std::string>(f.begin() + 5, f.begin() + 9), (std::vector<std::string>{"39", "77", "343", "98"}));
  }
  EXPECT_TRUE(bar) << progress.Raw;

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
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
      throw std::runtime_error("cannot write the Windows version of the tool");
    RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                   static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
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

// A whole run from a copy of the stage (the install layout): the settings and the client
// settings written by zrkqadmin, the cloud stand-in, the RAS double and the route/netsh
// doubles. Expects the success message and the exit code 0, and no application log.
TRunRecord RunSuccessfully(const TRunValues& v) {
  TRunRecord record;
  test::TCloudStandIn cloud;
  cloud.Script(R"({"GetVpnConnectionInfo": {"result": )" +
               test::JsonString(R"({"IsSuccess":true,"UserName":)" + test::JsonString(v.UserName) +
                                R"(,"Password":)" + test::JsonString(v.Password) + R"(,"VpnServerFqdn":)" +
                                test::JsonString(v.Server) + "}") +
               "}}");

  // The doubles into this session's system folders (the display prefix has its own).
  {
    TProcess install(BuildDir() / L"tests" / L"doubles" / L"zrkq_install_doubles.exe", {});
    EXPECT_EQ(install.Wait(kWindowWait), 0);
  }
  TToolFolder folder(true);
  EXPECT_TRUE(fs::exists(folder.Path() / L"ZRCON64" / L"ZRCON64.exe")) << "the stage lacks the helper";
  TAdminCapture io;
  EXPECT_EQ(admin::RunAdmin({u"settings-ini", u"--out", U16(folder.Path() / L"Setting.ini"), u"Info.AoCode=AO0001",
                             u"Info.ConnectionTimeOut=30", u"ZORA.CpnyCode=C01", u"ZORA.VpnName=ZRCLVPN",
                             u"ZORA.CDProductSys=ZR3", u"ZORA.IsCnsAccounting=1", u"ZORA.CDProductCN=CN",
                             u"ZORA.CDProductAC=AC", u"KQ.CpnyCode=C02", u"KQ.VpnName=" + v.VpnName,
                             u"KQ.CDProductSys=KQ3", u"KQ.CDProductKQ=KQ"},
                            io),
            0)
      << io.Err;
  std::u16string base = cloud.Endpoint();
  base = base.substr(0, base.rfind(u'/') + 1);
  EXPECT_EQ(admin::RunAdmin({u"client-settings", u"--url", base, u"--out", U16(folder.Path() / L"Settings_Client.xml")},
                            io),
            0)
      << io.Err;
  // The doubles' state and records, beside the folder (not in it).
  const fs::path doubles = folder.Path().wstring() + L"-doubles";
  std::error_code ignored;
  fs::remove_all(doubles, ignored);
  fs::create_directories(doubles);
  const fs::path state = doubles / L"ras.state";
  const fs::path commands = doubles / L"commands.log";
  SetEnvironmentVariableW(L"ZRKQ_RAS_STATE", state.c_str());
  SetEnvironmentVariableW(L"ZRKQ_COMMAND_LOG", commands.c_str());
  {
    TToolWindowsVersion version(v.WindowsVersion);
    TProcess tool(folder.Exe(), {});
    RunRecovery(tool, L"ＱＶ３クラウド", L"情報", "復旧処理に成功しました。");
    AnswerAndEnd(tool, L"情報");
  }
  EXPECT_FALSE(fs::exists(folder.Path() / L"ErrorLog")) << "a clean run writes no application log";
  EXPECT_GE(cloud.RequestCount(), 3u);

  auto read = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  record.Ras = rasdouble::ParseCalls(read(fs::path(state.wstring() + L".calls")));
  record.CommandText = read(commands);
  record.Commands = rasdouble::ParseCalls(record.CommandText);
  SetEnvironmentVariableW(L"ZRKQ_RAS_STATE", nullptr);
  SetEnvironmentVariableW(L"ZRKQ_COMMAND_LOG", nullptr);
  fs::remove_all(doubles, ignored);
  return record;
}

// The one dial of a run, with the five values it carried (the password as set/length).
const rasdouble::TCall* TheDial(const TRunRecord& r) {
  const rasdouble::TCall* dial = nullptr;
  int dials = 0;
  for (const auto& c : r.Ras)
    if (c.Function == "RasDialW") dial = &c, ++dials;
  EXPECT_EQ(dials, 1);
  return dial;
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

// On Windows 10 the (32-bit) tool does not dial itself: the 64-bit helper ZRCON64 dials
// with the five values (the x86_64 double takes the dial), while the tool's own checks
// and hang-ups reach the double of its own build.
TEST(SelectSystemE2E, SuccessfulRunFromTheInstallLayout) {
  ZRKQ_REQUIRE_CLOUD_STAND_IN();
  const TRunValues values;
  const TRunRecord r = RunSuccessfully(values);
  const rasdouble::TCall* dial = TheDial(r);
  ASSERT_NE(dial, nullptr);
  EXPECT_EQ((*dial)["build"], "x86_64") << "the helper's dial";
  ExpectTheFiveValues(*dial, values);
  ExpectTheToolsOwnCalls(r);
  EXPECT_NE(r.CommandText.find("KQCLVPN"), std::string::npos) << r.CommandText;
}

// On Windows 8.1 the tool dials directly, with the RAS structures of its own build (the
// double refuses a dwSize that is not its architecture's).
TEST(SelectSystemE2E, SuccessfulRunOnWindows81DialsDirectly) {
  ZRKQ_REQUIRE_CLOUD_STAND_IN();
  TRunValues values;
  values.WindowsVersion = L"win81";
  const TRunRecord r = RunSuccessfully(values);
  const rasdouble::TCall* dial = TheDial(r);
  ASSERT_NE(dial, nullptr);
  EXPECT_EQ((*dial)["build"], kToolBuild) << "the tool's own dial";
  ExpectTheFiveValues(*dial, values);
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
  const rasdouble::TCall* dial = TheDial(r);
  ASSERT_NE(dial, nullptr);
  EXPECT_EQ((*dial)["build"], "x86_64") << "the helper's dial";
  ExpectTheFiveValues(*dial, values);
}

}  // namespace
