// TssMessageDialog: the component library's modal message box (icon, message, a row of
// buttons from twelve kinds with Japanese captions, an optional second line with a
// system name and a four-digit error code). Execute builds the TfmMDialog window in code,
// shows it modally and returns the button that ended it.
//
// Where the answer comes from:
// - With a presenter installed (SetHeadlessPresenter), Execute shows no window and
//   returns what the presenter answers, on both platforms. Tests use it to script the
//   user (and code under test on Windows that must not wait for a person).
// - Otherwise on Windows the TfmMDialog window (ss_message_dialog_win32.cpp) is shown
//   and the modal loop runs until a button, F9 (with a No button), Escape (with a
//   Cancel button) or closing the window ends it. When the window cannot be created (no
//   desktop, e.g. a test under wine without a display) Execute returns dmrNone at once.
//   A WM_QUIT met in the modal loop ends the dialog with dmrNone and is posted again.
// - Otherwise on the host (no windows) Execute returns DefaultResult(): the result of
//   the button that would have the focus, as if the user pressed Enter.
//
// The portable rules (button order, captions, results, second line, focus, keys, the
// layout arithmetic and the fonts) are functions here, so the host tests check the
// same rules that the Windows dialog applies. The dialog never throws.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace zrkq {

enum class TssMDialogBtnKind : int {
  dbkYes,
  dbkOk,
  dbkNo,
  dbkCancel,
  dbkAbort,
  dbkRetry,
  dbkClose,
  dbkIgnore,
  dbkAll,
  dbkHelp,
  dbkReInput,
  dbkContinue
};
inline constexpr int kMDialogBtnKindCount = 12;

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
  dmrNone,
  dmrOk,
  dmrCancel,
  dmrAbort,
  dmrRetry,
  dmrIgnore,
  dmrYes,
  dmrNo,
  dmrAll,
  dmrClose,
  dmrReInput,
  dmrContinue
};

// The platform's message types.
enum class TMsgDlgType : int { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// The platform's form positions.
enum class TPosition : int {
  poDesigned,
  poDefault,
  poDefaultPosOnly,
  poDefaultSizeOnly,
  poScreenCenter,
  poDesktopCenter,
  poMainFormCenter,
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

// Called before the dialog is shown with its place (already centred as the position
// option says) and its outer size; the dialog is moved to the top and left it leaves.
using TAdjustPosEvent = std::function<void(int& top, int& left, int height, int width)>;

class TssMessageDialog {
 public:
  // owner: the window the dialog belongs to; 0 takes the application's main window
  // (the first visible unowned window of the calling thread).
  explicit TssMessageDialog(TWindowHandle owner = 0) : FOwner(owner) {}

  std::u16string Title;  // empty: the application's title (main window text, else the program name)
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
  TWindowHandle Owner() const { return FOwner; }

  // What Execute shows, from the current properties.
  std::vector<TssMDialogBtnKind> ShownButtons() const { return ButtonOrder(Buttons); }
  std::u16string SubMessage() const { return BuildSubMessage(SystemName, ErrorCode); }
  TssMDialogBtnKind FocusedButton() const { return InitialFocus(Buttons, DefaultButton); }
  // The answer when nobody is asked: the focused button's result, or (the help button
  // has none) the first shown button that has one.
  TssMDialogModalResult DefaultResult() const;

  // The second line: "[" + system name + "]" when there is a name, then " エラーコード："
  // + the code as %4.4d when the code is above 0; empty when neither.
  static std::u16string BuildSubMessage(const std::u16string& systemName, int errorCode);
  // The buttons actually shown, in their fixed left-to-right (and tab) order: Yes, OK,
  // No, Continue, Abort, Retry, Close, Ignore, All, ReInput, Cancel, Help. An empty set,
  // or one with only Help, shows Yes as well.
  static std::vector<TssMDialogBtnKind> ButtonOrder(TssMDialogBtnKinds buttons);
  static std::u16string ButtonCaption(TssMDialogBtnKind kind);
  // dmrNone for dbkHelp: it opens help and leaves the dialog open.
  static TssMDialogModalResult ButtonResult(TssMDialogBtnKind kind);
  // The button kind's control name ("btnYes", ...).
  static std::u16string ButtonName(TssMDialogBtnKind kind);
  // The upper-case accelerator letter of a caption ("再試行(&R)" -> 'R'), 0 for none.
  static char16_t ButtonAccelerator(TssMDialogBtnKind kind);
  // The default button when it is shown, else the first shown button.
  static TssMDialogBtnKind InitialFocus(TssMDialogBtnKinds buttons, TssMDialogBtnKind defaultButton);

  // The keys the dialog itself answers (key preview): F9 ends with dmrNo only when a No
  // button is shown, Escape with dmrCancel only when a Cancel button is shown; dmrNone
  // means the key does nothing.
  enum class TKey { F9, Escape };
  static TssMDialogModalResult KeyResult(TKey key, TssMDialogBtnKinds buttons);

  // The caption: the title, else the main window's text, else the program's file name
  // without its extension.
  static std::u16string Caption(const std::u16string& title, const std::u16string& mainWindowText,
                                const std::u16string& executablePath);

  // Decides what Execute returns without showing a window (both platforms); an empty
  // function removes it. Process-wide; set it from the main thread only.
  using THeadlessPresenter = std::function<TssMDialogModalResult(const TssMessageDialog&)>;
  static void SetHeadlessPresenter(THeadlessPresenter presenter);

  // The application's help: called with the help context by the help button (and F1)
  // of a shown dialog, which stays open. Without a handler nothing happens: this system
  // ships no help file. Process-wide.
  using THelpHandler = std::function<void(int helpContext)>;
  static void SetHelpHandler(THelpHandler handler);
  static void ShowHelp(int helpContext);

 private:
  TssMDialogModalResult ShowWindowModal();  // per platform
  TWindowHandle FOwner;
  TssMDialogModalResult FModalResult = TssMDialogModalResult::dmrNone;
};

// ---- TfmMDialog's layout and fonts (portable arithmetic; the Windows form measures its
// labels and applies the result) ----

// The layout values of the dialog, in pixels at 96 dpi; at another DPI they are scaled
// by dpi / 96 (components/ss_dpi.h), and the measured sizes are those of the fonts at
// that DPI.
struct TfmMDialogMetrics {
  static constexpr int ClientWidth = 300;  // initial client area
  static constexpr int ClientHeight = 96;
  static constexpr int MsgTop = 15;    // lblMsg
  static constexpr int MsgLeft = 32;   // + the icon's width with an icon
  static constexpr int IconLeft = 14;  // imgIcon
  static constexpr int IconTop = 13;
  static constexpr int PanelHeight = 34;  // pnlBtn, + the second line's height
  static constexpr int SubTop = 30;       // lblSubMsg, in the panel
  static constexpr int SubRightGap = 5;
  static constexpr int ButtonWidth = 90;
  static constexpr int ButtonHeight = 25;
  static constexpr int ButtonPitch = 98;    // left = index * pitch before centring
  static constexpr int MsgWidthExtra = 56;  // width >= msg width + 56 (+ icon)
  static constexpr int ButtonsWidthExtra = 36;
  static constexpr int SubWidthExtra = 10;
  static constexpr int HeightExtra = 32;  // height >= msg height + panel + 32
  static constexpr int CentreNudge = 2;   // the button group sits 2 px right of centre
};

struct TfmMDialogRect {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  int Right() const { return Left + Width; }
  int Bottom() const { return Top + Height; }
  bool operator==(const TfmMDialogRect&) const = default;
};

// The measured natural sizes of the contents. Icon and second line are 0 x 0 when absent.
struct TfmMDialogMeasures {
  int MsgWidth = 0, MsgHeight = 0;
  int IconWidth = 0, IconHeight = 0;
  int SubWidth = 0, SubHeight = 0;
  int ButtonCount = 1;
};

// Rectangles in the dialog's client coordinates, except Sub and Buttons, which are in
// the panel's (their parent).
struct TfmMDialogLayout {
  int ClientWidth = 0, ClientHeight = 0;
  TfmMDialogRect Msg, Icon, Panel, Sub;
  std::vector<TfmMDialogRect> Buttons;
};

// AdjustPos for the kinds of owner this system has (an ordinary form or none), at dpi
// (the measures are pixels at that DPI).
TfmMDialogLayout ComputeMDialogLayout(const TfmMDialogMeasures& m, int dpi = 96);

// A font by its face name and point size; the character set is always Shift-JIS and
// the colour the window text colour.
struct TfmMDialogFont {
  std::u16string Name;
  int Size = 0;
  bool operator==(const TfmMDialogFont&) const = default;
};
struct TfmMDialogFonts {
  TfmMDialogFont Dialog;  // the form and lblMsg
  TfmMDialogFont Panel;   // pnlBtn
  TfmMDialogFont SubMsg;  // lblSubMsg
  TfmMDialogFont Button;
};
// The fonts by the kind of the owner form: an ordinary form ("ＭＳ ゴシック" 12) or
// no form ("ＭＳ Ｐゴシック" 9). This system has none of the library's own base forms.
TfmMDialogFonts MDialogFonts(bool ownerIsForm);

}  // namespace zrkq
