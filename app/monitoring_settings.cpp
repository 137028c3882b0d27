// The encrypted settings file Setting.ini: every value is the encrypted text (variant 1,
// settings key) of the payload's hash text followed by the payload.
#include <string>

#include "app/monitoring_main.h"
#include "crypto/crypto.h"
#include "crypto/hash_text.h"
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

int TFMZRKQMonitoringMain::DecodeSettingValue(const std::u16string& AStored, const std::u16string& AKey,
                                              std::u16string& AValue) {
  constexpr size_t kHashLength = 32;
  AValue.clear();
  bool decrypted = false;
  try {
    if (!TCrypto::GetDecryptedString(AStored, AKey, AValue)) {
      AValue.clear();
      return 1;
    }
    decrypted = true;
    const std::u16string hashPart = AValue.substr(0, kHashLength);
    const std::u16string payload = AValue.size() > kHashLength ? AValue.substr(kHashLength) : std::u16string();
    // Exact comparison: a hash text in upper-case digits is not this system's and fails.
    if (HashTextOf(payload) != hashPart) return 1;  // the whole decrypted text stays in AValue
    AValue = payload;
    return 0;
  } catch (...) {
    if (!decrypted) AValue.clear();
    return 1;
  }
}

void TFMZRKQMonitoringMain::LogSettingCheckFailure(const std::u16string& ASection, const std::u16string& AKey) {
  WriteErrorEntry(u"【TFMZRKQMonitoringMain.ReadSetting】設定値の検証に失敗しました  Section = " + ASection +
                  u", Key = " + AKey);
}

}  // namespace zrkq
