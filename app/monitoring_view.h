// The window part of the progress form TFMZRKQMonitoringMain, as the portable
// operations of the form see it. The Win32 form implements it; host tests and tools use
// THeadlessMonitoringView.
#pragma once

#include <string>
#include <vector>

#include "components/ss_message_dialog.h"

namespace zrkq {

class TMonitoringView {
 public:
  virtual ~TMonitoringView() = default;
  // Shows the form (not modal), repaints it and brings it to the front.
  virtual void Show() = 0;
  // The status label's text.
  virtual void SetStatusText(const std::u16string& text) = 0;
  // Advances the progress bar by its step (30 of 100), repaints the form and brings it
  // to the front. The caller processes pending messages first.
  virtual void StepProgress() = 0;
  // Closes the form: it hides itself; its owner frees it.
  virtual void Close() = 0;
  // Handles the pending window messages.
  virtual void ProcessMessages() = 0;
  // The form's window, the owner of the dialogs the components show; 0 before it exists.
  virtual TWindowHandle Handle() const = 0;
};

// A view without a window: it records what was asked of it, and in which order (Calls
// names each operation as it is called).
class THeadlessMonitoringView : public TMonitoringView {
 public:
  void Show() override {
    Calls.emplace_back("Show");
    Visible = true;
  }
  void SetStatusText(const std::u16string& text) override {
    Calls.emplace_back("SetStatusText");
    StatusText = text;
  }
  void StepProgress() override {
    Calls.emplace_back("StepProgress");
    Position = Position + Step > Max ? Max : Position + Step;
  }
  void Close() override {
    Calls.emplace_back("Close");
    Visible = false;
    Closed = true;
  }
  void ProcessMessages() override {
    Calls.emplace_back("ProcessMessages");
    ++MessagePumps;
  }
  TWindowHandle Handle() const override { return 0; }

  // The progress bar as the form creates it: 0 of 100, step 30.
  static constexpr int Step = 30;
  static constexpr int Max = 100;
  bool Visible = false;
  bool Closed = false;
  std::u16string StatusText;
  int Position = 0;
  int MessagePumps = 0;
  std::vector<std::string> Calls;
};

}  // namespace zrkq
