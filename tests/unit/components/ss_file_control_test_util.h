// Helpers of the file control and file info tests: a scratch folder whose files carry
// real attributes, and a control whose user-facing steps are scripted.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "components/ss_file_control.h"
#include "components/ss_file_control_impl.h"
#include "platform/file.h"
#include "platform/file_system.h"
#include "unit/test_util.h"

namespace zrkq::test {

inline constexpr bool kWindows = kPathDelim == u'\\';
inline const std::u16string kD(1, kPathDelim);

inline void WriteText(const std::u16string& path, std::string_view text) {
  std::ofstream out(std::filesystem::path(path), std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline std::string ReadText(const std::u16string& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whole seconds since 1970; even values start a two-second step of the old file date.
inline void SetWriteTime(const std::u16string& path, int64_t unixSeconds) {
  const std::chrono::sys_seconds t{std::chrono::seconds(unixSeconds)};
  std::filesystem::last_write_time(std::filesystem::path(path), std::chrono::file_clock::from_sys(t));
}

inline uint32_t AttributesOf(const std::u16string& path) {
  uint32_t a = 0;
  return GetAttributesOf(path, a) == kErrorSuccess ? a : 0xFFFFFFFFu;
}

// A scratch folder; read-only, hidden and system attributes are cleared before it goes,
// so that the removal is not refused on Windows.
class TScratch {
 public:
  TScratch() : FRoot(FDir.Path()) {}
  ~TScratch() {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(std::filesystem::path(FDir.Path()), ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      SetAttributesOf(it->path().u16string(), kFileAttributeNormal);
  }
  TScratch(const TScratch&) = delete;
  TScratch& operator=(const TScratch&) = delete;

  const std::u16string& Root() const { return FRoot; }
  // root + delimiter + each part joined with the delimiter.
  std::u16string operator()(std::initializer_list<std::u16string_view> parts) const {
    std::u16string p = FRoot;
    for (std::u16string_view part : parts) {
      p += kPathDelim;
      p += part;
    }
    return p;
  }
  std::u16string Folder(std::initializer_list<std::u16string_view> parts) const {
    std::u16string p = (*this)(parts);
    ForceDirectories(p);
    return p;
  }
  std::u16string File(std::initializer_list<std::u16string_view> parts, std::string_view text = "x",
                      uint32_t attributes = 0) const {
    std::u16string p = (*this)(parts);
    ForceDirectories(ExtractFileDir(p));
    WriteText(p, text);
    if (attributes != 0) SetAttributesOf(p, attributes);
    return p;
  }

 private:
  TempDir FDir;
  std::u16string FRoot;
};

// A control whose drive probe, dialogs and message box are scripted and recorded.
struct TScriptedControl {
  TssFileControl Control;
  std::vector<std::pair<char16_t, int>> Probes;
  std::vector<uint32_t> ProbeCodes;            // answered in order; 0 when used up
  std::vector<TssMDialogModalResult> Answers;  // answered in order; Cancel when used up
  struct TShownDialog {
    std::u16string Title, Msg;
    TMsgDlgType Icon;
    TssMDialogBtnKinds Buttons;
    TssMDialogBtnKind Default;
    bool ScreenCenter;
  };
  std::vector<TShownDialog> Dialogs;
  std::vector<std::u16string> Messages;
  int Errors = 0;

  TScriptedControl() {
    auto& impl = TssFileControlAccess::Of(Control);
    impl.ProbeDrive = [this](char16_t drive, int mode) {
      Probes.emplace_back(drive, mode);
      const size_t i = Probes.size() - 1;
      return i < ProbeCodes.size() ? ProbeCodes[i] : kErrorSuccess;
    };
    impl.ExecuteDialog = [this](TssMessageDialog& dlg) {
      Dialogs.push_back(
          {dlg.Title, dlg.Msg, dlg.IconType, dlg.Buttons, dlg.DefaultButton, dlg.PosOption.ScreenCenter()});
      const size_t i = Dialogs.size() - 1;
      return i < Answers.size() ? Answers[i] : TssMDialogModalResult::dmrCancel;
    };
    impl.ShowMessage = [this](const std::u16string& text, const std::u16string&) { Messages.push_back(text); };
    Control.OnError = [this] { ++Errors; };
  }
  TssFileControl* operator->() { return &Control; }
};

}  // namespace zrkq::test
