// TssMessageDialog: the portable rules of the dialog. The window itself is in
// ss_message_dialog_win32.cpp; the host's answer without a window in _posix.cpp.
#include "components/ss_message_dialog.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "components/ss_dpi.h"
#include "platform/file.h"

namespace zrkq {

namespace {

using K = TssMDialogBtnKind;
using R = TssMDialogModalResult;

struct TButtonKindInfo {
  K Kind;
  const char16_t* Name;
  const char16_t* Caption;
  R Result;
};

// In the order the buttons are laid out, left to right: Cancel and Help always come
// last, whatever their place in the enumeration.
constexpr std::array<TButtonKindInfo, kMDialogBtnKindCount> kButtons{{
    {K::dbkYes, u"btnYes", u"はい(&Y)", R::dmrYes},
    {K::dbkOk, u"btnOk", u"OK", R::dmrOk},
    {K::dbkNo, u"btnNo", u"いいえ(&N)", R::dmrNo},
    {K::dbkContinue, u"btnContinue", u"続行", R::dmrContinue},
    {K::dbkAbort, u"btnAbort", u"中止(&A)", R::dmrAbort},
    {K::dbkRetry, u"btnRetry", u"再試行(&R)", R::dmrRetry},
    {K::dbkClose, u"btnClose", u"閉じる(&C)", R::dmrClose},
    {K::dbkIgnore, u"btnIgnore", u"無視(&I)", R::dmrIgnore},
    {K::dbkAll, u"btnAll", u"すべて", R::dmrAll},
    {K::dbkReInput, u"btnReInput", u"再入力(&R)", R::dmrReInput},
    {K::dbkCancel, u"btnCancel", u"ｷｬﾝｾﾙ", R::dmrCancel},
    {K::dbkHelp, u"btnHelp", u"ﾍﾙﾌﾟ(&H)", R::dmrNone},
}};

const TButtonKindInfo& InfoOf(K kind) {
  for (const TButtonKindInfo& s : kButtons)
    if (s.Kind == kind) return s;
  return kButtons.back();  // unreachable for valid kinds; the help button does nothing
}

TssMessageDialog::THeadlessPresenter& Presenter() {
  static TssMessageDialog::THeadlessPresenter presenter;
  return presenter;
}

TssMessageDialog::THelpHandler& HelpHandler() {
  static TssMessageDialog::THelpHandler handler;
  return handler;
}

}  // namespace

TssMDialogModalResult TssMessageDialog::Execute() {
  FModalResult = Presenter() ? Presenter()(*this) : ShowWindowModal();
  return FModalResult;
}

TssMDialogModalResult TssMessageDialog::DefaultResult() const {
  const R focused = ButtonResult(FocusedButton());
  if (focused != R::dmrNone) return focused;
  for (K k : ShownButtons())
    if (ButtonResult(k) != R::dmrNone) return ButtonResult(k);
  return R::dmrYes;  // not reached: Help never stands alone
}

std::u16string TssMessageDialog::BuildSubMessage(const std::u16string& systemName, int errorCode) {
  std::u16string sub;
  if (!systemName.empty()) sub = u"[" + systemName + u"]";
  if (errorCode > 0) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%4.4d", errorCode);
    sub += u" エラーコード：";
    for (const char* p = digits; *p; ++p) sub += static_cast<char16_t>(*p);
  }
  return sub;
}

std::vector<TssMDialogBtnKind> TssMessageDialog::ButtonOrder(TssMDialogBtnKinds buttons) {
  if (buttons.Empty() || buttons == TssMDialogBtnKinds{K::dbkHelp}) buttons.Include(K::dbkYes);
  std::vector<K> order;
  for (const TButtonKindInfo& s : kButtons)
    if (buttons.Contains(s.Kind)) order.push_back(s.Kind);
  return order;
}

std::u16string TssMessageDialog::ButtonCaption(TssMDialogBtnKind kind) { return InfoOf(kind).Caption; }
TssMDialogModalResult TssMessageDialog::ButtonResult(TssMDialogBtnKind kind) { return InfoOf(kind).Result; }
std::u16string TssMessageDialog::ButtonName(TssMDialogBtnKind kind) { return InfoOf(kind).Name; }

char16_t TssMessageDialog::ButtonAccelerator(TssMDialogBtnKind kind) {
  const std::u16string caption = ButtonCaption(kind);
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != u'&') continue;
    if (caption[i + 1] == u'&') {  // "&&" is a literal ampersand
      ++i;
      continue;
    }
    const char16_t c = caption[i + 1];
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
  }
  return 0;
}

TssMDialogBtnKind TssMessageDialog::InitialFocus(TssMDialogBtnKinds buttons, TssMDialogBtnKind defaultButton) {
  const std::vector<K> shown = ButtonOrder(buttons);
  return std::find(shown.begin(), shown.end(), defaultButton) != shown.end() ? defaultButton : shown.front();
}

TssMDialogModalResult TssMessageDialog::KeyResult(TKey key, TssMDialogBtnKinds buttons) {
  const std::vector<K> shown = ButtonOrder(buttons);
  auto has = [&](K k) { return std::find(shown.begin(), shown.end(), k) != shown.end(); };
  switch (key) {
    case TKey::F9: return has(K::dbkNo) ? R::dmrNo : R::dmrNone;
    case TKey::Escape: return has(K::dbkCancel) ? R::dmrCancel : R::dmrNone;
  }
  return R::dmrNone;
}

std::u16string TssMessageDialog::Caption(const std::u16string& title, const std::u16string& mainWindowText,
                                         const std::u16string& executablePath) {
  if (!title.empty()) return title;
  if (!mainWindowText.empty()) return mainWindowText;
  return ChangeFileExt(ExtractFileName(executablePath), u"");
}

void TssMessageDialog::SetHeadlessPresenter(THeadlessPresenter presenter) { Presenter() = std::move(presenter); }

void TssMessageDialog::SetHelpHandler(THelpHandler handler) { HelpHandler() = std::move(handler); }

void TssMessageDialog::ShowHelp(int helpContext) {
  if (HelpHandler()) HelpHandler()(helpContext);
}

TfmMDialogLayout ComputeMDialogLayout(const TfmMDialogMeasures& m, int dpi) {
  using M = TfmMDialogMetrics;
  const auto S = [dpi](int value) { return ScaleToDpi(value, dpi); };
  TfmMDialogLayout l;
  // 1. Back to the initial client area; the panel grows by the second line.
  l.ClientWidth = S(M::ClientWidth);
  l.ClientHeight = S(M::ClientHeight) + m.SubHeight;
  const int panelHeight = S(M::PanelHeight) + m.SubHeight;
  // 3. Width: room for the message (and icon), the buttons, the second line.
  l.ClientWidth =
      std::max({l.ClientWidth, m.MsgWidth + S(M::MsgWidthExtra) + m.IconWidth,
                m.ButtonCount * S(M::ButtonPitch) + S(M::ButtonsWidthExtra), m.SubWidth + S(M::SubWidthExtra)});
  // 4. Height: grows only once the message would reach the panel.
  const int needed = m.MsgHeight + panelHeight + S(M::HeightExtra);
  if (needed >= l.ClientHeight) l.ClientHeight = needed;
  // 5. Message right of the icon.
  l.Msg = {S(M::MsgLeft) + m.IconWidth, S(M::MsgTop), m.MsgWidth, m.MsgHeight};
  if (m.IconWidth > 0) l.Icon = {S(M::IconLeft), S(M::IconTop), m.IconWidth, m.IconHeight};
  l.Panel = {0, l.ClientHeight - panelHeight, l.ClientWidth, panelHeight};
  // 6. Second line right-aligned in the panel.
  if (m.SubWidth > 0 || m.SubHeight > 0)
    l.Sub = {l.Panel.Width - m.SubWidth - S(M::SubRightGap), S(M::SubTop), m.SubWidth, m.SubHeight};
  // 7. Buttons at index * pitch, then the group moves right to the centre (+2).
  for (int i = 0; i < m.ButtonCount; ++i)
    l.Buttons.push_back({i * S(M::ButtonPitch), 0, S(M::ButtonWidth), S(M::ButtonHeight)});
  if (!l.Buttons.empty()) {
    const int shift = (l.ClientWidth - l.Buttons.back().Right() - l.Buttons.front().Left) / 2 + S(M::CentreNudge);
    for (TfmMDialogRect& b : l.Buttons) b.Left += shift;
  }
  return l;
}

TfmMDialogFonts MDialogFonts(bool ownerIsForm) {
  // The panel and the buttons take the name "ＭＳ Ｐゴシック" but keep the form's size.
  const TfmMDialogFont dialog =
      ownerIsForm ? TfmMDialogFont{u"ＭＳ ゴシック", 12} : TfmMDialogFont{u"ＭＳ Ｐゴシック", 9};
  const TfmMDialogFont proportional{u"ＭＳ Ｐゴシック", dialog.Size};
  return {dialog, proportional, {u"ＭＳ Ｐゴシック", 11}, proportional};
}

}  // namespace zrkq
