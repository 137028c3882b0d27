// SHA-256, the iterated SHA-256 of the key derivation, MD5 and the hash text.
#include <gtest/gtest.h>

#include <functional>

#include "crypto/hash_text.h"
#include "crypto/security.h"
#include "unit/test_util.h"

#ifndef _WIN32
#include <openssl/evp.h>

#include "crypto/sha256_chain.h"
#endif

namespace zrkq {
namespace {

using test::Bytes;
using test::Catch;
using test::ToHex;

struct Vector {
  std::string message;
  const char* digest;
};

// FIPS 180-2 appendix B / NIST examples.
const Vector kSha256Vectors[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
};

// RFC 1321, appendix A.5.
const Vector kMd5Vectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(TSHA256, KnownAnswersFromBytesAndStreams) {
  TSHA256 sha;
  sha.Initialize();
  EXPECT_EQ(sha.HashLength(), 32);
  // One object, many digests: the working object is reused.
  for (const Vector& v : kSha256Vectors) {
    SCOPED_TRACE(v.message);
    EXPECT_EQ(ToHex(sha.Hash(Bytes(v.message))), v.digest);
    TMemoryStream s(Bytes(v.message));
    EXPECT_EQ(ToHex(sha.Hash(s)), v.digest);
    test::ShortReadStream shortStream(Bytes(v.message), 1);
    EXPECT_EQ(ToHex(sha.Hash(shortStream)), v.digest);
  }
}

TEST(TSHA256, StreamOfManyPieces) {
  // One million "a": the stream is hashed in 32768-byte pieces.
  TSHA256 sha;
  sha.Initialize();
  TMemoryStream s(TBytes(1000000, 'a'));
  EXPECT_EQ(ToHex(sha.Hash(s)), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(s.Position(), 1000000) << "the stream is left at its end";
}

TEST(TSHA256, StreamIsDigestedFromItsPosition) {
  TSHA256 sha;
  sha.Initialize();
  TMemoryStream s(Bytes("xyzabc"));
  s.SetPosition(3);
  EXPECT_EQ(ToHex(sha.Hash(s)), kSha256Vectors[1].digest);
  EXPECT_EQ(ToHex(sha.Hash(s)), kSha256Vectors[0].digest) << "a stream at its end is the empty message";
}

TEST(TMD5, Rfc1321TestSuite) {
  TMD5 md5;
  md5.Initialize();
  EXPECT_EQ(md5.HashLength(), 16);
  for (const Vector& v : kMd5Vectors) {
    SCOPED_TRACE(v.message);
    EXPECT_EQ(ToHex(md5.Hash(Bytes(v.message))), v.digest);
    EXPECT_EQ(Utf16ToUtf8(HashTextOf(Utf8ToUtf16(v.message))), v.digest);
  }
}

TEST(HashTextOf, HashesUtf8Bytes) {
  // MD5 of the UTF-8 bytes e6 97 a5 e6 9c ac e8 aa 9e (not of UTF-16 or the ANSI page).
  EXPECT_EQ(HashTextOf(u"日本語"), u"00110af8b4393ef3f72c50be5b332bec");
}

TEST(THashAlgorithm, UseBeforeInitializeIsAnAssertion) {
  TSHA256 sha;
  TSHA256Repeatable rep;
  TMemoryStream s(Bytes("abc"));
  for (const auto& f : std::initializer_list<std::function<void()>>{
           [&] { sha.Hash(Bytes("abc")); }, [&] { sha.Hash(s); }, [&] { rep.RepeatHash(Bytes("abc"), 1); }}) {
    auto a = Catch<EAssertionFailed>(f);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Message(), u"must initialize.");
    EXPECT_EQ(a->UnitName, u"Util.SecurityU");
  }
  EXPECT_EQ(s.Position(), 0) << "nothing is read before the check";
  // No rounds, nothing to check: an empty result without an Initialize.
  EXPECT_TRUE(rep.RepeatHash(Bytes("abc"), 0).empty());
}

// ---------------------------------------------------------------- repeated hashing

// Opens the two strategies that RepeatHash chooses between.
class ExposedRepeatable : public TSHA256Repeatable {
 public:
  using TSHA256Repeatable::RepeatHashFresh;
  using TSHA256Repeatable::RepeatHashReusable;
};

TEST(TSHA256Repeatable, RepeatHashIsIteratedDigest) {
  TSHA256Repeatable rep;
  rep.Initialize();
  EXPECT_EQ(rep.HashLength(), 32);
  for (const TBytes& x : {TBytes{}, Bytes("abc"), test::Pattern(1000)}) {
    EXPECT_EQ(rep.RepeatHash(x, 1), rep.Hash(x));
    EXPECT_EQ(rep.RepeatHash(x, 2), rep.Hash(rep.Hash(x)));
    EXPECT_EQ(rep.RepeatHash(x, 3), rep.Hash(rep.Hash(rep.Hash(x))));
    EXPECT_TRUE(rep.RepeatHash(x, 0).empty());
    EXPECT_TRUE(rep.RepeatHash(x, -1).empty());
  }
  // 2048 rounds of SHA-256 over "abc" (computed with Python's hashlib).
  EXPECT_EQ(ToHex(rep.RepeatHash(Bytes("abc"), 2048)),
            "7b6edf1c48921c37ace5e8210da71813793a09324ada117290e0483560d671df");
  // Plain hashing on the same object still works after the reusable handle is gone.
  EXPECT_EQ(ToHex(rep.Hash(Bytes("abc"))), kSha256Vectors[1].digest);
}

TEST(TSHA256Repeatable, ReusableAndFreshStrategiesAgree) {
  ExposedRepeatable rep;
  rep.Initialize();
  for (const TBytes& x : {TBytes{}, Bytes("abc"), test::Pattern(100)}) {
    for (int32_t count : {1, 2, 3, 2048}) {
      SCOPED_TRACE(count);
      const TBytes fresh = rep.RepeatHashFresh(x, {}, count);
      EXPECT_EQ(fresh.size(), 32u);
      EXPECT_EQ(rep.RepeatHashReusable(x, {}, count), fresh);
      EXPECT_EQ(rep.RepeatHash(x, count), fresh);
    }
  }
}

#ifndef _WIN32
// ---------------------------------------------------------------- the host's compression chains

// SHA-256 applied count times, each digest a fresh EVP message.
TBytes EvpRepeated(const TBytes& input, int count) {
  TBytes d = input;
  for (int i = 0; i < count; ++i) {
    uint8_t out[32];
    unsigned int n = 0;
    EXPECT_EQ(EVP_Digest(d.data(), d.size(), out, &n, EVP_sha256(), nullptr), 1);
    d.assign(out, out + n);
  }
  return d;
}

// Both compression functions, straight and through TSHA256Repeatable, against OpenSSL's
// digests one by one, over inputs of one block, two blocks and around the padding edge.
TEST(Sha256Chain, EachCompressionIsIteratedSha256) {
  using cng::sha256::Compression;
  ASSERT_TRUE(cng::sha256::Available(Compression::OpenSsl));
  for (Compression with : {Compression::OpenSsl, Compression::ShaNi}) {
    SCOPED_TRACE(with == Compression::ShaNi ? "SHA-NI" : "SHA256_Transform");
    if (!cng::sha256::Available(with)) continue;  // reported below
    for (const TBytes& x : {TBytes{}, Bytes("abc"), test::Pattern(32, 3), test::Pattern(55, 4), test::Pattern(200)}) {
      for (int count : {1, 2, 3, 2048}) {
        SCOPED_TRACE(count);
        const TBytes expected = EvpRepeated(x, count);
        TBytes d = EvpRepeated(x, 1);
        cng::sha256::RehashDigest(d.data(), static_cast<uint32_t>(count - 1), with);
        EXPECT_EQ(d, expected);
      }
    }
    // No rounds leave the digest as it is.
    TBytes d = Bytes("0123456789abcdef0123456789abcdef");
    cng::sha256::RehashDigest(d.data(), 0, with);
    EXPECT_EQ(d, Bytes("0123456789abcdef0123456789abcdef"));
  }
  TSHA256Repeatable rep;
  rep.Initialize();
  for (int count : {1, 2, 3, 2048})
    EXPECT_EQ(rep.RepeatHash(test::Pattern(77), count), EvpRepeated(test::Pattern(77), count));
  if (!cng::sha256::Available(Compression::ShaNi))
    GTEST_SKIP() << "this CPU has no SHA extensions: the SHA256_Transform chain ran, the SHA-NI chain did not";
}

// The platform layer's rounds need a reusable handle that is ready for a message; a
// spent single-use handle is refused as HashData would refuse it.
TEST(Sha256Chain, RehashDigestRefusesASpentHandle) {
  cng::Handle provider = 0;
  ASSERT_EQ(cng::OpenAlgorithmProvider(&provider, cng::kSha256Algorithm, nullptr, 0), cng::kStatusSuccess);
  cng::Handle h = 0;
  ASSERT_EQ(cng::CreateHash(provider, &h, nullptr, 0, nullptr, 0, 0), cng::kStatusSuccess);
  uint8_t digest[32];
  ASSERT_EQ(cng::FinishHash(h, digest, sizeof digest, 0), cng::kStatusSuccess);
  const char16_t* failed = nullptr;
  EXPECT_EQ(cng::RehashDigest(h, digest, sizeof digest, 5, &failed), cng::kStatusInvalidHandle);
  EXPECT_EQ(std::u16string(failed), u"BCryptHashData");
  EXPECT_EQ(cng::DestroyHash(h), cng::kStatusSuccess);
  EXPECT_EQ(cng::CloseAlgorithmProvider(provider, 0), cng::kStatusSuccess);
}
#endif

}  // namespace
}  // namespace zrkq
