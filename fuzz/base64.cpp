// Base64 of the encrypted text format: decoding any text, and the three layouts of the
// encoder read back to the bytes they were made from.
#include <cstdint>

#include "crypto/crypto.h"
#include "fuzz/fuzz_support.h"

using namespace zrkq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::TInput in = fuzz::SplitInput(data, size);
  constexpr TBase64FormattingOptions kLayouts[] = {TBase64FormattingOptions::None,
                                                   TBase64FormattingOptions::InsertLineBreaks,
                                                   TBase64FormattingOptions::InsertLineBreaksCompat};
  if ((in.Mode & 1) == 0) {
    // A text from outside: whatever it decodes to reads back the same in every layout.
    const TBytes bytes = TCrypto::DecodeBase64(fuzz::TextOf(in.Mode, in.Payload));
    for (TBase64FormattingOptions layout : kLayouts)
      ZRKQ_FUZZ_CHECK(TCrypto::DecodeBase64(TCrypto::EncodeBase64(bytes, layout)) == bytes);
  } else {
    const TBytes bytes(in.Payload.begin(), in.Payload.end());
    for (TBase64FormattingOptions layout : kLayouts) {
      const std::u16string text = TCrypto::EncodeBase64(bytes, layout);
      ZRKQ_FUZZ_CHECK(TCrypto::DecodeBase64(text) == bytes);
      // The one-line form that logs and command lines carry reads the same.
      ZRKQ_FUZZ_CHECK(TCrypto::DecodeBase64(RemoveCrLfPairs(text)) == bytes);
    }
  }
  return 0;
}
