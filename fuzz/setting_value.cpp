// A value of Setting.ini: any stored text through the decoding of the settings reader;
// any decrypted content (hash text and payload, or anything else) encrypted here under
// the settings key; and any payload stored as the provisioning tool stores it, which
// must come back checked and whole when the ANSI code page holds it.
#include <cstdint>

#include "app/setting_value.h"
#include "crypto/crypto.h"
#include "crypto/hash_text.h"
#include "fuzz/fuzz_support.h"
#include "zrkq_config.h"

using namespace zrkq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::TInput in = fuzz::SplitInput(data, size);
  const std::u16string key = config::kSettingsKey;
  const std::u16string text = fuzz::TextOf(in.Mode, in.Payload);
  std::u16string value;
  switch (in.Mode & 3) {
    case 0: {  // the stored text as read from the file
      const int code = DecodeSettingValue(text, key, value);
      ZRKQ_FUZZ_CHECK(code == 0 || code == 1);
      break;
    }
    case 1: {  // the decrypted content
      std::u16string stored;
      ZRKQ_FUZZ_CHECK(TCrypto::GetEncryptedString(text, key, stored));
      const int code = DecodeSettingValue(stored, key, value);
      const std::u16string content = AnsiToUtf16(Utf16ToAnsi(text));
      if (code == 0)
        ZRKQ_FUZZ_CHECK(content.size() >= 32 && content.substr(32) == value &&
                        HashTextOf(value) == content.substr(0, 32));
      else
        ZRKQ_FUZZ_CHECK(code == 1 && value == content);
      break;
    }
    default: {  // a payload stored by the provisioning tool's rule
      std::u16string stored;
      ZRKQ_FUZZ_CHECK(TCrypto::GetEncryptedString(HashTextOf(text) + text, key, stored));
      const int code = DecodeSettingValue(stored, key, value);
      if (AnsiToUtf16(Utf16ToAnsi(text)) == text) ZRKQ_FUZZ_CHECK(code == 0 && value == text);
      break;
    }
  }
  return 0;
}
