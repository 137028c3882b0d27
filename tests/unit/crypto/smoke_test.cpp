/*
 * Round-trips one string through TCrypto's variant-1 text encryption and decryption with one key.
 */
#include <gtest/gtest.h>

#include "crypto/crypto.h"

using namespace zrkq;

TEST(Smoke, RoundTrip) {
  std::u16string enc, dec;
  ASSERT_TRUE(TCrypto::GetEncryptedString(u"hello", u"key", enc));
  ASSERT_TRUE(TCrypto::GetDecryptedString(enc, u"key", dec));
  EXPECT_EQ(dec, u"hello");
}
