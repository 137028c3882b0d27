// The four encrypted-text variants of TCrypto as a table, so that tests can run every
// case through all of them.
#pragma once

#include <string>

#include "crypto/crypto.h"

namespace zrkq::test {

struct TextVariant {
  const char* Name;
  bool CheckData;
  bool Utf8Payload;  // variant 2; variant 1 carries the ANSI code page
  bool (*Encrypt)(const std::u16string&, const std::u16string&, std::u16string&, TBase64FormattingOptions);
  bool (*Decrypt)(const std::u16string&, const std::u16string&, std::u16string&);
};

inline const TextVariant kTextVariants[] = {
    {"variant 1", false, false, &TCrypto::GetEncryptedString, &TCrypto::GetDecryptedString},
    {"variant 1 with check data", true, false, &TCrypto::GetEncryptedStringWithCheckData,
     &TCrypto::GetDecryptedStringWithCheckData},
    {"variant 2", false, true, &TCrypto::GetEncryptedString2, &TCrypto::GetDecryptedString2},
    {"variant 2 with check data", true, true, &TCrypto::GetEncryptedStringWithCheckData2,
     &TCrypto::GetDecryptedStringWithCheckData2},
};

inline const TBase64FormattingOptions kLayouts[] = {TBase64FormattingOptions::None,
                                                    TBase64FormattingOptions::InsertLineBreaks,
                                                    TBase64FormattingOptions::InsertLineBreaksCompat};

inline std::u16string WithoutCrLf(std::u16string text) {
  for (size_t p; (p = text.find(u"\r\n")) != std::u16string::npos;) text.erase(p, 2);
  return text;
}

}  // namespace zrkq::test
