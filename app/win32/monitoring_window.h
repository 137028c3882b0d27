// The window of the progress form TFMZRKQMonitoringMain: a small window with the status
// text, a percentage scale and the progress bar, shown while the recovery runs. It is
// the TMonitoringView that the portable form drives (show, status text, progress step,
// close, pending messages). The selection dialog owns it and frees it after the run.
//
// Win32 only. The controls are members; the layout values are TMonitoringWindowLayout.
// Nothing here raises; a window that could not be created leaves the view without a
// window (its operations then do nothing and Handle() is 0).
#pragma once

#include <cstdint>
#include <string>

#include "app/monitoring_view.h"
#include "app/win32/select_system.h"

struct HWND__;

namespace zrkq {

// The progress form's layout, in pixels at 96 dpi; at another DPI every value is scaled
// by dpi / 96 (components/ss_dpi.h) and the fonts keep their point size.
struct TMonitoringWindowLayout {
  static constexpr int ClientWidth = 382;
  static constexpr int ClientHeight = 125;
  static constexpr char16_t Caption[] = u"復旧中";
  static constexpr char16_t FontName[] = u"Tahoma";
  static constexpr int FormFontHeight = 11;    // pixels
  static constexpr int StatusFontHeight = 16;  // bold
  static constexpr char16_t ScaleFontName[] = u"ＭＳ ゴシック";
  static constexpr int ScaleFontHeight = 16;
  static constexpr int PercentFontHeight = 12;
  // lblStatus sits at 24, 13 and takes the size of its text.
  static constexpr TFormControlLayout lblStatus{24, 13, 0, 0, u""};
  // The scale labels: 0, 0 size means sized to the text.
  static constexpr TFormControlLayout lbl0{26, 51, 0, 0, u"0.0"};
  static constexpr TFormControlLayout lbl50{165, 51, 50, 16, u"50.0"};  // centred
  static constexpr TFormControlLayout lbl100{320, 51, 50, 16, u"100.0"};
  static constexpr TFormControlLayout lblPer{339, 36, 36, 12, u"（％）"};  // centred
  static constexpr TFormControlLayout shpBar{38, 76, 306, 23, u""};        // frame round the bar
  static constexpr TFormControlLayout pgrbarPrg{39, 77, 304, 21, u""};
  static constexpr int ProgressMin = 0;
  static constexpr int ProgressMax = 100;
  static constexpr int ProgressStep = 30;
};

class TFMZRKQMonitoringWindow : public TMonitoringView {
 public:
  // owner: the form that owns the window (the selection dialog); it is centred on it.
  explicit TFMZRKQMonitoringWindow(HWND__* owner);
  ~TFMZRKQMonitoringWindow() override;
  TFMZRKQMonitoringWindow(const TFMZRKQMonitoringWindow&) = delete;
  TFMZRKQMonitoringWindow& operator=(const TFMZRKQMonitoringWindow&) = delete;

  // Creates the (hidden) window and its controls and calls FormCreate. False when the
  // window could not be created.
  bool Create();
  // The progress bar at 0 of 100, step 30.
  void FormCreate();

  void Show() override;
  void SetStatusText(const std::u16string& text) override;
  void StepProgress() override;
  void Close() override;
  void ProcessMessages() override;
  TWindowHandle Handle() const override;

  // Called by the window procedure of the form and its panel.
  intptr_t WindowProc(HWND__* h, unsigned msg, uintptr_t wp, intptr_t lp);

 private:
  void CreateControls();
  // The fonts at FDpi, given to the form and its controls.
  void MakeFonts();
  // Every control at its place of the layout at FDpi.
  void LayoutControls();
  // WM_DPICHANGED: fonts and places at the new DPI, the window at the suggested place
  // (a RECT).
  void DpiChanged(int dpi, const void* suggested);
  void BringToFront();

  HWND__* FOwner;
  HWND__* FHandle = nullptr;
  HWND__* pnlBar = nullptr;
  HWND__* lblStatus = nullptr;
  HWND__* lbl0 = nullptr;
  HWND__* lbl50 = nullptr;
  HWND__* lbl100 = nullptr;
  HWND__* lblPer = nullptr;
  HWND__* shpBar = nullptr;
  HWND__* pgrbarPrg = nullptr;
  int FDpi = 96;  // the DPI the form is laid out at
  std::u16string FStatusText;
  void* FFormFont = nullptr;     // HFONT
  void* FStatusFont = nullptr;   // HFONT
  void* FScaleFont = nullptr;    // HFONT
  void* FPercentFont = nullptr;  // HFONT
};

}  // namespace zrkq
