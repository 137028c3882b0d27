// End to end: the real TfmMDialog window on a (virtual) display. Each test starts
// zrkq_test_mdialog with one dialog, reads and presses it with zrkq_test_windriver,
// and checks what the driver saw and the exit code (the ModalResult).
// All programs run in the one wine session of this test binary (CTest gives it
// ZRKQ_DISPLAY=1, so wine-run.sh starts a private Xvfb for it).
#include <windows.h>
#include <oleacc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../wine_start_win32.h"
#include "display_dpi.h"
#include "platform/file.h"
#include "platform/handle_win32.h"
#include "platform/text.h"
#include "quote_argument.h"

namespace {

// ---- processes with their standard output captured ----

using zrkq::test::QuoteArgument;
using zrkq::test::Scaled;
using zrkq::test::TDisplayDpi;

// A display scaling that an interrupted run left in the prefix goes before the first test.
class TDefaultDisplayDpi : public ::testing::Environment {
 public:
  // Runs once, before the first test of the binary: it deletes a LogPixels value left by an
  // interrupted run, so each dialog starts at 96 dpi, the DPI that ExpectLayout assumes unless a
  // test passes another.
  void SetUp() override { zrkq::test::ResetDisplayDpi(); }
};
// The pointer exists only so that this initializer runs when the binary starts. googletest takes
// ownership of the environment object and calls its SetUp before the tests.
const auto* const kDefaultDisplayDpi = ::testing::AddGlobalTestEnvironment(new TDefaultDisplayDpi);

// The helper programs lie beside this test executable. For the folder C:\t and the name
// zrkq_test_mdialog, the result is C:\t\zrkq_test_mdialog.exe.
std::wstring ProgramPath(const wchar_t* name) {
  const std::u16string folder = zrkq::ExecutableFolder();
  return std::wstring(reinterpret_cast<const wchar_t*>(folder.c_str())) + L"\\" + name + L".exe";
}

// Starts a program with its stdout going into a pipe, and drains the pipe on a thread into
// FOutput. Call Finish to get the exit code and the whole output. If the program is still running
// when the object goes, the destructor ends it.
class TProgram {
 public:
  TProgram(const std::wstring& exe, const std::vector<std::wstring>& args) {
    // The handles are created inheritable so that the child can receive the pipe's write end as
    // its stdout.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    zrkq::THandle read, write;
    if (!CreatePipe(read.Put(), write.Put(), &sa, 0)) throw std::runtime_error("CreatePipe");
    // The read end is made non-inheritable, so only the write end reaches the child.
    SetHandleInformation(read.Get(), HANDLE_FLAG_INHERIT, 0);
    std::wstring cmd = QuoteArgument(exe);
    for (const std::wstring& a : args) cmd += L" " + QuoteArgument(a);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = write.Get();
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // Passing TRUE to inherit handles is how the child gets the write end. Its stdin and stderr
    // are this process's own, so the driver's errors show in the test log.
    const BOOL started = zrkq::test::StartProcess(exe.c_str(), cmd.data(), TRUE, 0, &si, &FInfo);
    // Our copy of the write end is closed before the start is checked, so it is released on
    // failure too. Once the child exits, its copy is the only one left, so ReadFile ends and the
    // reader thread finishes. Without this close, the join in Finish or in the destructor would
    // wait for ever.
    write.Reset();
    if (!started) throw std::runtime_error("cannot start the program");
    // The process and thread handles go into owning THandles. FInfo keeps the pid for Pid().
    FProcess.Reset(FInfo.hProcess);
    FThread.Reset(FInfo.hThread);
    // Drained while the program runs, so that it never blocks on a full pipe.
    FReader = std::thread([this, read = std::move(read)] {
      char buffer[4096];
      DWORD got = 0;
      while (ReadFile(read.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0) FOutput.append(buffer, got);
    });
  }
  // A wait of 0 that times out means the program is still running. It is ended with code 99 and
  // given up to 5 s to go, so that the pipe closes and the reader can be joined.
  ~TProgram() {
    if (WaitForSingleObject(FProcess.Get(), 0) == WAIT_TIMEOUT) {
      TerminateProcess(FProcess.Get(), 99);
      WaitForSingleObject(FProcess.Get(), 5000);
    }
    // The reader is not joinable after Finish has joined it, so the destructor skips the join
    // then.
    if (FReader.joinable()) FReader.join();
  }
  TProgram(const TProgram&) = delete;
  TProgram& operator=(const TProgram&) = delete;

  DWORD Pid() const { return FInfo.dwProcessId; }

  // The exit code (-1 after the time-out, the program is then ended) and the output.
  int Finish(DWORD timeoutMs, std::string& output) {
    int code = -1;
    if (WaitForSingleObject(FProcess.Get(), timeoutMs) == WAIT_OBJECT_0) {
      DWORD c = 0;
      GetExitCodeProcess(FProcess.Get(), &c);
      code = static_cast<int>(c);
    } else {
      TerminateProcess(FProcess.Get(), 99);
      WaitForSingleObject(FProcess.Get(), 5000);
    }
    FReader.join();
    output = FOutput;
    return code;
  }

 private:
  PROCESS_INFORMATION FInfo{};
  zrkq::THandle FProcess, FThread;
  std::thread FReader;
  std::string FOutput;
};

// ---- the driver's report ----

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    out += c == 't' ? '\t' : c == 'r' ? '\r' : c == 'n' ? '\n' : c;
  }
  return out;
}

// The line is split at real tabs before each field is unescaped, so an escaped tab inside a text
// does not split it. The vector always has at least one element, even for an empty line, so Parse
// can read f[0] without a check.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> f;
  std::string cur;
  for (char c : line) {
    if (c == '\t') {
      f.push_back(Unescape(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  f.push_back(Unescape(cur));
  return f;
}

// One control of a dump. Its rectangle is stored as Left, Top, Right and Bottom; Width and Height
// are derived from it. Parent holds the parent's class name, and Hwnd is text that is compared
// with the focus line.
struct TControl {
  std::string Hwnd, Class, Text, Parent;
  int Id = 0, Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool Visible = false;
  unsigned long Style = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
};

// What one "dump" action reported: the window line, then the control, focus and owner lines that
// followed it.
struct TDump {
  std::string Class, Caption, Focus;
  std::string OwnerClass, OwnerCaption;  // empty without an owner
  bool OwnerEnabled = false;
  int ClientWidth = 0, ClientHeight = 0;
  RECT Outer{};
  std::vector<TControl> Controls;

  // Returns the first match in the driver's order, or null if nothing matches. The pointer points
  // into Controls and stays valid only while this dump lives.
  const TControl* Find(bool (*match)(const TControl&, const std::string&), const std::string& arg) const {
    for (const TControl& c : Controls)
      if (match(c, arg)) return &c;
    return nullptr;
  }
  // The buttons are sorted by Left, so that index order is the order on screen whatever order the
  // driver listed them in. This is how ButtonTexts and ExpectLayout read them.
  std::vector<TControl> Buttons() const {
    std::vector<TControl> b;
    for (const TControl& c : Controls)
      if (c.Class == "Button") b.push_back(c);
    std::sort(b.begin(), b.end(), [](const TControl& x, const TControl& y) { return x.Left < y.Left; });
    return b;
  }
  const TControl* Button(const std::string& text) const {
    return Find([](const TControl& c, const std::string& t) { return c.Class == "Button" && c.Text == t; }, text);
  }
  const TControl* Label(const std::string& text) const {
    return Find([](const TControl& c, const std::string& t) { return c.Class == "Static" && c.Text == t; }, text);
  }
  const TControl* Panel() const {
    return Find([](const TControl& c, const std::string&) { return c.Class == "TfmMDialogPanel"; }, "");
  }
  // The second line is the Static control whose parent is the button panel. The message label is
  // matched by its text instead.
  const TControl* SubLabel() const {
    return Find(
        [](const TControl& c, const std::string&) { return c.Class == "Static" && c.Parent == "TfmMDialogPanel"; }, "");
  }
  // The low five bits of the style are the static control's type. Comparing them with SS_ICON
  // selects the icon and leaves out the text labels.
  const TControl* Icon() const {
    return Find(
        [](const TControl& c, const std::string&) { return c.Class == "Static" && (c.Style & 0x1F) == SS_ICON; }, "");
  }
  // Null when no focus line came, or when the focused window is not among the listed controls.
  const TControl* Focused() const {
    return Find([](const TControl& c, const std::string& h) { return c.Hwnd == h; }, Focus);
  }
};

// Everything parsed from the driver's stdout. ExitCode is filled in by RunDialog afterwards.
struct TReport {
  std::vector<TDump> Dumps;
  std::vector<std::string> Pixels;  // RRGGBB, in order
  std::vector<std::string> Other;   // closed, gone, error ...
  int ExitCode = -1;
  std::string Raw;
};

// Control, focus and owner lines belong to the latest window line and are dropped before the first
// one. A line whose tag is unknown, or that has too few fields, goes into Other. A non-numeric
// number field makes std::stoi throw, and googletest then fails the test.
TReport Parse(const std::string& output) {
  TReport r;
  r.Raw = output;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    // Output from a Windows program ends its lines with CRLF. getline removes only the LF, so the
    // CR is removed here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> f = Fields(line);
    // Window fields: 2 class, 3 caption, 4 and 5 client width and height, 6 to 9 the outer
    // rectangle as left, top, right, bottom.
    if (f[0] == "window" && f.size() >= 10) {
      TDump d;
      d.Class = f[2];
      d.Caption = f[3];
      d.ClientWidth = std::stoi(f[4]);
      d.ClientHeight = std::stoi(f[5]);
      d.Outer = {std::stoi(f[6]), std::stoi(f[7]), std::stoi(f[8]), std::stoi(f[9])};
      r.Dumps.push_back(d);
    } else if (f[0] == "control" && f.size() >= 12 && !r.Dumps.empty()) {
      TControl c;
      c.Hwnd = f[1];
      c.Id = std::stoi(f[2]);
      c.Class = f[3];
      c.Text = f[4];
      c.Left = std::stoi(f[5]);
      c.Top = std::stoi(f[6]);
      c.Right = std::stoi(f[7]);
      c.Bottom = std::stoi(f[8]);
      c.Visible = f[9] == "1";
      // The style is read as hex. For example, "50010001" gives 0x50010001, whose low nibble 1 is
      // BS_DEFPUSHBUTTON.
      c.Style = std::stoul(f[10], nullptr, 16);
      c.Parent = f[11];
      r.Dumps.back().Controls.push_back(c);
    } else if (f[0] == "focus" && f.size() >= 2 && !r.Dumps.empty()) {
      r.Dumps.back().Focus = f[1];
    } else if (f[0] == "owner" && f.size() >= 5 && !r.Dumps.empty()) {
      r.Dumps.back().OwnerClass = f[2];
      r.Dumps.back().OwnerCaption = f[3];
      r.Dumps.back().OwnerEnabled = f[4] == "1";
    } else if (f[0] == "pixel" && f.size() >= 4) {
      r.Pixels.push_back(f[3]);
    } else if (!line.empty()) {
      r.Other.push_back(line);
    }
  }
  return r;
}

// One dialog: the dialog program with its arguments, the driver with its actions.
struct TDialogRun {
  // What the driver printed, with its exit code.
  TReport Driver;
  int Result = -1;           // the dialog program's exit code: the ModalResult
  std::string DialogOutput;  // its stdout (adjust/help/result lines)
};

// The dialog is started first, because the driver needs its pid. The driver gets 60 s, above its
// own 15 s time-out. Only after the driver has finished is the dialog waited for, since the
// driver's actions are what close it. A dialog that is still open after 15 s is ended and gives
// -1.
TDialogRun RunDialog(const std::vector<std::wstring>& dialogArgs, const std::vector<std::wstring>& actions) {
  TDialogRun run;
  TProgram dialog(ProgramPath(L"zrkq_test_mdialog"), dialogArgs);
  std::vector<std::wstring> driverArgs{L"--pid", std::to_wstring(dialog.Pid()), L"--timeout", L"15000"};
  driverArgs.insert(driverArgs.end(), actions.begin(), actions.end());
  TProgram driver(ProgramPath(L"zrkq_test_windriver"), driverArgs);
  std::string driverOutput;
  const int driverExit = driver.Finish(60000, driverOutput);
  run.Driver = Parse(driverOutput);
  // The exit code is set after Parse, because Parse leaves it at -1.
  run.Driver.ExitCode = driverExit;
  run.Result = dialog.Finish(15000, run.DialogOutput);
  return run;
}

// COLORREF holds 0x00BBGGRR, and this prints it as RRGGBB in lower case, the same form as the
// driver's pixel lines. For example, 0x00F0F0F0 gives "f0f0f0". The buffer holds six digits and
// the terminating NUL.
std::string Hex(COLORREF c) {
  char s[8];
  std::snprintf(s, sizeof s, "%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
  return s;
}

// The layout rules, checked against what the window really shows: the labels' sizes
// are those the dialog measured with its fonts; every length of the design is scaled
// to the dialog's DPI.
void ExpectLayout(const TDump& d, const std::string& msg, int iconWidth, int dpi = 96) {
  // Scaling goes through MulDiv, as the dialog does. At 144 dpi, S(98) is 147 and S(300) is 450.
  const auto S = [dpi](int v) { return Scaled(v, dpi); };
  const TControl* lblMsg = d.Label(msg);
  const TControl* pnlBtn = d.Panel();
  ASSERT_NE(lblMsg, nullptr) << "no label with the message";
  ASSERT_NE(pnlBtn, nullptr) << "no button panel";
  const TControl* sub = d.SubLabel();
  // A second line that exists but is hidden adds neither height nor width.
  const int subHeight = sub && sub->Visible ? sub->Height() : 0;
  const int subWidth = sub && sub->Visible ? sub->Width() : 0;
  const std::vector<TControl> buttons = d.Buttons();
  ASSERT_FALSE(buttons.empty());
  const int n = static_cast<int>(buttons.size());

  EXPECT_EQ(lblMsg->Left, S(32) + iconWidth);
  EXPECT_EQ(lblMsg->Top, S(15));
  EXPECT_EQ(d.ClientWidth,
            std::max({S(300), lblMsg->Width() + S(56) + iconWidth, n * S(98) + S(36), subWidth + S(10)}));
  // At 96 dpi without a second line the height is at least 96. A label of height L gives L + 66
  // once L + 66 is more than 96.
  EXPECT_EQ(d.ClientHeight, std::max(S(96) + subHeight, lblMsg->Height() + S(34) + subHeight + S(32)));
  // The panel: bottom-aligned, full width, 34 high plus the second line.
  EXPECT_EQ(pnlBtn->Left, 0);
  EXPECT_EQ(pnlBtn->Width(), d.ClientWidth);
  EXPECT_EQ(pnlBtn->Bottom, d.ClientHeight);
  EXPECT_EQ(pnlBtn->Height(), S(34) + subHeight);
  // Buttons 90 x 25 at the panel's top, 98 apart, centred as a group (+2).
  const int shift = (d.ClientWidth - ((n - 1) * S(98) + S(90))) / 2 + S(2);
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(buttons[static_cast<size_t>(i)].Text);
    EXPECT_EQ(buttons[static_cast<size_t>(i)].Left, shift + i * S(98));
    EXPECT_EQ(buttons[static_cast<size_t>(i)].Top, pnlBtn->Top);
    EXPECT_EQ(buttons[static_cast<size_t>(i)].Width(), S(90));
    EXPECT_EQ(buttons[static_cast<size_t>(i)].Height(), S(25));
  }
  if (sub && sub->Visible) {  // right-aligned, 5 px from the panel's edge, at 30
    // The second line ends 5 px before the panel's right edge and starts 30 px below the panel's
    // top, under the buttons.
    EXPECT_EQ(sub->Right, pnlBtn->Width() - S(5));
    EXPECT_EQ(sub->Top, pnlBtn->Top + S(30));
  }
}

std::vector<std::string> ButtonTexts(const TDump& d) {
  std::vector<std::string> t;
  for (const TControl& b : d.Buttons()) t.push_back(b.Text);
  return t;
}

// Held as unsigned long so that EXPECT_EQ compares the same type as Style & 0xF, the button-type
// nibble.
constexpr unsigned long kDefPushButton = BS_DEFPUSHBUTTON;

// Retry comes before Cancel on screen, whatever order --buttons gives. F9 closes the dialog only
// when a No button exists, so here it must change nothing. Escape then cancels with result 2.
TEST(MessageDialogWindow, DriveDialogRetryBeforeCancelEscapeCancelsF9DoesNothing) {
  // The backslash and r are literal here. The dialog program turns them into a CR, which is why
  // the expected label text below has a real \r.
  const std::wstring msg = L"装置 C: の準備が出来ていません\\r確認してください";
  const TDialogRun run =
      RunDialog({L"--title", L"確認", L"--icon", L"warning", L"--buttons", L"cancel,retry", L"--default", L"retry",
                 L"--msg", msg},
                {L"dump", L"key", L"F9", L"sleep", L"400", L"dump", L"key", L"Escape", L"wait-closed", L"5000"});
  ASSERT_EQ(run.Driver.ExitCode, 0) << run.Driver.Raw;
  // A second dump is possible only if the dialog was still open after F9 and 400 ms.
  ASSERT_EQ(run.Driver.Dumps.size(), 2u) << "F9 without a No button must not close the dialog\n" << run.Driver.Raw;
  const TDump& d = run.Driver.Dumps[0];
  EXPECT_EQ(d.Class, "TfmMDialog");
  EXPECT_EQ(d.Caption, "確認");
  EXPECT_EQ(ButtonTexts(d), (std::vector<std::string>{"再試行(&R)", "ｷｬﾝｾﾙ"}));
  const TControl* icon = d.Icon();
  ASSERT_NE(icon, nullptr);
  // At 96 dpi the icon sits at 14, 13 in client coordinates, and the message label starts at 32
  // plus the icon's width.
  EXPECT_EQ(icon->Left, 14);
  EXPECT_EQ(icon->Top, 13);
  EXPECT_GT(icon->Width(), 0);
  ExpectLayout(d, "装置 C: の準備が出来ていません\r確認してください", icon->Width());
  // Two lines: the message is taller than one line and the form grew when needed.
  EXPECT_GT(d.Label("装置 C: の準備が出来ていません\r確認してください")->Height(), 20);
  // Retry has the focus and looks like the default button.
  ASSERT_NE(d.Focused(), nullptr) << run.Driver.Raw;
  EXPECT_EQ(d.Focused()->Text, "再試行(&R)");
  EXPECT_EQ(d.Focused()->Style & 0xF, kDefPushButton);
  EXPECT_EQ(d.Button("ｷｬﾝｾﾙ")->Style & 0xF, static_cast<unsigned long>(BS_PUSHBUTTON));
  // No second line without a system name or code.
  const TControl* sub = d.SubLabel();
  EXPECT_TRUE(sub == nullptr || !sub->Visible);
  // Centred on the screen.
  const int width = d.Outer.right - d.Outer.left, height = d.Outer.bottom - d.Outer.top;
  // Centred with integer division, which is how the expected values are computed here too.
  EXPECT_EQ(d.Outer.left, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
  EXPECT_EQ(d.Outer.top, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);
  EXPECT_EQ(run.Result, 2) << "dmrCancel\n" << run.DialogOutput;
}

// An empty button set gives a single Yes. The default, No, is not among the buttons, so the focus
// goes to the first button shown. Without a title or a main window, the caption is the program's
// name.
TEST(MessageDialogWindow, EmptyButtonsShowYesAndTheProgramNameAsCaption) {
  const TDialogRun run = RunDialog({L"--buttons", L"", L"--default", L"no", L"--msg", L"よろしいですか"},
                                   {L"dump", L"click", L"はい(&Y)", L"wait-closed", L"5000"});
  ASSERT_EQ(run.Driver.ExitCode, 0) << run.Driver.Raw;
  ASSERT_EQ(run.Driver.Dumps.size(), 1u);
  const TDump& d = run.Driver.Dumps[0];
  EXPECT_EQ(d.Caption, "zrkq_test_mdialog");  // no title, no main window: the program's name
  EXPECT_EQ(d.OwnerClass, "");
  EXPECT_EQ(ButtonTexts(d), (std::vector<std::string>{"はい(&Y)"}));
  EXPECT_EQ(d.Icon(), nullptr);  // custom: no icon
  ExpectLayout(d, "よろしいですか", 0);
  // These are the worked numbers of ExpectLayout for one button at 96 dpi: a width of 300 and a
  // left of (300 - 90) / 2 + 2 = 107.
  EXPECT_EQ(d.ClientWidth, 300);
  EXPECT_EQ(d.Buttons()[0].Left, 107);
  ASSERT_NE(d.Focused(), nullptr);
  EXPECT_EQ(d.Focused()->Text, "はい(&Y)");  // the default (No) is not shown: the first button
  EXPECT_EQ(run.Result, 6) << "dmrYes";
}

// Although no --owner is given, the dialog finds the main window itself, disables it while it is
// shown and enables it again afterwards. A nonzero code is shown with four digits, as 0012.
TEST(MessageDialogWindow, ErrorCodeLineColourAndMainFormCentre) {
  // As the selection dialog reports a failure: OK only, yellow, centred on the main form.
  const TDialogRun run =
      RunDialog({L"--title",       L"エラー",
                 L"--icon",        L"error",
                 L"--buttons",     L"ok",
                 L"--default",     L"ok",
                 L"--msg",         L"復旧処理に失敗しました。",
                 L"--system",      L"ZRKQ",
                 L"--code",        L"12",
                 L"--color",       L"ffff00",
                 L"--main-window", L"ZRKQ 接続確認",
                 L"100",           L"80",
                 L"640",           L"480",
                 L"--pos",         L"mainform"},
                {L"sleep", L"300", L"dump", L"pixel", L"3", L"3", L"key", L"Enter", L"wait-closed", L"5000"});
  ASSERT_EQ(run.Driver.ExitCode, 0) << run.Driver.Raw;
  ASSERT_EQ(run.Driver.Dumps.size(), 1u);
  const TDump& d = run.Driver.Dumps[0];
  EXPECT_EQ(d.Caption, "エラー");
  // Modal over the main window, which it found by itself: disabled while the dialog is
  // up, enabled again afterwards.
  EXPECT_EQ(d.OwnerClass, "ZrkqTestMainForm");
  EXPECT_FALSE(d.OwnerEnabled);
  // The dialog program prints this line only after Execute has returned, so it shows the state
  // after the dialog closed.
  EXPECT_NE(run.DialogOutput.find("main enabled 1"), std::string::npos) << run.DialogOutput;
  const TControl* sub = d.SubLabel();
  ASSERT_NE(sub, nullptr);
  EXPECT_TRUE(sub->Visible);
  EXPECT_EQ(sub->Text, "[ZRKQ] エラーコード：0012");
  ExpectLayout(d, "復旧処理に失敗しました。", d.Icon() ? d.Icon()->Width() : 0);
  // A one-line message keeps the dialog at its minimum height, so the height is 96 plus the second
  // line's height.
  EXPECT_EQ(d.ClientHeight, 96 + sub->Height());
  ASSERT_EQ(d.Buttons().size(), 1u);
  EXPECT_EQ(d.Buttons()[0].Text, "OK");
  EXPECT_EQ(d.Buttons()[0].Left, 107);  // one OK button in a 300-pixel dialog
  // Centred on the main window (100, 80, 640 x 480).
  const int width = d.Outer.right - d.Outer.left, height = d.Outer.bottom - d.Outer.top;
  // Centred on the main window's outer rectangle, which was created at 100, 80 and 640 x 480.
  EXPECT_EQ(d.Outer.left, 100 + (640 - width) / 2);
  EXPECT_EQ(d.Outer.top, 80 + (480 - height) / 2);
  ASSERT_EQ(run.Driver.Pixels.size(), 1u);
  // The driver reads the pixel at 3, 3 of the client area, which is a place covered by no control.
  EXPECT_EQ(run.Driver.Pixels[0], "ffff00") << "the form's background is the dialog's colour";
  EXPECT_EQ(run.Result, 1) << "Enter presses the focused OK: dmrOk";
}

// A system name with code 0 gives a second line of the bracketed name alone. F9 presses No when a
// No button exists, which gives 7.
TEST(MessageDialogWindow, NameWithoutCodeAndF9WithANoButton) {
  const TDialogRun run =
      RunDialog({L"--title", L"確認", L"--icon", L"confirmation", L"--buttons", L"yes,no", L"--default", L"no",
                 L"--msg", L"削除しますか", L"--system", L"ZRKQ", L"--code", L"0"},
                {L"dump", L"pixel", L"3", L"3", L"key", L"F9", L"wait-closed", L"5000"});
  ASSERT_EQ(run.Driver.ExitCode, 0) << run.Driver.Raw;
  const TDump& d = run.Driver.Dumps.at(0);
  const TControl* sub = d.SubLabel();
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->Text, "[ZRKQ]");  // code 0: no code
  ExpectLayout(d, "削除しますか", d.Icon() ? d.Icon()->Width() : 0);
  EXPECT_EQ(ButtonTexts(d), (std::vector<std::string>{"はい(&Y)", "いいえ(&N)"}));
  ASSERT_NE(d.Focused(), nullptr);
  EXPECT_EQ(d.Focused()->Text, "いいえ(&N)");
  ASSERT_EQ(run.Driver.Pixels.size(), 1u);
  // Without --color, the background is the system's button face colour, read here in the same
  // format as the driver's pixel line.
  EXPECT_EQ(run.Driver.Pixels[0], Hex(GetSysColor(COLOR_BTNFACE))) << "the default colour is the button face";
  EXPECT_EQ(run.Result, 7) << "F9 with a No button: dmrNo";
}

// A message wider than the design makes the label's width decide the dialog's width. Escape does
// nothing without a Cancel button. The designed position puts the outer window at --left, --top.
TEST(MessageDialogWindow, LongMessageWidensAndDesignedPosition) {
  const std::wstring msg =
      L"ネットワークの設定を確認してから、もう一度実行してください。問題が続く場合は管理者に連絡してください。";
  const TDialogRun run =
      RunDialog({L"--title", L"情報", L"--icon", L"information", L"--buttons", L"ok", L"--default", L"ok", L"--msg",
                 msg, L"--pos", L"designed", L"--top", L"40", L"--left", L"30"},
                {L"dump", L"key", L"Escape", L"sleep", L"300", L"dump", L"click", L"OK", L"wait-closed", L"5000"});
  ASSERT_EQ(run.Driver.ExitCode, 0) << run.Driver.Raw;
  ASSERT_EQ(run.Driver.Dumps.size(), 2u) << "Escape without a Cancel button must not close the dialog";
  const TDump& d = run.Driver.Dumps[0];
  const TControl* icon = d.Icon();
  ASSERT_NE(icon, nullptr);
  const std::string text =
      "ネットワークの設定を確認してから、もう一度実行してください。問題が続く場合は管理者に連絡してください。";
  ExpectLayout(d, text, icon->Width());
  EXPECT_GT(d.ClientWidth, 300);
  // At 96 dpi this is the label branch of the width formula: the label's width plus 56 plus the
  // icon's width.
  EXPECT_EQ(d.ClientWidth, d.Label(text)->Width() + 56 + icon->Width());
  EXPECT_EQ(d.Outer.left, 30);
  EXPECT_EQ(d.Outer.top, 40);
  EXPECT_EQ(run.Result, 1) << "dmrOk";
}

// Clicking Help calls the help handler with context 77 and leaves the dialog open. With --owner
// and no title, the caption is the owner's text.
TEST(MessageDialogWindow, HelpButtonKeepsTheDialogOpen) {
  const TDialogRun run =
      RunDialog({L"--buttons", L"ok,help", L"--default", L"help", L"--help-context", L"77", L"--msg", L"ヘルプ",
                 L"--main-window", L"ZRKQ 接続確認", L"0", L"0", L"400", L"300", L"--owner"},
                {L"dump", L"click", L"ﾍﾙﾌﾟ(&H)", L"sleep", L"400", L"dump", L"click", L"OK", L"wait-closed", L"5000"});
  ASSERT_EQ(run.Driver.ExitCode, 0) << run.Driver.Raw;
  ASSERT_EQ(run.Driver.Dumps.size(), 2u) << "the help button must not close the dialog";
  EXPECT_EQ(ButtonTexts(run.Driver.Dumps[0]), (std::vector<std::string>{"OK", "ﾍﾙﾌﾟ(&H)"}));
  EXPECT_EQ(run.Driver.Dumps[0].Caption, "ZRKQ 接続確認") << "no title: the main window's text";
  EXPECT_EQ(run.Driver.Dumps[0].OwnerCaption, "ZRKQ 接続確認");
  ASSERT_NE(run.Driver.Dumps[0].Focused(), nullptr);
  EXPECT_EQ(run.Driver.Dumps[0].Focused()->Text, "ﾍﾙﾌﾟ(&H)");
  EXPECT_NE(run.DialogOutput.find("help 77"), std::string::npos) << run.DialogOutput;
  EXPECT_EQ(run.Result, 1) << "dmrOk";
}

// Retry, Abort and Ignore are shown as Abort, Retry, Ignore. The program's OnAdjustPos moves the
// dialog by -20 in top and +35 in left. Tab moves the focus, and the accelerator key "i" presses
// Ignore.
TEST(MessageDialogWindow, AdjustPosTabAndAccelerator) {
  const TDialogRun run =
      RunDialog({L"--buttons", L"ignore,retry,abort", L"--default", L"abort", L"--msg", L"中止しますか", L"--adjust",
                 L"-20", L"35"},
                {L"dump", L"key", L"Tab", L"sleep", L"300", L"dump", L"key", L"i", L"wait-closed", L"5000"});
  ASSERT_EQ(run.Driver.ExitCode, 0) << run.Driver.Raw;
  ASSERT_EQ(run.Driver.Dumps.size(), 2u);
  const TDump& d = run.Driver.Dumps[0];
  EXPECT_EQ(ButtonTexts(d), (std::vector<std::string>{"中止(&A)", "再試行(&R)", "無視(&I)"}));
  ExpectLayout(d, "中止しますか", 0);
  // Three buttons need 3 * 98 + 36 = 330, which is more than the 300 minimum.
  EXPECT_EQ(d.ClientWidth, 3 * 98 + 36);
  ASSERT_NE(d.Focused(), nullptr);
  EXPECT_EQ(d.Focused()->Text, "中止(&A)");
  ASSERT_NE(run.Driver.Dumps[1].Focused(), nullptr);
  EXPECT_EQ(run.Driver.Dumps[1].Focused()->Text, "再試行(&R)") << "Tab moves to the next button";
  // OnAdjustPos saw the centred place and the outer size, and its move was applied.
  int top = 0, left = 0, height = 0, width = 0;
  // The handler printed the place before changing it, so these are the values it received.
  const size_t at = run.DialogOutput.find("adjust ");
  ASSERT_NE(at, std::string::npos) << run.DialogOutput;
  ASSERT_EQ(std::sscanf(run.DialogOutput.c_str() + at, "adjust %d %d %d %d", &top, &left, &height, &width), 4);
  EXPECT_EQ(width, d.Outer.right - d.Outer.left);
  EXPECT_EQ(height, d.Outer.bottom - d.Outer.top);
  EXPECT_EQ(left, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
  EXPECT_EQ(top, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);
  EXPECT_EQ(d.Outer.left, left + 35);
  EXPECT_EQ(d.Outer.top, top - 20);
  EXPECT_EQ(run.Result, 5) << "the accelerator I presses 無視(&I): dmrIgnore";
}

// At each display scaling the layout is the design's, scaled, with the fonts of their
// point size: the labels grow with the scale (a message label that kept its 96-dpi font
// would stay as small as at 96).
TEST(MessageDialogWindow, LayoutAtEachDisplayScaling) {
  const std::wstring msg = L"復旧処理に失敗しました。";
  const std::vector<std::wstring> args{L"--title",   L"エラー",    L"--icon", L"error", L"--buttons",
                                       L"ok,cancel", L"--default", L"ok",     L"--msg", msg,
                                       L"--system",  L"ZRKQ",      L"--code", L"12"};
  const std::vector<std::wstring> actions{L"dump", L"click", L"OK", L"wait-closed", L"5000"};
  const TDialogRun at96 = RunDialog(args, actions);
  ASSERT_EQ(at96.Driver.ExitCode, 0) << at96.Driver.Raw;
  const TControl* label96 = at96.Driver.Dumps.at(0).Label("復旧処理に失敗しました。");
  ASSERT_NE(label96, nullptr);
  for (int dpi : {120, 144, 192, 240}) {
    SCOPED_TRACE(dpi);
    // The object has to exist before RunDialog starts the program, because wine reads LogPixels
    // when a program starts.
    TDisplayDpi display(dpi);
    const TDialogRun run = RunDialog(args, actions);
    ASSERT_EQ(run.Driver.ExitCode, 0) << run.Driver.Raw;
    const TDump& d = run.Driver.Dumps.at(0);
    const TControl* label = d.Label("復旧処理に失敗しました。");
    ASSERT_NE(label, nullptr);
    EXPECT_NEAR(label->Width(), Scaled(label96->Width(), dpi), Scaled(label96->Width(), dpi) / 10);
    EXPECT_NEAR(label->Height(), Scaled(label96->Height(), dpi), 3);
    ExpectLayout(d, "復旧処理に失敗しました。", d.Icon() ? d.Icon()->Width() : 0, dpi);
    ASSERT_NE(d.SubLabel(), nullptr);
    EXPECT_EQ(d.SubLabel()->Text, "[ZRKQ] エラーコード：0012");
    EXPECT_EQ(run.Result, 1) << "dmrOk";
  }
}

// Moved to a monitor of another scaling, the dialog lays itself out again at the new DPI,
// with fonts of that DPI.
TEST(MessageDialogWindow, DpiChangeLaysTheDialogOutAgain) {
  const std::wstring msg = L"装置 C: の準備が出来ていません\\r確認してください";
  const TDialogRun run = RunDialog({L"--title", L"確認", L"--icon", L"warning", L"--buttons", L"cancel,retry",
                                    L"--default", L"retry", L"--msg", msg, L"--dpi-change", L"192"},
                                   {L"sleep", L"1500", L"dump", L"key", L"Escape", L"wait-closed", L"5000"});
  ASSERT_EQ(run.Driver.ExitCode, 0) << run.Driver.Raw;
  ASSERT_NE(run.DialogOutput.find("dpi-changed"), std::string::npos) << run.DialogOutput;
  const TDump& d = run.Driver.Dumps.at(0);
  const std::string text = "装置 C: の準備が出来ていません\r確認してください";
  ASSERT_NE(d.Label(text), nullptr) << run.Driver.Raw;
  ExpectLayout(d, text, d.Icon() ? d.Icon()->Width() : 0, 192);
  // A two-line message at 192 dpi has to be taller than two lines at the 96-dpi height of 20 px.
  EXPECT_GT(d.Label(text)->Height(), 2 * 20) << "two lines of a font for 192 dpi";
  EXPECT_EQ(run.Result, 2) << "dmrCancel";
}

// Wine's ntdll exports wine_get_version. On Windows the lookup returns null.
bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// The names of an accessible object's descendants, to the given depth.
void CollectNames(IAccessible* acc, int depth, std::vector<std::string>& names) {
  long count = 0;
  if (depth == 0 || FAILED(acc->get_accChildCount(&count)) || count <= 0) return;
  std::vector<VARIANT> children(static_cast<size_t>(count));
  long got = 0;
  // Only the first got entries are filled, so the loop goes up to got and not up to count.
  if (FAILED(AccessibleChildren(acc, 0, count, children.data(), &got))) return;
  for (long i = 0; i < got; ++i) {
    VARIANT& child = children[static_cast<size_t>(i)];
    if (child.vt == VT_I4) {
      // A child given by its number: its object, when it has one of its own (a window).
      IDispatch* object = nullptr;
      if (acc->get_accChild(child, &object) == S_OK && object) {
        // The numbered child is turned into its object so that the branch below handles it, and
        // VariantClear then releases the IDispatch that get_accChild returned.
        child.vt = VT_DISPATCH;
        child.pdispVal = object;
      } else {
        BSTR name = nullptr;
        if (acc->get_accName(child, &name) == S_OK && name) {
          names.push_back(zrkq::Utf16ToUtf8(reinterpret_cast<const char16_t*>(name)));
          SysFreeString(name);
        }
      }
    }
    if (child.vt == VT_DISPATCH && child.pdispVal) {
      IAccessible* sub = nullptr;
      if (SUCCEEDED(child.pdispVal->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void**>(&sub)))) {
        // A child window is given as its window object; its name and parts are those of
        // its client (wine's window object answers nothing itself).
        HWND window = nullptr;
        IAccessible* client = nullptr;
        // If the client object cannot be had, the window object itself is used.
        if (WindowFromAccessibleObject(sub, &window) == S_OK && window &&
            AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                       reinterpret_cast<void**>(&client)) == S_OK) {
          sub->Release();
          sub = client;
        }
        // With CHILDID_SELF, the name asked for is that of the object itself, not of one of its
        // children.
        VARIANT self;
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        BSTR name = nullptr;
        if (sub->get_accName(self, &name) == S_OK && name) {
          names.push_back(zrkq::Utf16ToUtf8(reinterpret_cast<const char16_t*>(name)));
          SysFreeString(name);
        }
        CollectNames(sub, depth - 1, names);
        sub->Release();
      }
    }
    // Releases the interface held by an object entry. A numbered entry holds nothing to release.
    VariantClear(&child);
  }
}

struct TDialogEvents {
  std::vector<DWORD> Seen;
};
// A WinEvent callback has no context parameter, so the callback reaches the collector through this
// global. It is non-null only while ReadAsTheSystemsMessageBox runs.
TDialogEvents* gDialogEvents = nullptr;

void CALLBACK OnDialogEvent(HWINEVENTHOOK, DWORD event, HWND, LONG object, LONG child, DWORD, DWORD) {
  // Only events for the window itself count, so that events about its child objects are left out.
  if (gDialogEvents && object == OBJID_WINDOW && child == CHILDID_SELF) gDialogEvents->Seen.push_back(event);
}

// Out-of-context WinEvent callbacks reach this thread through its message queue, so the test has
// to pump while it waits or no event is recorded.
void PumpFor(DWORD ms) {
  const DWORD end = GetTickCount() + ms;
  // The difference is compared as signed, so the wait also ends correctly when GetTickCount wraps
  // past end.
  while (static_cast<int>(GetTickCount() - end) < 0) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    Sleep(20);
  }
}

// The dialog as a screen reader reads it: it tells the accessibility runtime that it is
// a dialog as the system's message box is (the class index of "#32770"; on Windows the
// system's proxy then gives it the role dialog, which wine's proxy does not implement),
// its caption is its name, the message and the button are its named parts, and its
// opening and closing are announced as a dialog's.
TEST(MessageDialogWindow, ReadAsTheSystemsMessageBox) {
  const zrkq::TComApartment apartment;
  TDialogEvents events;
  gDialogEvents = &events;
  TProgram dialog(ProgramPath(L"zrkq_test_mdialog"),
                  {L"--title", L"情報", L"--icon", L"information", L"--buttons", L"ok", L"--default", L"ok", L"--msg",
                   L"復旧処理に成功しました。"});
  // The hook covers the range DIALOGSTART to DIALOGEND and the dialog program's pid only. It is
  // set before the window appears, so that the start event is not missed.
  HWINEVENTHOOK hook = SetWinEventHook(EVENT_SYSTEM_DIALOGSTART, EVENT_SYSTEM_DIALOGEND, nullptr, OnDialogEvent,
                                       dialog.Pid(), 0, WINEVENT_OUTOFCONTEXT);
  HWND window = nullptr;
  // Up to 300 rounds of about 50 ms each, around 15 s, looking for a visible top-level TfmMDialog
  // of that process. The events that arrive meanwhile are pumped.
  for (int i = 0; i < 300 && !window; ++i) {
    PumpFor(50);
    for (HWND h = FindWindowExW(nullptr, nullptr, L"TfmMDialog", nullptr); h && !window;
         h = FindWindowExW(nullptr, h, L"TfmMDialog", nullptr)) {
      DWORD pid = 0;
      GetWindowThreadProcessId(h, &pid);
      if (pid == dialog.Pid() && IsWindowVisible(h)) window = h;
    }
  }
  ASSERT_NE(window, nullptr);
  // More pumping, so that the window has finished showing itself and the start event has been
  // delivered before the window is queried.
  PumpFor(300);

  DWORD_PTR index = 0;
  // The answer is 65536 plus the class index, and 6 stands for the dialog class. SMTO_ABORTIFHUNG
  // with its 5 s limit turns a hung dialog into a failure instead of a hang.
  ASSERT_TRUE(SendMessageTimeoutW(window, WM_GETOBJECT, 0, static_cast<LPARAM>(OBJID_QUERYCLASSNAMEIDX),
                                  SMTO_ABORTIFHUNG, 5000, &index));
  EXPECT_EQ(index, 65536u + 6u) << "the class index of the dialog class #32770";
  EXPECT_NE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME, 0);

  zrkq::TComPtr<IAccessible> acc;
  ASSERT_EQ(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible), acc.PutVoid()),
            S_OK);
  VARIANT self;
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR name = nullptr;
  ASSERT_EQ(acc->get_accName(self, &name), S_OK);
  EXPECT_EQ(zrkq::Utf16ToUtf8(reinterpret_cast<const char16_t*>(name)), "情報");
  SysFreeString(name);
  VARIANT role;
  VariantInit(&role);
  ASSERT_EQ(acc->get_accRole(self, &role), S_OK);
  // Wine's proxy gives no dialog role, so the role is checked only on Windows.
  if (!UnderWine()) {
    EXPECT_EQ(role.lVal, ROLE_SYSTEM_DIALOG);
  }
  std::vector<std::string> names;
  // Three levels reach the message label and the button through their window objects.
  CollectNames(acc.Get(), 3, names);
  acc.Reset();
  std::string all;
  for (const std::string& n : names) all += "[" + n + "] ";
  EXPECT_NE(std::find(names.begin(), names.end(), "復旧処理に成功しました。"), names.end()) << all;
  EXPECT_NE(std::find(names.begin(), names.end(), "OK"), names.end()) << all;

  // Posted, not sent, so the test does not wait on the dialog's modal loop. Enter presses the
  // focused OK, which gives 1.
  PostMessageW(window, WM_KEYDOWN, VK_RETURN, 0);
  std::string output;
  EXPECT_EQ(dialog.Finish(15000, output), 1) << output;
  // Pumping lets the DIALOGEND callback arrive before the hook is removed.
  PumpFor(500);
  UnhookWinEvent(hook);
  // The global is cleared before events goes out of scope, so no later callback writes to it.
  gDialogEvents = nullptr;
  // Exactly one opening and one closing, in that order.
  EXPECT_EQ(events.Seen, (std::vector<DWORD>{EVENT_SYSTEM_DIALOGSTART, EVENT_SYSTEM_DIALOGEND}));
}

}  // namespace
