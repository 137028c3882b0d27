// ZRKQSelectSystem: the selection dialog TFMZRKQSelectSystem, the tool's main window.
// The user picks the product line and presses 実行: the dialog runs the recovery on a
// progress form (TFMZRKQMonitoringMain over a TFMZRKQMonitoringWindow), reports the
// outcome in a message dialog and closes, which ends the program. 終了 (or Esc) closes
// it without doing anything.
//
// Win32 only. The controls are members; the layout values are kSelectSystemLayout.
// Nothing here raises: the run reports by its Boolean result, failures to create a
// window by Create's result.
#pragma once

#include <cstdint>
#include <string>

#include "components/ss_message_dialog.h"

struct HWND__;

namespace zrkq {

// One control's place (left, top, width, height within its parent) and its text.
struct TFormControlLayout {
  int Left, Top, Width, Height;
  const char16_t* Text;
};

// The selection form's layout, in pixels at 96 dpi; at another DPI every value is scaled
// by dpi / 96 (components/ss_dpi.h) and the fonts keep their point size.
struct TSelectSystemLayout {
  static constexpr int ClientWidth = 275;
  static constexpr int ClientHeight = 223;
  static constexpr char16_t Caption[] = u"接続設定復旧ツール";
  static constexpr char16_t FontName[] = u"Tahoma";
  static constexpr int FormFontHeight = 11;  // pixels
  static constexpr int ControlFontHeight = 16;
  static constexpr TFormControlLayout Panel2{0, 0, 275, 22, u""};
  static constexpr TFormControlLayout pnlLeft{0, 22, 30, 104, u""};
  static constexpr TFormControlLayout pnlRight{245, 22, 30, 104, u""};
  static constexpr TFormControlLayout pnlbtm{0, 126, 275, 97, u""};
  static constexpr TFormControlLayout grbIKOUMOTO{30, 22, 215, 104, u"システムの選択"};
  // In the group box, 165 wide: with the Japanese font that stands in for Tahoma,
  // "ＺＯＲＡ３クラウド" needs 144 pixels besides the check glyph (13) and its gap, and a
  // width of 134 cut it off at "ＺＯＲＡ３クラ". The right edge stays inside the frame.
  static constexpr TFormControlLayout rabZora{44, 35, 165, 17, u"ＺＯＲＡ３クラウド"};
  static constexpr TFormControlLayout rabQv{44, 68, 165, 17, u"ＱＶ３クラウド"};
  static constexpr TFormControlLayout btnOK{60, 60, 75, 25, u"実行"};       // in pnlbtm
  static constexpr TFormControlLayout btnCancel{152, 60, 75, 25, u"終了"};  // in pnlbtm
};

// The messages of the dialog.
inline constexpr char16_t kSelectSystemMessage[] = u"システムを選択してください。";
inline constexpr char16_t kRecoverySucceededMessage[] = u"復旧処理に成功しました。";
inline constexpr char16_t kRecoveryFailedMessage[] = u"復旧処理に失敗しました。";
inline constexpr char16_t kInformationTitle[] = u"情報";
inline constexpr char16_t kErrorTitle[] = u"エラー";

class TFMZRKQSelectSystem {
 public:
  TFMZRKQSelectSystem();
  ~TFMZRKQSelectSystem();
  TFMZRKQSelectSystem(const TFMZRKQSelectSystem&) = delete;
  TFMZRKQSelectSystem& operator=(const TFMZRKQSelectSystem&) = delete;

  // Creates the window and its controls (hidden, centred on the screen) and calls
  // FormCreate. False when a window could not be created.
  bool Create();
  // Shows the form as the application's main window (calls FormShow).
  void Show();
  // Runs the message loop of the main form until it is closed; the exit code of the
  // loop (0 after a close).
  int RunMessageLoop();
  // Shows the form modally: the message loop until it is closed. The start-up does not
  // use it (it runs the form as the main form).
  int Execute();

  // The chosen product line: true ＺＯＲＡ３クラウド, false ＱＶ３クラウド.
  bool IsZora = false;

  // Event handlers.
  void FormCreate();
  void FormShow();
  void rabZoraClick();
  void rabQvClick();
  void btnOKClick();
  void btnCancelClick();

  // One message in the system's message dialog (OK only, centred on the main form);
  // waits until it is dismissed. Information: title "情報"; error: title "エラー" on
  // yellow.
  static void ShowMessageDialog(TMsgDlgType kind, const std::u16string& text);

  HWND__* Handle() const { return FHandle; }
  // Called by the window procedure of the form and its panels.
  intptr_t WindowProc(HWND__* h, unsigned msg, uintptr_t wp, intptr_t lp);

 private:
  void CreateControls();
  // The fonts at FDpi, given to the form and its controls.
  void MakeFonts();
  // Every control at its place of the layout at FDpi.
  void LayoutControls();
  // The width of a radio button at FDpi: the layout's, or what its caption needs.
  int RadioWidth(HWND__* radio, const TFormControlLayout& l) const;
  // WM_DPICHANGED: fonts and places at the new DPI, the window at the suggested place
  // (a RECT).
  void DpiChanged(int dpi, const void* suggested);
  // Closes the form: ends the message loop and so the program.
  void Close();
  // Keys the form answers before the focused control does (Esc presses 終了).
  bool PreviewKey(const void* msg);
  // The default look back on 実行 once the focus has left the push buttons.
  void ShowDefaultButton();

  HWND__* FHandle = nullptr;
  HWND__* Panel2 = nullptr;
  HWND__* pnlLeft = nullptr;
  HWND__* pnlRight = nullptr;
  HWND__* pnlbtm = nullptr;
  HWND__* grbIKOUMOTO = nullptr;  // the container that holds the frame and the radios
  HWND__* grbFrame = nullptr;     // the group box frame with its caption
  HWND__* rabZora = nullptr;
  HWND__* rabQv = nullptr;
  HWND__* btnOK = nullptr;
  HWND__* btnCancel = nullptr;
  int FDpi = 96;                 // the DPI the form is laid out at
  void* FFormFont = nullptr;     // HFONT, Tahoma 11 px at 96 dpi
  void* FControlFont = nullptr;  // HFONT, Tahoma 16 px at 96 dpi
  // Set while a recovery run is in progress (see btnOKClick).
  bool FRunning = false;
  bool FClosed = false;
  // The control that had the focus when the form was last deactivated (a message
  // dialog took over); it gets it back when the form is active again.
  HWND__* FLastFocus = nullptr;
  bool FModal = false;  // shown by Execute, not as the main form
};

}  // namespace zrkq
