// The encrypted settings file Setting.ini: every value is the encrypted text (variant 1,
// settings key) of the payload's hash text followed by the payload.
#include <string>

#include "app/monitoring_main.h"
#include "platform/profile.h"
#include "zrkq_config.h"

namespace zrkq {

std::u16string TFMZRKQMonitoringMain::SettingsFilePath() const { return FProgramFolder + kPathDelim + FIniFile; }

std::unique_ptr<TssIniFile> TFMZRKQMonitoringMain::CreateSettingsIniFile() {
  return std::make_unique<TssIniFile>(SettingsFilePath(), false, FClock);
}

int TFMZRKQMonitoringMain::ReadSetting(const std::u16string& ASection, const std::u16string& AKey,
                                       std::u16string& AValue) {
  const std::u16string stored = ReadProfileString(SettingsFilePath(), ASection, AKey, u"");
  return DecodeSettingValue(stored, config::kSettingsKey, AValue);
}

void TFMZRKQMonitoringMain::LogSettingCheckFailure(const std::u16string& ASection, const std::u16string& AKey) {
  WriteErrorEntry(u"【TFMZRKQMonitoringMain.ReadSetting】設定値の検証に失敗しました  Section = " + ASection +
                  u", Key = " + AKey);
}

}  // namespace zrkq
