// TssFileControl: drive checks with their dialogs, UNC paths, protected targets and (on
// Windows) the real drive probe and the progress window.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <atomic>
#include <thread>

#include "components/ss_file_control.h"
#include "components/ss_file_control_impl.h"
#include "platform/file_system.h"
#include "unit/components/ss_file_control_test_util.h"

using namespace zrkq;
using test::kD;
using R = TssMDialogModalResult;

namespace {

const std::u16string kNotReady = u"装置 Q: の準備が出来ていません\r確認してください";
const std::u16string kProtected = u"装置 Q: に書き込みが出来ません\r書き込み可の状態にしてください";
const std::u16string kNotFormat = u"装置 Q: はフォーマットされていません\r確認してください";
const std::u16string kError = u"装置 Q: のエラーです\r確認してください";

TEST(FileControlDrive, DialogsTextsButtonsAndResults) {
  test::TScriptedControl fc;
  fc.Answers = {R::dmrCancel, R::dmrRetry, R::dmrCancel, R::dmrRetry, R::dmrNone};
  EXPECT_EQ(fc->DrvNotReadyDlg(u'q'), 2);
  EXPECT_EQ(fc->DrvProtectedDlg(u'Q'), 4);
  EXPECT_EQ(fc->DrvNotFormatDlg(u'Q'), 2);
  EXPECT_EQ(fc->DrvErrorDlg(u'Q'), 4);
  // A dialog that could not be shown counts as Cancel, so the check cannot loop for ever.
  EXPECT_EQ(fc->DrvErrorDlg(u'Q'), 2);
  ASSERT_EQ(fc.Dialogs.size(), 5u);
  const std::u16string texts[] = {kNotReady, kProtected, kNotFormat, kError};
  for (size_t i = 0; i < 4; ++i) {
    const auto& d = fc.Dialogs[i];
    EXPECT_EQ(d.Msg, texts[i]);
    EXPECT_EQ(d.Title, u"確認");
    EXPECT_EQ(d.Icon, TMsgDlgType::mtWarning);
    EXPECT_TRUE(d.Buttons == (TssMDialogBtnKinds{TssMDialogBtnKind::dbkRetry, TssMDialogBtnKind::dbkCancel}));
    EXPECT_EQ(d.Default, TssMDialogBtnKind::dbkRetry);
    EXPECT_TRUE(d.ScreenCenter);
  }
}

// Which dialog each code brings, in write and read mode; Retry probes again.
TEST(FileControlDrive, CheckLoopByCode) {
  struct Case {
    uint32_t code;
    int mode;
    const std::u16string* dialog;  // null: accepted without a dialog
  };
  const Case cases[] = {
      {21, 1, &kNotReady},  {21, 0, &kNotReady}, {19, 1, &kProtected}, {5, 1, &kProtected},
      {65, 1, &kProtected}, {19, 0, nullptr},    {5, 0, nullptr},      {65, 0, nullptr},
      {31, 1, &kNotFormat}, {3, 1, &kError},     {3, 0, &kError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " mode " << c.mode);
    {  // Retry once, then the drive is usable.
      test::TScriptedControl fc;
      fc.ProbeCodes = {c.code, 0};
      fc.Answers = {R::dmrRetry};
      EXPECT_TRUE(fc->DrvCheck(u'q', c.mode));
      EXPECT_EQ(fc.Probes.size(), c.dialog ? 2u : 1u);
      EXPECT_EQ(fc.Probes[0], std::make_pair(u'Q', c.mode));
      ASSERT_EQ(fc.Dialogs.size(), c.dialog ? 1u : 0u);
      if (c.dialog) {
        EXPECT_EQ(fc.Dialogs[0].Msg, *c.dialog);
      }
    }
    if (c.dialog) {  // Cancel: the drive's code
      test::TScriptedControl fc;
      fc.ProbeCodes = {c.code, c.code};
      fc.Answers = {R::dmrRetry, R::dmrCancel};
      EXPECT_FALSE(fc->DrvCheck(u'Q', c.mode));
      EXPECT_EQ(fc->ErrorCode(), c.code);
      EXPECT_EQ(fc.Probes.size(), 2u);
    }
  }
}

TEST(FileControlDrive, OperationsCheckTheirDrivesAndStopOnCancel) {
  test::TScriptedControl fc;
  fc.ProbeCodes = {kErrorNotReady};
  EXPECT_FALSE(fc->ssDeleteFile(u"Q:\\RouteLog\\*.*"));
  EXPECT_EQ(fc->ErrorCode(), 21u);
  EXPECT_TRUE(fc->ErrorFile().empty());
  EXPECT_EQ(fc.Errors, 1);
  ASSERT_EQ(fc.Dialogs.size(), 1u);
  EXPECT_EQ(fc.Dialogs[0].Msg, kNotReady);

  // Copy: the source for reading, the destination for writing.
  test::TScriptedControl cp;
  cp.ProbeCodes = {0, kErrorWriteProtect};
  EXPECT_FALSE(cp->ssCopyFile(u"p:\\a.txt", u"Q:\\b.txt"));
  EXPECT_EQ(cp.Probes, (std::vector<std::pair<char16_t, int>>{{u'P', 0}, {u'Q', 1}}));
  EXPECT_EQ(cp->ErrorCode(), 19u);
  EXPECT_EQ(cp.Dialogs.at(0).Msg, kProtected);

  // Without the check, or without a drive letter, nothing is probed.
  test::TScriptedControl off;
  off->EnableDrvCheck = false;
  off.ProbeCodes = {kErrorNotReady};
  test::TScratch dir;
  EXPECT_TRUE(off->ssDeleteFile(dir({u"x.txt"})));
  EXPECT_TRUE(off.Probes.empty());
}

// Without a scripted step the dialogs are real TssMessageDialog calls (here answered by
// the message dialog's own headless presenter).
TEST(FileControlDrive, DialogsAreMessageDialogs) {
  std::vector<std::u16string> seen;
  TssMessageDialog::SetHeadlessPresenter([&](const TssMessageDialog& d) {
    seen.push_back(d.Title + u"|" + d.Msg);
    EXPECT_EQ(TssMessageDialog::ButtonOrder(d.Buttons),
              (std::vector<TssMDialogBtnKind>{TssMDialogBtnKind::dbkRetry, TssMDialogBtnKind::dbkCancel}));
    return seen.size() == 1 ? R::dmrRetry : R::dmrCancel;
  });
  TssFileControl fc;
  TssFileControlAccess::Of(fc).ProbeDrive = [](char16_t, int) { return kErrorNotReady; };
  EXPECT_FALSE(fc.ssDeleteFile(u"Q:\\RouteLog\\*.*"));
  TssMessageDialog::SetHeadlessPresenter(nullptr);
  EXPECT_EQ(fc.ErrorCode(), 21u);
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"確認|" + kNotReady, u"確認|" + kNotReady}));
}

// A path that starts with two delimiters (a share, or "\\?\" on Windows) is not a drive.
TEST(FileControlDrive, UncPathGetsNoDriveCheck) {
  test::TScratch dir;
  const auto file = dir.File({u"u", u"a.txt"});
  const std::u16string full = FullPathName(dir({u"u", u"*.*"}));
  const std::u16string unc = test::kWindows ? u"\\\\?\\" + full : u"/" + full;
  test::TScriptedControl fc;
  fc.ProbeCodes = {kErrorNotReady};
  EXPECT_TRUE(fc->ssDeleteFile(unc));
  EXPECT_EQ(fc->FileCount(), 1);
  EXPECT_FALSE(FileExists(file));
  EXPECT_TRUE(fc.Probes.empty());
  EXPECT_TRUE(fc.Dialogs.empty());
}

// "All files" in the root of the system's fixed drive is refused before anything goes.
TEST(FileControlProtected, RootOfTheFixedDriveIsRefused) {
  const std::u16string root = test::kWindows ? u"C:\\" : u"/";
  // The rule first, on its own: the deletion below must never get past it.
  ASSERT_EQ(ssfc::ProtectedTargetCode(root + u"*.*", ssfc::ProtectedFoldersFor(root + u"*.*")), 5u);
  test::TScriptedControl fc;
  fc->Attribute = {};
  std::vector<TFindEntry> before, after;
  FindEntries(root, u"*.*", before);
  EXPECT_FALSE(fc->ssDeleteFile(root));
  EXPECT_EQ(fc->ErrorCode(), 5u);
  EXPECT_EQ(fc->ErrorFile(), root);
  EXPECT_EQ(fc->FileCount(), 0);
  EXPECT_EQ(fc.Errors, 1);
  const std::u16string shown = test::kWindows ? u"C:" : u"/";
  ASSERT_EQ(fc.Messages.size(), 1u);
  EXPECT_EQ(fc.Messages[0], shown + u"フォルダの削除に失敗しました。\r\n処理を中止します。");
  FindEntries(root, u"*.*", after);
  EXPECT_EQ(after.size(), before.size());
}

TEST(FileControlProtected, SystemFoldersAreRefused) {
  const std::u16string folder = test::kWindows ? GetEnvironmentValue(u"SystemRoot") : u"/usr";
  ASSERT_FALSE(folder.empty());
  const std::u16string target = folder + kD + u"*.*";
  ASSERT_EQ(ssfc::ProtectedTargetCode(target, ssfc::ProtectedFoldersFor(target)), 19u);
  test::TScriptedControl fc;
  fc->Attribute = {};
  EXPECT_FALSE(fc->ssDeleteFile(folder + kD));
  EXPECT_EQ(fc->ErrorCode(), 19u);
  EXPECT_EQ(fc->ErrorFile(), folder + kD);
  ASSERT_EQ(fc.Messages.size(), 1u);
  EXPECT_EQ(fc.Messages[0], FullPathName(folder) + u"フォルダの削除に失敗しました。\r\n処理を中止します。");
  EXPECT_TRUE(DirectoryExists(folder));
}

TEST(FileControlProtected, CommonFoldersAreProtectedOnEveryDrive) {
  const std::u16string data = TssCommonFolder::CommonData();
  ASSERT_FALSE(data.empty());
  EXPECT_EQ(ssfc::ProtectedTargetCode(data + kD + u"*.*", ssfc::ProtectedFoldersFor(data + kD + u"*.*")), 19u);
  if (test::kWindows) {
    std::u16string other = TssCommonFolder::CompanyRoot() + u"\\*.*";
    other[0] = u'D';
    EXPECT_EQ(ssfc::ProtectedTargetCode(other, ssfc::ProtectedFoldersFor(other)), 19u);
    EXPECT_EQ(data, GetEnvironmentValue(u"ProgramData") + u"\\Morvane\\Common");
  }
  // The folders below them are the programs' own: not protected.
  const std::u16string below = data + kD + u"ErrorLog" + kD + u"*.*";
  EXPECT_EQ(ssfc::ProtectedTargetCode(below, ssfc::ProtectedFoldersFor(below)), 0u);
}

#ifdef _WIN32

// The real probe on the prefix's drive C: usable, and it leaves nothing behind.
TEST(FileControlDriveWin32, RealProbeOfAWritableDrive) {
  auto rootNames = [] {
    std::vector<TFindEntry> e;
    FindEntries(u"C:\\", u"*", e);
    std::vector<std::u16string> names;
    for (const auto& x : e) names.push_back(x.Name);
    return names;
  };
  const auto before = rootNames();
  TssFileControl fc;
  EXPECT_EQ(fc.DrvStatus(u'C'), 0u);
  EXPECT_TRUE(fc.DrvCheck(u'c', 1));
  EXPECT_TRUE(fc.DrvCheck(u'C', 0));
  EXPECT_EQ(rootNames(), before);
}

// A letter that names no drive: the probe fails with the system's code (wine: 3, path not
// found), which brings the general drive error dialog.
TEST(FileControlDriveWin32, RealProbeOfAnUnmappedLetter) {
  const DWORD drives = GetLogicalDrives();
  char16_t letter = 0;
  for (char16_t c = u'Y'; c >= u'D'; --c)
    if ((drives & (1u << (c - u'A'))) == 0) {
      letter = c;
      break;
    }
  ASSERT_NE(letter, 0);
  test::TScriptedControl fc;
  TssFileControlAccess::Of(fc.Control).ProbeDrive = [](char16_t d, int mode) { return ssfc::ProbeDriveCode(d, mode); };
  const uint32_t code = fc->DrvStatus(letter);
  EXPECT_NE(code, 0u);
  fc.Answers = {R::dmrRetry, R::dmrCancel};
  EXPECT_FALSE(fc->ssDeleteFile(std::u16string(1, letter) + u":\\RouteLog\\*.*"));
  EXPECT_EQ(fc->ErrorCode(), code);
  ASSERT_EQ(fc.Dialogs.size(), 2u);  // Retry asked again
  const std::u16string drive = std::u16string(1, letter) + u": ";
  const std::u16string expected = code == kErrorNotReady ? u"の準備が出来ていません" : u"のエラーです";
  EXPECT_EQ(fc.Dialogs[0].Msg, u"装置 " + drive + expected + u"\r確認してください");
}

bool CanCreateWindows() {
  const HWND h = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  if (h == nullptr) return false;
  DestroyWindow(h);
  return true;
}

// The real dialog on the screen, answered by another thread as a user would: Retry
// first (the focused default), then Cancel.
TEST(FileControlDriveWin32, RealDialogRetryThenCancel) {
  if (!CanCreateWindows()) GTEST_SKIP() << "no display for windows here";
  struct TSeen {
    std::wstring msg;
    int focusedId = 0;
  };
  std::vector<TSeen> seen;
  std::atomic<bool> done{false};
  std::thread user([&] {
    while (!done && seen.size() < 2) {
      const HWND form = FindWindowW(L"TfmMDialog", L"確認");
      if (form == nullptr || !IsWindowVisible(form)) {
        Sleep(20);
        continue;
      }
      TSeen s;
      wchar_t buf[256] = {};
      GetWindowTextW(GetDlgItem(form, 10), buf, 256);
      s.msg = buf;
      GUITHREADINFO gui{};
      gui.cbSize = sizeof gui;
      if (GetGUIThreadInfo(GetWindowThreadProcessId(form, nullptr), &gui) && gui.hwndFocus)
        s.focusedId = GetDlgCtrlID(gui.hwndFocus);
      seen.push_back(s);
      const HWND panel = GetDlgItem(form, 13);
      const int kind = seen.size() == 1 ? 5 : 3;  // dbkRetry, dbkCancel
      PostMessageW(GetDlgItem(panel, 100 + kind), BM_CLICK, 0, 0);
      while (IsWindow(form) && !done) Sleep(20);  // until that dialog is gone
    }
  });
  test::TScriptedControl fc;
  TssFileControlAccess::Of(fc.Control).ExecuteDialog = nullptr;  // the real dialog
  fc.ProbeCodes = {kErrorNotReady, kErrorNotReady};
  const bool ok = fc->DrvCheck(u'Q', 1);
  done = true;
  user.join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(fc->ErrorCode(), 21u);
  EXPECT_EQ(fc.Probes.size(), 2u);
  ASSERT_EQ(seen.size(), 2u);
  const std::wstring text(reinterpret_cast<const wchar_t*>(kNotReady.c_str()));
  EXPECT_EQ(seen[0].msg, text);
  EXPECT_EQ(seen[0].focusedId, 100 + 5);  // Retry is the default button
}

struct TShownWindow {
  bool found = false, visible = false;
  std::wstring caption, label;
  RECT client{}, label_rect{}, animation{};
};

TShownWindow FindProgressWindow(const wchar_t* title) {
  TShownWindow w;
  const HWND h = FindWindowW(L"TfmFileControl", title);
  if (h == nullptr) return w;
  w.found = true;
  w.visible = IsWindowVisible(h) != FALSE;
  wchar_t buf[256] = {};
  GetWindowTextW(h, buf, 256);
  w.caption = buf;
  GetClientRect(h, &w.client);
  if (const HWND label = GetDlgItem(h, 1)) {
    GetWindowTextW(label, buf, 256);
    w.label = buf;
    GetWindowRect(label, &w.label_rect);
    MapWindowPoints(nullptr, h, reinterpret_cast<POINT*>(&w.label_rect), 2);
  }
  if (const HWND ani = GetDlgItem(h, 2)) {
    GetWindowRect(ani, &w.animation);
    MapWindowPoints(nullptr, h, reinterpret_cast<POINT*>(&w.animation), 2);
  }
  return w;
}

// A clock whose message pump looks at the progress window between files.
class TWindowWatch : public TManualClock {
 public:
  explicit TWindowWatch(const wchar_t* title) : TManualClock({2024, 5, 1, 0, 0, 0, 0}), FTitle(title) {}
  void ProcessMessages() override {
    TManualClock::ProcessMessages();
    SystemClock().ProcessMessages();
    Seen.push_back(FindProgressWindow(FTitle));
  }
  std::vector<TShownWindow> Seen;

 private:
  const wchar_t* FTitle;
};

TEST(FileControlDriveWin32, ProgressWindowDuringAnOperation) {
  if (!CanCreateWindows()) GTEST_SKIP() << "no display for windows here";
  test::TScratch dir;
  dir.File({u"p", u"1.txt"});
  dir.File({u"p", u"2.txt"});
  test::TScriptedControl fc;
  TWindowWatch watch(L"ファイル削除");
  TssFileControlAccess::Of(fc.Control).Clock = &watch;
  fc->EnabledDialog = true;
  fc->Dialog.Title = u"ファイル削除";
  fc->Dialog.Caption = u"ログを削除しています";
  EXPECT_TRUE(fc->ssDeleteFile(dir({u"p", u"*.*"})));
  ASSERT_EQ(watch.Seen.size(), 2u);
  const TShownWindow& w = watch.Seen[0];
  ASSERT_TRUE(w.found);
  EXPECT_TRUE(w.visible);
  EXPECT_EQ(w.caption, L"ファイル削除");
  EXPECT_EQ(w.label, L"ログを削除しています");
  // The animation 20 pixels below the label; client height = label + animation + 30.
  const int labelH = w.label_rect.bottom - w.label_rect.top, aniH = w.animation.bottom - w.animation.top;
  EXPECT_EQ(w.animation.top, w.label_rect.bottom + 20);
  EXPECT_EQ(w.client.bottom, labelH + aniH + 30);
  EXPECT_NEAR((w.animation.left + w.animation.right) / 2, w.client.right / 2, 1);
  EXPECT_FALSE(FindProgressWindow(L"ファイル削除").found);  // freed afterwards

  // Off by default: no window.
  test::TScriptedControl quiet;
  TWindowWatch watch2(L"ファイル削除");
  TssFileControlAccess::Of(quiet.Control).Clock = &watch2;
  dir.File({u"p", u"3.txt"});
  quiet->Dialog.Title = u"ファイル削除";
  EXPECT_TRUE(quiet->ssDeleteFile(dir({u"p", u"*.*"})));
  ASSERT_EQ(watch2.Seen.size(), 1u);
  EXPECT_FALSE(watch2.Seen[0].found);
}

TEST(FileControlDriveWin32, ProgressWindowIsHiddenWhenAnErrorIsReported) {
  if (!CanCreateWindows()) GTEST_SKIP() << "no display for windows here";
  test::TScratch dir;
  dir.File({u"e", u"sub", u"x.txt"});
  test::TScriptedControl fc;
  fc->EnabledDialog = true;
  fc->Dialog.Title = u"削除エラー";
  std::vector<TShownWindow> atError;
  fc->OnError = [&] { atError.push_back(FindProgressWindow(L"削除エラー")); };
  EXPECT_FALSE(fc->ssDeleteFile(dir({u"e"}) + kD));  // the subfolder keeps the folder
  ASSERT_EQ(atError.size(), 1u);
  EXPECT_TRUE(atError[0].found);
  EXPECT_FALSE(atError[0].visible);
}

#endif  // _WIN32

}  // namespace
