// TssMessageDialog: the component library's modal message box (icon, message, a row of
// buttons from twelve kinds with Japanese captions, an optional second line with a
// system name and a four-digit error code). Execute builds the TfmMDialog window in code,
// shows it modally and returns the button that ended it.
//
// On Windows this is a real Win32 dialog. The host build has no windows: Execute asks
// the presenter installed with SetHeadlessPresenter (tests), or, without one, returns
// the result of the default button.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zrkq {

enum class TssMDialogBtnKind : int {
  dbkYes, dbkOk, dbkNo, dbkCancel, dbkAbort, dbkRetry, dbkClose, dbkIgnore, dbkAll, dbkHelp, dbkReInput, dbkContinue
};

// A set of button kinds: element n is bit n.
class TssMDialogBtnKinds {
 public:
  constexpr TssMDialogBtnKinds() = default;
  constexpr TssMDialogBtnKinds(std::initializer_list<TssMDialogBtnKind> kinds) {
    for (TssMDialogBtnKind k : kinds) FBits |= Bit(k);
  }
  constexpr bool Contains(TssMDialogBtnKind k) const { return (FBits & Bit(k)) != 0; }
  constexpr void Include(TssMDialogBtnKind k) { FBits |= Bit(k); }
  constexpr void Exclude(TssMDialogBtnKind k) { FBits &= static_cast<uint16_t>(~Bit(k)); }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr uint16_t Bits() const { return FBits; }
  constexpr bool operator==(const TssMDialogBtnKinds&) const = default;

 private:
  static constexpr uint16_t Bit(TssMDialogBtnKind k) { return static_cast<uint16_t>(1u << static_cast<int>(k)); }
  uint16_t FBits = 0;
};

enum class TssMDialogModalResult : int {
  dmrNone, dmrOk, dmrCancel, dmrAbort, dmrRetry, dmrIgnore, dmrYes, dmrNo, dmrAll, dmrClose, dmrReInput, dmrContinue
};

// The platform's message types.
enum class TMsgDlgType : int { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// The platform's form positions.
enum class TPosition : int {
  poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter, poMainFormCenter,
  poOwnerFormCenter
};

// Colours as 0x00BBGGRR; clBtnFace stands for the system's button face colour.
using TColor = uint32_t;
inline constexpr TColor clBtnFace = 0xFF00000F;
inline constexpr TColor clYellow = 0x0000FFFF;

class TssMDialogOption {
 public:
  TPosition Position() const { return FPosition; }
  void SetPosition(TPosition p) {
    FPosition = p;
    FScreenCenter = p == TPosition::poScreenCenter;
  }
  bool ScreenCenter() const { return FScreenCenter; }
  void SetScreenCenter(bool v) {
    FScreenCenter = v;
    FPosition = v ? TPosition::poScreenCenter : TPosition::poDesigned;
  }
  int Top = 0;
  int Left = 0;
  void Assign(const TssMDialogOption& o) { *this = o; }

 private:
  TPosition FPosition = TPosition::poScreenCenter;
  bool FScreenCenter = true;
};

// A window handle (HWND on Windows), 0 for none.
using TWindowHandle = uintptr_t;

using TAdjustPosEvent = std::function<void(int& top, int& left, int height, int width)>;

class TssMessageDialog {
 public:
  // owner: the window the dialog belongs to; 0 takes the application's main window.
  explicit TssMessageDialog(TWindowHandle owner = 0) : FOwner(owner) {}

  std::u16string Title;
  std::u16string Msg;
  std::u16string SystemName;
  int ErrorCode = 0;
  TssMDialogBtnKind DefaultButton = TssMDialogBtnKind::dbkYes;
  TssMDialogBtnKinds Buttons{TssMDialogBtnKind::dbkYes};
  TMsgDlgType IconType = TMsgDlgType::mtCustom;
  TColor Color = clBtnFace;
  TssMDialogOption PosOption;
  int HelpContext = 0;
  TAdjustPosEvent OnAdjustPos;

  TssMDialogModalResult Execute();
  TssMDialogModalResult ModalResult() const { return FModalResult; }

  // The second line: "[" + system name + "]" and " エラーコード：" + the code as %4.4d.
  static std::u16string BuildSubMessage(const std::u16string& systemName, int errorCode);
  // The buttons actually shown, in their fixed left-to-right order.
  static std::vector<TssMDialogBtnKind> ButtonOrder(TssMDialogBtnKinds buttons);
  static std::u16string ButtonCaption(TssMDialogBtnKind kind);
  static TssMDialogModalResult ButtonResult(TssMDialogBtnKind kind);

  // Host builds only: decides what a dialog returns (tests script the user's answer).
  using THeadlessPresenter = std::function<TssMDialogModalResult(const TssMessageDialog&)>;
  static void SetHeadlessPresenter(THeadlessPresenter presenter);

 private:
  TWindowHandle FOwner;
  TssMDialogModalResult FModalResult = TssMDialogModalResult::dmrNone;
};

}  // namespace zrkq
