// Hostile and damaged input for every decrypting operation: it must give the failure
// result (or, without check data, a rare accidental true) and nothing worse.
#include <gtest/gtest.h>

#include "crypto/crypto.h"
#include "unit/crypto/text_variants.h"
#include "unit/test_util.h"

namespace zrkq {
namespace {

using test::kTextVariants;
using test::TextVariant;
using Layout = TBase64FormattingOptions;

// Runs one decryption of bad input; with check data it must fail and hand out nothing.
void ExpectRejected(const TextVariant& v, const std::u16string& text, const std::u16string& key) {
  std::u16string out = u"stale";
  const bool ok = v.Decrypt(text, key, out);
  if (v.CheckData) {
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, u"");
  }
  // The stream operation reads the same bytes; it never reports, it must only survive.
  TMemoryStream src(TCrypto::DecodeBase64(text));
  auto dec = TCrypto::DecryptStream(src, key);
  EXPECT_EQ(dec->Position(), 0);
}

TEST(TCryptoBadInput, RandomBytes) {
  for (size_t n : {0, 1, 11, 12, 16, 26, 27, 28, 43, 100, 1000, 40000}) {
    const std::u16string text =
        TCrypto::EncodeBase64(test::Pattern(n, static_cast<uint32_t>(n) + 11), Layout::InsertLineBreaks);
    for (const TextVariant& v : kTextVariants) {
      SCOPED_TRACE(std::string(v.Name) + " " + std::to_string(n));
      ExpectRejected(v, text, u"key");
      ExpectRejected(v, text, u"");
    }
  }
}

TEST(TCryptoBadInput, TruncatedTexts) {
  for (const TextVariant& v : kTextVariants) {
    std::u16string enc;
    ASSERT_TRUE(v.Encrypt(std::u16string(100, u'z'), u"key", enc, Layout::InsertLineBreaks));
    for (size_t cut = 0; cut < enc.size(); cut += 7) {
      SCOPED_TRACE(std::string(v.Name) + " cut at " + std::to_string(cut));
      const std::u16string text = enc.substr(0, cut);
      ExpectRejected(v, text, u"key");
      // A ciphertext that is not whole blocks cannot decrypt in any variant.
      const size_t bytes = TCrypto::DecodeBase64(text).size();
      if (bytes <= 11 || (bytes - 11) % 16 != 0) {
        std::u16string out;
        EXPECT_FALSE(v.Decrypt(text, u"key", out));
      }
    }
  }
}

TEST(TCryptoBadInput, TextsWithoutBase64) {
  const std::u16string texts[] = {u"",
                                  u"!!!!",
                                  u"====",
                                  u"\r\n\r\n",
                                  u"    ",
                                  u"日本語のテキスト",
                                  std::u16string(1, u'\0'),
                                  std::u16string{u'\uFFFD', char16_t{0xD800}},
                                  std::u16string(5000, u'*')};
  for (const std::u16string& text : texts)
    for (const TextVariant& v : kTextVariants) {
      SCOPED_TRACE(v.Name);
      ExpectRejected(v, text, u"key");
      std::u16string out;
      EXPECT_FALSE(v.Decrypt(text, u"key", out)) << "no ciphertext at all";
    }
}

TEST(TCryptoBadInput, KeysOfManyLengths) {
  const std::u16string keys[] = {u"",
                                 u"k",
                                 std::u16string(31, u'a'),
                                 std::u16string(32, u'a'),
                                 std::u16string(33, u'a'),
                                 std::u16string(1000, u'b'),
                                 u"日本語のパスワード",
                                 u"\U0001F511 key"};
  for (const TextVariant& v : kTextVariants) {
    std::vector<std::u16string> encrypted;
    for (const std::u16string& key : keys) {
      std::u16string enc, dec;
      ASSERT_TRUE(v.Encrypt(u"key length test", key, enc, Layout::InsertLineBreaks));
      ASSERT_TRUE(v.Decrypt(enc, key, dec)) << v.Name << " key length " << key.size();
      EXPECT_EQ(dec, u"key length test");
      encrypted.push_back(enc);
    }
    if (!v.CheckData) continue;
    for (size_t i = 0; i < std::size(keys); ++i)
      for (size_t j = 0; j < std::size(keys); ++j)
        if (i != j) {
          SCOPED_TRACE(std::string(v.Name) + " made with key " + std::to_string(i) + ", read with key " +
                       std::to_string(j));
          ExpectRejected(v, encrypted[i], keys[j]);
        }
  }
}

TEST(TCryptoBadInput, FlippedBitsWithCheckData) {
  // Damage in the header or in any block but the last must be caught: header bytes
  // 0..7 change the key, 8..10 no longer match the check block, and a damaged block
  // garbles the check block or the padding. (Damage in the last block is left out: it
  // garbles only the padding block, which passes by chance in about 1 of 256 cases.)
  for (const TextVariant& v : kTextVariants) {
    if (!v.CheckData) continue;
    std::u16string enc;
    ASSERT_TRUE(v.Encrypt(u"flip test", u"key", enc, Layout::None));
    const TBytes good = TCrypto::DecodeBase64(enc);
    for (size_t pos = 0; pos + 16 < good.size(); ++pos) {
      TBytes bad = good;
      bad[pos] ^= 0x01;
      SCOPED_TRACE(std::string(v.Name) + " byte " + std::to_string(pos));
      ExpectRejected(v, TCrypto::EncodeBase64(bad, Layout::None), u"key");
    }
  }
}

}  // namespace
}  // namespace zrkq
