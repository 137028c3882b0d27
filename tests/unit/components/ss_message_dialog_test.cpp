// TssMessageDialog's portable rules: what the dialog shows and answers, and the layout
// arithmetic. The real window is checked end to end in tests/e2e under wine.
#include "components/ss_message_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/ss_dpi.h"
#include "platform/text.h"

using namespace zrkq;

namespace {

using K = TssMDialogBtnKind;
using R = TssMDialogModalResult;

// Converts to UTF-8 so that gtest can print a UTF-16 string in traces and failure messages.
std::string Show(const std::u16string& s) { return Utf16ToUtf8(s); }

// Removes the presenter however a test ends.
struct TPresenterGuard {
  // The presenter is static state, and clearing it in the destructor keeps it from reaching later
  // tests, even when an assertion ends this one early.
  ~TPresenterGuard() { TssMessageDialog::SetHeadlessPresenter(nullptr); }
};

// Whatever order the set is given in, ButtonOrder lists its buttons in one order: Yes, Ok, No,
// Continue, Abort, Retry, Close, Ignore, All, ReInput, Cancel, Help. The last case shows all
// twelve. An empty set shows Yes, and a set holding only Help gains Yes in front of it.
TEST(MessageDialog, ButtonsAreShownInTheirFixedOrder) {
  struct TCase {
    TssMDialogBtnKinds Set;
    std::vector<K> Order;
  } cases[] = {
      {{K::dbkCancel, K::dbkRetry}, {K::dbkRetry, K::dbkCancel}},
      {{}, {K::dbkYes}},
      {{K::dbkHelp}, {K::dbkYes, K::dbkHelp}},
      {{K::dbkHelp, K::dbkCancel, K::dbkOk}, {K::dbkOk, K::dbkCancel, K::dbkHelp}},
      {{K::dbkNo, K::dbkYes}, {K::dbkYes, K::dbkNo}},
      {{K::dbkReInput, K::dbkAll, K::dbkAbort, K::dbkContinue},
       {K::dbkContinue, K::dbkAbort, K::dbkAll, K::dbkReInput}},
      {{K::dbkYes, K::dbkOk, K::dbkNo, K::dbkCancel, K::dbkAbort, K::dbkRetry, K::dbkClose, K::dbkIgnore, K::dbkAll,
        K::dbkHelp, K::dbkReInput, K::dbkContinue},
       {K::dbkYes, K::dbkOk, K::dbkNo, K::dbkContinue, K::dbkAbort, K::dbkRetry, K::dbkClose, K::dbkIgnore, K::dbkAll,
        K::dbkReInput, K::dbkCancel, K::dbkHelp}},
  };
  // Bits() is printed so that a failing case can be told apart from the others.
  for (const TCase& c : cases) EXPECT_EQ(TssMessageDialog::ButtonOrder(c.Set), c.Order) << "set bits " << c.Set.Bits();
}

// Each kind has a component name, a caption, a modal result and an accelerator. The accelerator is
// the letter after & in the caption, or 0 when the caption has no &, so Retry and ReInput share R.
// Help is the only kind whose result is dmrNone.
TEST(MessageDialog, CaptionsResultsAndAccelerators) {
  struct TCase {
    K Kind;
    const char16_t* Name;
    const char16_t* Caption;
    R Result;
    char16_t Accelerator;
  } cases[] = {
      {K::dbkYes, u"btnYes", u"はい(&Y)", R::dmrYes, u'Y'},
      {K::dbkOk, u"btnOk", u"OK", R::dmrOk, 0},
      {K::dbkNo, u"btnNo", u"いいえ(&N)", R::dmrNo, u'N'},
      {K::dbkCancel, u"btnCancel", u"ｷｬﾝｾﾙ", R::dmrCancel, 0},
      {K::dbkAbort, u"btnAbort", u"中止(&A)", R::dmrAbort, u'A'},
      {K::dbkRetry, u"btnRetry", u"再試行(&R)", R::dmrRetry, u'R'},
      {K::dbkClose, u"btnClose", u"閉じる(&C)", R::dmrClose, u'C'},
      {K::dbkIgnore, u"btnIgnore", u"無視(&I)", R::dmrIgnore, u'I'},
      {K::dbkAll, u"btnAll", u"すべて", R::dmrAll, 0},
      {K::dbkHelp, u"btnHelp", u"ﾍﾙﾌﾟ(&H)", R::dmrNone, u'H'},
      {K::dbkReInput, u"btnReInput", u"再入力(&R)", R::dmrReInput, u'R'},
      {K::dbkContinue, u"btnContinue", u"続行", R::dmrContinue, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Show(c.Name));
    EXPECT_EQ(TssMessageDialog::ButtonName(c.Kind), c.Name);
    EXPECT_EQ(TssMessageDialog::ButtonCaption(c.Kind), c.Caption);
    EXPECT_EQ(TssMessageDialog::ButtonResult(c.Kind), c.Result);
    EXPECT_EQ(TssMessageDialog::ButtonAccelerator(c.Kind), c.Accelerator);
  }
  // The results are the published numbers 0..11.
  EXPECT_EQ(static_cast<int>(R::dmrNone), 0);
  EXPECT_EQ(static_cast<int>(R::dmrYes), 6);
  EXPECT_EQ(static_cast<int>(R::dmrContinue), 11);
}

// BuildSubMessage puts a nonempty system name in brackets. It adds the error code only when the
// code is positive, padded to four digits: 12 becomes 0012, while 12345 keeps all five digits.
// With an empty name and code 7, only the leading space and the code remain. A negative code is
// dropped, just like 0.
TEST(MessageDialog, SecondLine) {
  struct TCase {
    std::u16string System;
    int Code;
    std::u16string Expected;
  } cases[] = {
      {u"", 0, u""},
      {u"ZRKQ", 0, u"[ZRKQ]"},
      {u"ZRKQ", 12, u"[ZRKQ] エラーコード：0012"},
      {u"", 7, u" エラーコード：0007"},
      {u"ＺＯＲＡ３", 12345, u"[ＺＯＲＡ３] エラーコード：12345"},
      {u"ZRKQ", -5, u"[ZRKQ]"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(TssMessageDialog::BuildSubMessage(c.System, c.Code), c.Expected) << Show(c.System) << " " << c.Code;
}

// InitialFocus keeps the requested button when it is shown. Otherwise it takes the first shown
// button in the fixed order, so Ok comes before Cancel. With no buttons it falls back to Yes.
TEST(MessageDialog, FocusKeysAndTheAnswerWithoutAWindow) {
  EXPECT_EQ(TssMessageDialog::InitialFocus({K::dbkRetry, K::dbkCancel}, K::dbkRetry), K::dbkRetry);
  EXPECT_EQ(TssMessageDialog::InitialFocus({K::dbkCancel, K::dbkOk}, K::dbkYes), K::dbkOk);  // first in tab order
  EXPECT_EQ(TssMessageDialog::InitialFocus({}, K::dbkNo), K::dbkYes);

  using TKey = TssMessageDialog::TKey;
  // F9 answers No, and Escape answers Cancel, but only when that button is shown. Otherwise the
  // key gives dmrNone.
  EXPECT_EQ(TssMessageDialog::KeyResult(TKey::F9, {K::dbkYes, K::dbkNo}), R::dmrNo);
  EXPECT_EQ(TssMessageDialog::KeyResult(TKey::F9, {K::dbkOk, K::dbkCancel}), R::dmrNone);
  EXPECT_EQ(TssMessageDialog::KeyResult(TKey::Escape, {K::dbkRetry, K::dbkCancel}), R::dmrCancel);
  EXPECT_EQ(TssMessageDialog::KeyResult(TKey::Escape, {K::dbkYes, K::dbkNo}), R::dmrNone);

  // DefaultResult takes the result of the button that would get focus. When that button has no
  // result, as Help has none, it moves to the first shown button that has one.
  TssMessageDialog d;
  d.Buttons = {K::dbkRetry, K::dbkCancel};
  d.DefaultButton = K::dbkRetry;
  EXPECT_EQ(d.DefaultResult(), R::dmrRetry);
  d.DefaultButton = K::dbkHelp;  // not shown: the first button
  EXPECT_EQ(d.DefaultResult(), R::dmrRetry);
  d.Buttons = {K::dbkHelp, K::dbkCancel};  // Help focused has no result: the first that has one
  EXPECT_EQ(d.DefaultResult(), R::dmrCancel);
  d.Buttons = {};
  EXPECT_EQ(d.DefaultResult(), R::dmrYes);
}

// Execute hands the whole dialog to the headless presenter, which sees the shown order and the
// focused button. The presenter's answer is then kept in ModalResult, which starts at dmrNone.
TEST(MessageDialog, ExecuteAsksThePresenterAndKeepsTheResult) {
  TPresenterGuard guard;
  std::vector<std::u16string> seen;
  TssMessageDialog::SetHeadlessPresenter([&](const TssMessageDialog& d) {
    seen.push_back(d.Title + u"|" + d.Msg + u"|" + d.SubMessage());
    EXPECT_EQ(d.ShownButtons(), (std::vector<K>{K::dbkRetry, K::dbkCancel}));
    EXPECT_EQ(d.FocusedButton(), K::dbkRetry);
    return R::dmrCancel;
  });
  TssMessageDialog d;
  d.Title = u"確認";
  d.Msg = u"装置 C: の準備が出来ていません\r確認してください";
  d.SystemName = u"ZRKQ";
  d.ErrorCode = 21;
  d.Buttons = {K::dbkCancel, K::dbkRetry};
  d.DefaultButton = K::dbkRetry;
  EXPECT_EQ(d.ModalResult(), R::dmrNone);
  EXPECT_EQ(d.Execute(), R::dmrCancel);
  EXPECT_EQ(d.ModalResult(), R::dmrCancel);
  ASSERT_EQ(seen.size(), 1u);
  // The third part is the second line that SystemName and ErrorCode 21 produce, in the same form
  // as BuildSubMessage, with the code padded to 0021.
  EXPECT_EQ(seen[0], u"確認|装置 C: の準備が出来ていません\r確認してください|[ZRKQ] エラーコード：0021");

#ifndef _WIN32
  // The host without a presenter answers with the focused button.
  TssMessageDialog::SetHeadlessPresenter(nullptr);
  // With no presenter the answer is the focused Retry button, and the count in seen shows the old
  // presenter was not called again.
  EXPECT_EQ(d.Execute(), R::dmrRetry);
  EXPECT_EQ(d.ModalResult(), R::dmrRetry);
  EXPECT_EQ(seen.size(), 1u);
#endif
}

// Caption uses the given title if there is one, then the application title, then the program's
// file name without its extension. The dot in the folder name x.y checks that only the file name's
// extension is cut.
TEST(MessageDialog, CaptionFallsBackToTheApplication) {
  EXPECT_EQ(TssMessageDialog::Caption(u"エラー", u"Main", u"C:\\x\\ZRKQConfirmConnect.exe"), u"エラー");
  EXPECT_EQ(TssMessageDialog::Caption(u"", u"ZRKQ 接続確認", u"C:\\x\\ZRKQConfirmConnect.exe"), u"ZRKQ 接続確認");
#ifdef _WIN32
  EXPECT_EQ(TssMessageDialog::Caption(u"", u"", u"C:\\x.y\\ZRKQConfirmConnect.exe"), u"ZRKQConfirmConnect");
#else
  EXPECT_EQ(TssMessageDialog::Caption(u"", u"", u"/opt/x.y/zrkq_tool"), u"zrkq_tool");
#endif
}

// ScreenCenter follows Position: it is true only for poScreenCenter, and clearing it sets
// poDesigned. Assign copies the position together with Top and Left.
TEST(MessageDialog, PositionOptionKeepsItsTwoPropertiesInStep) {
  TssMDialogOption o;
  EXPECT_EQ(o.Position(), TPosition::poScreenCenter);
  EXPECT_TRUE(o.ScreenCenter());
  o.SetScreenCenter(false);
  EXPECT_EQ(o.Position(), TPosition::poDesigned);
  o.SetPosition(TPosition::poMainFormCenter);
  EXPECT_FALSE(o.ScreenCenter());
  o.SetPosition(TPosition::poScreenCenter);
  EXPECT_TRUE(o.ScreenCenter());
  o.Top = 5;
  o.Left = 7;
  TssMDialogOption copy;
  copy.Assign(o);
  EXPECT_EQ(copy.Position(), TPosition::poScreenCenter);
  EXPECT_EQ(copy.Top, 5);
  EXPECT_EQ(copy.Left, 7);
}

// Each case feeds in the measured message size, icon size, second-line size and button count. The
// width is at least 300; it grows to the message plus 56 plus the icon (400 + 56 + 32 = 488), or
// to the second line plus 10. The height is at least 96; otherwise it is the message plus 66 (31 +
// 66 = 97), plus the second line. Buttons are 98 apart, and the first starts at (width - (98n -
// 8)) / 2 + 2.
TEST(MessageDialog, LayoutTable) {
  using Rect = TfmMDialogRect;
  struct TCase {
    const char* Name;
    TfmMDialogMeasures In;
    int Width, Height;
    Rect Msg, Panel, Sub;
    std::vector<int> ButtonLefts;
  } cases[] = {
      // One OK button in a 300-pixel dialog: (300 - 90) / 2 + 2.
      {"short message, one button", {120, 16, 0, 0, 0, 0, 1}, 300, 96, {32, 15, 120, 16}, {0, 62, 300, 34}, {}, {107}},
      {"long message with icon widens",
       {400, 16, 32, 32, 0, 0, 1},
       488,
       96,
       {64, 15, 400, 16},
       {0, 62, 488, 34},
       {},
       {201}},
      {"message just fits: 212 + 56 + 32",
       {212, 16, 32, 32, 0, 0, 2},
       300,
       96,
       {64, 15, 212, 16},
       {0, 62, 300, 34},
       {},
       {58, 156}},
      {"two lines: 32 + 34 + 32 = 98",
       {200, 32, 32, 32, 0, 0, 2},
       300,
       98,
       {64, 15, 200, 32},
       {0, 64, 300, 34},
       {},
       {58, 156}},
      {"height exactly reached stays",
       {100, 30, 0, 0, 0, 0, 1},
       300,
       96,
       {32, 15, 100, 30},
       {0, 62, 300, 34},
       {},
       {107}},
      {"one pixel more grows", {100, 31, 0, 0, 0, 0, 1}, 300, 97, {32, 15, 100, 31}, {0, 63, 300, 34}, {}, {107}},
      {"second line grows the panel",
       {100, 16, 0, 0, 180, 15, 1},
       300,
       111,
       {32, 15, 100, 16},
       {0, 62, 300, 49},
       {115, 30, 180, 15},
       {107}},
      {"wide second line",
       {100, 16, 0, 0, 350, 15, 1},
       360,
       111,
       {32, 15, 100, 16},
       {0, 62, 360, 49},
       {5, 30, 350, 15},
       {137}},
      {"second line with a tall message",
       {100, 48, 0, 0, 180, 15, 1},
       300,
       129,
       {32, 15, 100, 48},
       {0, 80, 300, 49},
       {115, 30, 180, 15},
       {107}},
      {"three buttons: 3 * 98 + 36",
       {50, 16, 0, 0, 0, 0, 3},
       330,
       96,
       {32, 15, 50, 16},
       {0, 62, 330, 34},
       {},
       {24, 122, 220}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TfmMDialogLayout l = ComputeMDialogLayout(c.In);
    EXPECT_EQ(l.ClientWidth, c.Width);
    EXPECT_EQ(l.ClientHeight, c.Height);
    EXPECT_EQ(l.Msg, c.Msg);
    EXPECT_EQ(l.Panel, c.Panel);
    EXPECT_EQ(l.Sub, c.Sub);
    // The icon sits at 14, 13 at its measured size only when the measures give it a width.
    // Otherwise its rectangle is empty.
    const Rect icon = c.In.IconWidth ? Rect{14, 13, c.In.IconWidth, c.In.IconHeight} : Rect{};
    EXPECT_EQ(l.Icon, icon);
    std::vector<int> lefts;
    for (const Rect& b : l.Buttons) {
      lefts.push_back(b.Left);
      EXPECT_EQ(b.Top, 0);
      EXPECT_EQ(b.Width, 90);
      EXPECT_EQ(b.Height, 25);
    }
    EXPECT_EQ(lefts, c.ButtonLefts);
  }

  // All twelve buttons: 12 * 98 + 36 wide, the group 2 px right of centre.
  const TfmMDialogLayout all = ComputeMDialogLayout({10, 16, 0, 0, 0, 0, 12});
  // The width comes from the buttons alone: 1176 + 36 = 1212. The first button starts at (1212 -
  // 1168) / 2 + 2 = 24.
  EXPECT_EQ(all.ClientWidth, 1212);
  EXPECT_EQ(all.Buttons.front().Left, 24);
  EXPECT_EQ(all.Buttons.back().Left, 24 + 11 * 98);
}

// At another DPI every length of the design is scaled (the measures are already those
// of the fonts at that DPI): at 144 one OK button in a 450-pixel dialog lies at
// (450 - 135) / 2 + 3; at 96 the layout is the design's.
TEST(MessageDialog, LayoutScaledToTheDpi) {
  using Rect = TfmMDialogRect;
  const TfmMDialogMeasures shortMessage{180, 24, 48, 48, 0, 0, 1};
  // With a DPI argument, every design length is multiplied by DPI/96. At 144 the minimum width of
  // 300 becomes 450, the margins 32 and 34 become 48 and 51, and a 90 x 25 button becomes 135 x
  // 38.
  const TfmMDialogLayout at144 = ComputeMDialogLayout(shortMessage, 144);
  EXPECT_EQ(at144.ClientWidth, 450);
  EXPECT_EQ(at144.ClientHeight, 144);
  EXPECT_EQ(at144.Msg, (Rect{48 + 48, 23, 180, 24}));
  EXPECT_EQ(at144.Icon, (Rect{21, 20, 48, 48}));
  EXPECT_EQ(at144.Panel, (Rect{0, 93, 450, 51}));
  ASSERT_EQ(at144.Buttons.size(), 1u);
  EXPECT_EQ(at144.Buttons[0], (Rect{160, 0, 135, 38}));
  // Grown by the message, the buttons and the second line at 192: each rule's extra
  // length doubles.
  const TfmMDialogLayout at192 = ComputeMDialogLayout({700, 64, 0, 0, 400, 30, 2}, 192);
  EXPECT_EQ(at192.ClientWidth, 700 + 112);
  EXPECT_EQ(at192.ClientHeight, 64 + 68 + 30 + 64);
  EXPECT_EQ(at192.Sub, (Rect{812 - 400 - 10, 60, 400, 30}));
  EXPECT_EQ(at192.Buttons[1].Left - at192.Buttons[0].Left, 196);
  const TfmMDialogLayout twelve = ComputeMDialogLayout({10, 16, 0, 0, 0, 0, 12}, 192);
  EXPECT_EQ(twelve.ClientWidth, 2 * 1212);
  // Passing 96 gives the same layout width as the call without a DPI.
  EXPECT_EQ(ComputeMDialogLayout(shortMessage, 96).ClientWidth, ComputeMDialogLayout(shortMessage).ClientWidth);
}

// The design's lengths at a DPI, rounded as MulDiv rounds; rectangles scaled by their
// edges, so that controls that meet at 96 dpi still meet.
TEST(DisplayScaling, LengthsAndRectangles) {
  const struct {
    int Value, Dpi, Scaled;
  } lengths[] = {{275, 96, 275},  {275, 120, 344}, {223, 120, 279}, {11, 144, 17}, {-11, 144, -17},
                 {165, 120, 206}, {1, 120, 1},     {13, 240, 33},   {16, 192, 32}, {0, 240, 0}};
  // ScaleToDpi computes value * dpi / 96 and rounds halves away from zero. So 275 at 120 is
  // 343.75, which gives 344, and -11 at 144 is -16.5, which gives -17.
  for (const auto& l : lengths) EXPECT_EQ(ScaleToDpi(l.Value, l.Dpi), l.Scaled) << l.Value << " at " << l.Dpi;
  // pnlLeft (0, 22, 30 x 104), the group box (30, 22, 215 x 104) and pnlRight (from 245)
  // at 120 dpi: the box's width rounded on its own (269) would end it at 307, over
  // pnlRight, which begins at 306.
  const TDpiRect left = ScaleRectToDpi(0, 22, 30, 104, 120);
  // The box's left and right edges, 30 and 245, scale to 37.5 and 306.25 and round to 38 and 306,
  // so its width is 268. Its top and bottom, 22 and 126, give 28 and 158, so its height is 130.
  const TDpiRect box = ScaleRectToDpi(30, 22, 215, 104, 120);
  EXPECT_EQ(left.Left + left.Width, box.Left);
  EXPECT_EQ(box, (TDpiRect{38, 28, 268, 130}));
  EXPECT_EQ(ScaleRectToDpi(30, 22, 215, 104, 96), (TDpiRect{30, 22, 215, 104}));
}

// With true, every font has size 12 except the second line, and the dialog uses a different face
// from the panel and buttons. With false, the dialog and buttons drop to 9, while the second line
// stays at 11 in both cases.
TEST(MessageDialog, FontsFollowTheOwnerKind) {
  const TfmMDialogFonts form = MDialogFonts(true);
  EXPECT_EQ(form.Dialog, (TfmMDialogFont{u"ＭＳ ゴシック", 12}));
  EXPECT_EQ(form.Panel, (TfmMDialogFont{u"ＭＳ Ｐゴシック", 12}));
  EXPECT_EQ(form.SubMsg, (TfmMDialogFont{u"ＭＳ Ｐゴシック", 11}));
  EXPECT_EQ(form.Button, (TfmMDialogFont{u"ＭＳ Ｐゴシック", 12}));
  const TfmMDialogFonts none = MDialogFonts(false);
  EXPECT_EQ(none.Dialog, (TfmMDialogFont{u"ＭＳ Ｐゴシック", 9}));
  EXPECT_EQ(none.Button, (TfmMDialogFont{u"ＭＳ Ｐゴシック", 9}));
  EXPECT_EQ(none.SubMsg, (TfmMDialogFont{u"ＭＳ Ｐゴシック", 11}));
}

}  // namespace
