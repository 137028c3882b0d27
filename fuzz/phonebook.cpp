// The phonebook: any file offered as an encrypted phonebook, and any phonebook text
// encrypted here under the phonebook key, through the decryption, the text reader, the
// expansion of the entry name into the first line and the writing of the copy that RAS
// reads; the copy reads back to the same lines.
#include <cstdint>

#include "crypto/crypto.h"
#include "fuzz/fuzz_support.h"
#include "platform/exceptions.h"
#include "vpn/vpn_connect_manager.h"
#include "zrkq_config.h"

using namespace zrkq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::TInput in = fuzz::SplitInput(data, size);
  const TBytes bytes(in.Payload.begin(), in.Payload.end());
  std::unique_ptr<TMemoryStream> plain;
  if ((in.Mode & 1) == 0) {
    TMemoryStream source(bytes);
    plain = TCrypto::DecryptStream(source, config::kPhonebookKey);
  } else {
    TMemoryStream source(bytes);
    std::unique_ptr<TMemoryStream> encrypted = TCrypto::EncryptStream(source, config::kPhonebookKey);
    plain = TCrypto::DecryptStream(*encrypted, config::kPhonebookKey);
    ZRKQ_FUZZ_CHECK(plain->Bytes() == bytes);
  }
  TPhonebookText text = ReadPhonebookText(plain->Memory(), static_cast<size_t>(plain->Size()));
  if (text.Lines.empty()) return 0;
  const std::u16string entryName = (in.Mode & 2) != 0 ? u"ZORA%s VPN" : u"ZORA3 クラウド";
  try {
    text.Lines[0] = ExpandPhonebookPattern(text.Lines[0], entryName);
  } catch (const Exception&) {
    return 0;
  }
  const TBytes copy = WritePhonebookText(text);
  const TPhonebookText again = ReadPhonebookText(copy.data(), copy.size());
  ZRKQ_FUZZ_CHECK(again.Encoding == text.Encoding);
  // Line ends inside a line cannot occur (they split lines); the Unicode encodings carry
  // every line as it was, the ANSI code page what it holds of them.
  if (text.Encoding != TPhonebookEncoding::Ansi) ZRKQ_FUZZ_CHECK(again.Lines == text.Lines);
  return 0;
}
