// The check of one stored value of Setting.ini: its own unit, so that zrkqadmin, which
// reads the settings file as the tool does, links it without the rest of the run.
#include <string>

#include "app/monitoring_main.h"
#include "crypto/crypto.h"
#include "crypto/hash_text.h"

namespace zrkq {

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

}  // namespace zrkq
