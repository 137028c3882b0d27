// The encrypted text format, both variants, with and without check data: any text
// offered as ciphertext, and any plaintext encrypted here and read back through the
// same path under the settings key.
#include <cstdint>

#include "crypto/crypto.h"
#include "fuzz/fuzz_support.h"
#include "zrkq_config.h"

using namespace zrkq;

namespace {

using TEncrypt = bool (*)(const std::u16string&, const std::u16string&, std::u16string&, TBase64FormattingOptions);
using TDecrypt = bool (*)(const std::u16string&, const std::u16string&, std::u16string&);

struct TVariant {
  TEncrypt Encrypt;
  TDecrypt Decrypt;
  bool Utf8;
};

const TVariant kVariants[] = {
    {&TCrypto::GetEncryptedString, &TCrypto::GetDecryptedString, false},
    {&TCrypto::GetEncryptedStringWithCheckData, &TCrypto::GetDecryptedStringWithCheckData, false},
    {&TCrypto::GetEncryptedString2, &TCrypto::GetDecryptedString2, true},
    {&TCrypto::GetEncryptedStringWithCheckData2, &TCrypto::GetDecryptedStringWithCheckData2, true},
};

constexpr TBase64FormattingOptions kLayouts[] = {TBase64FormattingOptions::None,
                                                 TBase64FormattingOptions::InsertLineBreaks,
                                                 TBase64FormattingOptions::InsertLineBreaksCompat};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::TInput in = fuzz::SplitInput(data, size);
  const std::u16string key = config::kSettingsKey;
  const std::u16string text = fuzz::TextOf(in.Mode, in.Payload);
  if ((in.Mode & 1) == 0) {
    // Ciphertext from outside: a refusal is a false result with an empty output.
    for (const TVariant& v : kVariants) {
      std::u16string plain = u"x";
      if (!v.Decrypt(text, key, plain)) ZRKQ_FUZZ_CHECK(plain.empty());
    }
    return 0;
  }
  // Plaintext: encrypted here, then decrypted through the readers' path. Variant 2
  // carries every well-formed text; variant 1 what the ANSI code page holds of it.
  const TVariant& v = kVariants[(in.Mode >> 1) & 3];
  const TBase64FormattingOptions layout = kLayouts[((in.Mode >> 3) & 3) % 3];
  std::u16string encrypted;
  ZRKQ_FUZZ_CHECK(v.Encrypt(text, key, encrypted, layout));
  std::u16string plain;
  ZRKQ_FUZZ_CHECK(v.Decrypt(encrypted, key, plain));
  const std::u16string expected = v.Utf8 ? Utf8ToUtf16(Utf16ToUtf8(text)) : AnsiToUtf16(Utf16ToAnsi(text));
  ZRKQ_FUZZ_CHECK(plain == expected);
  // Without its line breaks (as logs and command lines carry it) it reads the same.
  ZRKQ_FUZZ_CHECK(v.Decrypt(RemoveCrLfPairs(encrypted), key, plain) && plain == expected);
  return 0;
}
