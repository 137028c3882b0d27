// The encrypted stream format: any bytes offered as an encrypted stream (the phonebook
// and the client settings document are such files), and any bytes encrypted here and
// read back.
#include <cstdint>

#include "crypto/crypto.h"
#include "fuzz/fuzz_support.h"
#include "zrkq_config.h"

using namespace zrkq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::TInput in = fuzz::SplitInput(data, size);
  const TBytes bytes(in.Payload.begin(), in.Payload.end());
  const std::u16string key = config::kPhonebookKey;
  if ((in.Mode & 1) == 0) {
    TMemoryStream source(bytes);
    std::unique_ptr<TMemoryStream> plain = TCrypto::DecryptStream(source, key);
    ZRKQ_FUZZ_CHECK(plain && plain->Position() == 0);
    // The building block with and without check data: a refusal leaves no exception.
    const std::string phrase = Utf16ToUtf8(key);
    for (bool checkData : {false, true}) {
      TMemoryStream src(bytes), target;
      TCrypto::DecryptStreamCore(src, target, checkData, TBytes(phrase.begin(), phrase.end()));
    }
    return 0;
  }
  TMemoryStream source(bytes);
  std::unique_ptr<TMemoryStream> encrypted = TCrypto::EncryptStream(source, key);
  ZRKQ_FUZZ_CHECK(encrypted && encrypted->Size() > static_cast<int64_t>(TCrypto::kSaltHeaderSize));
  std::unique_ptr<TMemoryStream> plain = TCrypto::DecryptStream(*encrypted, key);
  ZRKQ_FUZZ_CHECK(plain && plain->Bytes() == bytes);
  return 0;
}
