// End to end: the real TfmMDialog window on a (virtual) display. Each test starts
// zrkq_test_mdialog with one dialog, reads and presses it with zrkq_test_windriver,
// and checks what the driver saw and the exit code (the ModalResult).
// All programs run in the one wine session of this test binary (CTest gives it
// ZRKQ_DISPLAY=1, so wine-run.sh starts a private Xvfb for it).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "quote_argument.h"
#include "platform/file.h"

namespace {

// ---- processes with their standard output captured ----

using zrkq::test::QuoteArgument;

std::wstring ProgramPath(const wchar_t* name) {
  const std::u16string folder = zrkq::ExecutableFolder();
  return std::wstring(reinterpret_cast<const wchar_t*>(folder.c_str())) + L"\\" + name + L".exe";
}

class TProgram {
 public:
  TProgram(const std::wstring& exe, const std::vector<std::wstring>& args) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, &sa, 0)) throw std::runtime_error("CreatePipe");
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    std::wstring cmd = QuoteArgument(exe);
    for (const std::wstring& a : args) cmd += L" " + QuoteArgument(a);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = write;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    const BOOL started = CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &FInfo);
    CloseHandle(write);
    if (!started) {
      CloseHandle(read);
      throw std::runtime_error("cannot start the program");
    }
    // Drained while the program runs, so that it never blocks on a full pipe.
    FReader = std::thread([this, read] {
      char buffer[4096];
      DWORD got = 0;
      while (ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got > 0) FOutput.append(buffer, got);
      CloseHandle(read);
    });
  }
  ~TProgram() {
    if (WaitForSingleObject(FInfo.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(FInfo.hProcess, 99);
      WaitForSingleObject(FInfo.hProcess, 5000);
    }
    if (FReader.joinable()) FReader.join();
    CloseHandle(FInfo.hThread);
    CloseHandle(FInfo.hProcess);
  }
  TProgram(const TProgram&) = delete;
  TProgram& operator=(const TProgram&) = delete;

  DWORD Pid() const { return FInfo.dwProcessId; }

  // The exit code (-1 after the time-out, the program is then ended) and the output.
  int Finish(DWORD timeoutMs, std::string& output) {
    int code = -1;
    if (WaitForSingleObject(FInfo.hProcess, timeoutMs) == WAIT_OBJECT_0) {
      DWORD c = 0;
      GetExitCodeProcess(FInfo.hProcess, &c);
      code = static_cast<int>(c);
    } else {
      TerminateProcess(FInfo.hProcess, 99);
      WaitForSingleObject(FInfo.hProcess, 5000);
    }
    FReader.join();
    output = FOutput;
    return code;
  }

 private:
  PROCESS_INFORMATION FInfo{};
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

struct TControl {
  std::string Hwnd, Class, Text, Parent;
  int Id = 0, Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool Visible = false;
  unsigned long Style = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
};

struct TDump {
  std::string Class, Caption, Focus;
  std::string OwnerClass, OwnerCaption;  // empty without an owner
  bool OwnerEnabled = false;
  int ClientWidth = 0, ClientHeight = 0;
  RECT Outer{};
  std::vector<TControl> Controls;

  const TControl* Find(bool (*match)(const TControl&, const std::string&), const std::string& arg) const {
    for (const TControl& c : Controls)
      if (match(c, arg)) return &c;
    return nullptr;
  }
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
  const TControl* SubLabel() const {
    return Find([](const TControl& c, const std::string&) { return c.Class == "Static" && c.Parent == "TfmMDialogPanel"; },
                "");
  }
  const TControl* Icon() const {
    return Find([](const TControl& c, const std::string&) { return c.Class == "Static" && (c.Style & 0x1F) == SS_ICON; },
                "");
  }
  const TControl* Focused() const {
    return Find([](const TControl& c, const std::string& h) { return c.Hwnd == h; }, Focus);
  }
};

struct TReport {
  std::vector<TDump> Dumps;
  std::vector<std::string> Pixels;  // RRGGBB, in order
  std::vector<std::string> Other;   // closed, gone, error ...
  int ExitCode = -1;
  std::string Raw;
};

TReport Parse(const std::string& output) {
  TReport r;
  r.Raw = output;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::vector<std::string> f = Fields(line);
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
  TReport Driver;
  int Result = -1;           // the dialog program's exit code: the ModalResult
  std::string DialogOutput;  // its stdout (adjust/help/result lines)
};

TDialogRun RunDialog(const std::vector<std::wstring>& dialogArgs, const std::vector<std::wstring>& actions) {
  TDialogRun run;
  TProgram dialog(ProgramPath(L"zrkq_test_mdialog"), dialogArgs);
  std::vector<std::wstring> driverArgs{L"--pid", std::to_wstring(dialog.Pid()), L"--timeout", L"15000"};
  driverArgs.insert(driverArgs.end(), actions.begin(), actions.end());
  TProgram driver(ProgramPath(L"zrkq_test_windriver"), driverArgs);
  std::string driverOutput;
  const int driverExit = driver.Finish(60000, driverOutput);
  run.Driver = Parse(driverOutput);
  run.Driver.ExitCode = driverExit;
  run.Result = dialog.Finish(15000, run.DialogOutput);
  return run;
}

std::string Hex(COLORREF c) {
  char s[8];
  std::snprintf(s, sizeof s, "%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
  return s;
}

// The layout rules, checked against what the window really shows: the labels' sizes
// are those the dialog measured with its fonts.
void ExpectLayout(const TDump& d, const std::string& msg, int iconWidth) {
  const TControl* lblMsg = d.Label(msg);
  const TControl* pnlBtn = d.Panel();
  ASSERT_NE(lblMsg, nullptr) << "no label with the message";
  ASSERT_NE(pnlBtn, nullptr) << "no button panel";
  const TControl* sub = d.SubLabel();
  const int subHeight = sub && sub->Visible ? sub->Height() : 0;
  const int subWidth = sub && sub->Visible ? sub->Width() : 0;
  const std::vector<TControl> buttons = d.Buttons();
  ASSERT_FALSE(buttons.empty());
  const int n = static_cast<int>(buttons.size());

  EXPECT_EQ(lblMsg->Left, 32 + iconWidth);
  EXPECT_EQ(lblMsg->Top, 15);
  EXPECT_EQ(d.ClientWidth, std::max({300, lblMsg->Width() + 56 + iconWidth, n * 98 + 36, subWidth + 10}));
  EXPECT_EQ(d.ClientHeight, std::max(96 + subHeight, lblMsg->Height() + 34 + subHeight + 32));
  // The panel: bottom-aligned, full width, 34 high plus the second line.
  EXPECT_EQ(pnlBtn->Left, 0);
  EXPECT_EQ(pnlBtn->Width(), d.ClientWidth);
  EXPECT_EQ(pnlBtn->Bottom, d.ClientHeight);
  EXPECT_EQ(pnlBtn->Height(), 34 + subHeight);
  // Buttons 90 x 25 at the panel's top, 98 apart, centred as a group (+2).
  const int shift = (d.ClientWidth - ((n - 1) * 98 + 90)) / 2 + 2;
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(buttons[static_cast<size_t>(i)].Text);
    EXPECT_EQ(buttons[static_cast<size_t>(i)].Left, shift + i * 98);
    EXPECT_EQ(buttons[static_cast<size_t>(i)].Top, pnlBtn->Top);
    EXPECT_EQ(buttons[static_cast<size_t>(i)].Width(), 90);
    EXPECT_EQ(buttons[static_cast<size_t>(i)].Height(), 25);
  }
  if (sub && sub->Visible) {  // right-aligned, 5 px from the panel's edge, at 30
    EXPECT_EQ(sub->Right, pnlBtn->Width() - 5);
    EXPECT_EQ(sub->Top, pnlBtn->Top + 30);
  }
}

std::vector<std::string> ButtonTexts(const TDump& d) {
  std::vector<std::string> t;
  for (const TControl& b : d.Buttons()) t.push_back(b.Text);
  return t;
}

constexpr unsigned long kDefPushButton = BS_DEFPUSHBUTTON;

TEST(MessageDialogWindow, DriveDialogRetryBeforeCancelEscapeCancelsF9DoesNothing) {
  const std::wstring msg = L"装置 C: の準備が出来ていません\\r確認してください";
  const TDialogRun run = RunDialog({L"--title", L"確認", L"--icon", L"warning", L"--buttons", L"cancel,retry", L"--default",
                                    L"retry", L"--msg", msg},
                                   {L"dump", L"key", L"F9", L"sleep", L"400", L"dump", L"key", L"Escape", L"wait-closed",
                                    L"5000"});
  ASSERT_EQ(run.Driver.ExitCode, 0) << run.Driver.Raw;
  ASSERT_EQ(run.Driver.Dumps.size(), 2u) << "F9 without a No button must not close the dialog\n" << run.Driver.Raw;
  const TDump& d = run.Driver.Dumps[0];
  EXPECT_EQ(d.Class, "TfmMDialog");
  EXPECT_EQ(d.Caption, "確認");
  EXPECT_EQ(ButtonTexts(d), (std::vector<std::string>{"再試行(&R)", "ｷｬﾝｾﾙ"}));
  const TControl* icon = d.Icon();
  ASSERT_NE(icon, nullptr);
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
  EXPECT_EQ(d.Outer.left, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
  EXPECT_EQ(d.Outer.top, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);
  EXPECT_EQ(run.Result, 2) << "dmrCancel\n" << run.DialogOutput;
}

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
  EXPECT_EQ(d.ClientWidth, 300);
  EXPECT_EQ(d.Buttons()[0].Left, 107);
  ASSERT_NE(d.Focused(), nullptr);
  EXPECT_EQ(d.Focused()->Text, "はい(&Y)");  // the default (No) is not shown: the first button
  EXPECT_EQ(run.Result, 6) << "dmrYes";
}

TEST(MessageDialogWindow, ErrorCodeLineColourAndMainFormCentre) {
  // As the selection dialog reports a failure: OK only, yellow, centred on the main form.
  const TDialogRun run =
      RunDialog({L"--title", L"エラー", L"--icon", L"error", L"--buttons", L"ok", L"--default", L"ok", L"--msg",
                 L"復旧処理に失敗しました。", L"--system", L"ZRKQ", L"--code", L"12", L"--color", L"ffff00",
                 L"--main-window", L"ZRKQ 接続確認", L"100", L"80", L"640", L"480", L"--pos", L"mainform"},
                {L"sleep", L"300", L"dump", L"pixel", L"3", L"3", L"key", L"Enter", L"wait-closed", L"5000"});
  ASSERT_EQ(run.Driver.ExitCode, 0) << run.Driver.Raw;
  ASSERT_EQ(run.Driver.Dumps.size(), 1u);
  const TDump& d = run.Driver.Dumps[0];
  EXPECT_EQ(d.Caption, "エラー");
  // Modal over the main window, which it found by itself: disabled while the dialog is
  // up, enabled again afterwards.
  EXPECT_EQ(d.OwnerClass, "ZrkqTestMainForm");
  EXPECT_FALSE(d.OwnerEnabled);
  EXPECT_NE(run.DialogOutput.find("main enabled 1"), std::string::npos) << run.DialogOutput;
  const TControl* sub = d.SubLabel();
  ASSERT_NE(sub, nullptr);
  EXPECT_TRUE(sub->Visible);
  EXPECT_EQ(sub->Text, "[ZRKQ] エラーコード：0012");
  ExpectLayout(d, "復旧処理に失敗しました。", d.Icon() ? d.Icon()->Width() : 0);
  EXPECT_EQ(d.ClientHeight, 96 + sub->Height());
  ASSERT_EQ(d.Buttons().size(), 1u);
  EXPECT_EQ(d.Buttons()[0].Text, "OK");
  EXPECT_EQ(d.Buttons()[0].Left, 107);  // one OK button in a 300-pixel dialog
  // Centred on the main window (100, 80, 640 x 480).
  const int width = d.Outer.right - d.Outer.left, height = d.Outer.bottom - d.Outer.top;
  EXPECT_EQ(d.Outer.left, 100 + (640 - width) / 2);
  EXPECT_EQ(d.Outer.top, 80 + (480 - height) / 2);
  ASSERT_EQ(run.Driver.Pixels.size(), 1u);
  EXPECT_EQ(run.Driver.Pixels[0], "ffff00") << "the form's background is the dialog's colour";
  EXPECT_EQ(run.Result, 1) << "Enter presses the focused OK: dmrOk";
}

TEST(MessageDialogWindow, NameWithoutCodeAndF9WithANoButton) {
  const TDialogRun run = RunDialog({L"--title", L"確認", L"--icon", L"confirmation", L"--buttons", L"yes,no", L"--default",
                                    L"no", L"--msg", L"削除しますか", L"--system", L"ZRKQ", L"--code", L"0"},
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
  EXPECT_EQ(run.Driver.Pixels[0], Hex(GetSysColor(COLOR_BTNFACE))) << "the default colour is the button face";
  EXPECT_EQ(run.Result, 7) << "F9 with a No button: dmrNo";
}

TEST(MessageDialogWindow, LongMessageWidensAndDesignedPosition) {
  const std::wstring msg = L"ネットワークの設定を確認してから、もう一度実行してください。問題が続く場合は管理者に連絡してください。";
  const TDialogRun run = RunDialog({L"--title", L"情報", L"--icon", L"information", L"--buttons", L"ok", L"--default",
                                    L"ok", L"--msg", msg, L"--pos", L"designed", L"--top", L"40", L"--left", L"30"},
                                   {L"dump", L"key", L"Escape", L"sleep", L"300", L"dump", L"click", L"OK",
                                    L"wait-closed", L"5000"});
  ASSERT_EQ(run.Driver.ExitCode, 0) << run.Driver.Raw;
  ASSERT_EQ(run.Driver.Dumps.size(), 2u) << "Escape without a Cancel button must not close the dialog";
  const TDump& d = run.Driver.Dumps[0];
  const TControl* icon = d.Icon();
  ASSERT_NE(icon, nullptr);
  const std::string text = "ネットワークの設定を確認してから、もう一度実行してください。問題が続く場合は管理者に連絡してください。";
  ExpectLayout(d, text, icon->Width());
  EXPECT_GT(d.ClientWidth, 300);
  EXPECT_EQ(d.ClientWidth, d.Label(text)->Width() + 56 + icon->Width());
  EXPECT_EQ(d.Outer.left, 30);
  EXPECT_EQ(d.Outer.top, 40);
  EXPECT_EQ(run.Result, 1) << "dmrOk";
}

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

TEST(MessageDialogWindow, AdjustPosTabAndAccelerator) {
  const TDialogRun run = RunDialog({L"--buttons", L"ignore,retry,abort", L"--default", L"abort", L"--msg", L"中止しますか",
                                    L"--adjust", L"-20", L"35"},
                                   {L"dump", L"key", L"Tab", L"sleep", L"300", L"dump", L"key", L"i", L"wait-closed",
                                    L"5000"});
  ASSERT_EQ(run.Driver.ExitCode, 0) << run.Driver.Raw;
  ASSERT_EQ(run.Driver.Dumps.size(), 2u);
  const TDump& d = run.Driver.Dumps[0];
  EXPECT_EQ(ButtonTexts(d), (std::vector<std::string>{"中止(&A)", "再試行(&R)", "無視(&I)"}));
  ExpectLayout(d, "中止しますか", 0);
  EXPECT_EQ(d.ClientWidth, 3 * 98 + 36);
  ASSERT_NE(d.Focused(), nullptr);
  EXPECT_EQ(d.Focused()->Text, "中止(&A)");
  ASSERT_NE(run.Driver.Dumps[1].Focused(), nullptr);
  EXPECT_EQ(run.Driver.Dumps[1].Focused()->Text, "再試行(&R)") << "Tab moves to the next button";
  // OnAdjustPos saw the centred place and the outer size, and its move was applied.
  int top = 0, left = 0, height = 0, width = 0;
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

}  // namespace
