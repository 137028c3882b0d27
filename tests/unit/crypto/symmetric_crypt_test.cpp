// AES-256-CBC over streams (TAes256Crypt / TSymmetricCrypt) and the random generator.
#include <gtest/gtest.h>

#include "crypto/security.h"
#include "unit/test_util.h"

#ifndef _WIN32
#include <openssl/evp.h>
#endif

namespace zrkq {
namespace {

using test::Catch;
using test::Hex;
using test::StartsWith;
using test::ToHex;

// NIST SP 800-38A, F.2.5 CBC-AES256.Encrypt.
constexpr char kNistKey[] = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
constexpr char kNistIV[] = "000102030405060708090a0b0c0d0e0f";
constexpr char kNistPlain[] =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
constexpr char kNistCipher[] =
    "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
    "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b";
// The PKCS#7 block (16 x 0x10) that follows, chained on the last block above; made with
// Python's "cryptography" package.
constexpr char kNistPaddingBlock[] = "3f461796d6b0d6b2e0c2a72b4d80e644";

// The chunk size the tests assume TAes256Crypt works in: ciphertext bytes 32752..32783 straddle
// the first chunk boundary, and a failing last chunk leaves only whole earlier chunks in the
// output.
constexpr int64_t kChunk = 32768;

// Deterministic 32-byte keys and 16-byte IVs from test::Pattern; IV seeds are shifted by 100 so
// that Key(n) and IV(n) never use the same seed.
TBytes Key(uint8_t seed) { return test::Pattern(32, seed); }
TBytes IV(uint8_t seed) { return test::Pattern(16, 100 + seed); }

// The iv is taken by value because Encrypt overwrites it with the last ciphertext block, and
// callers reuse their IV for the next call.
TBytes EncryptBytes(TSymmetricCrypt& c, TBytes iv, const TBytes& plain) {
  TMemoryStream src(plain), dst;
  c.Encrypt(iv, src, dst);
  return dst.Bytes();
}

// By value for the same reason as EncryptBytes: Decrypt also leaves the last ciphertext block in
// the iv.
TBytes DecryptBytes(TSymmetricCrypt& c, TBytes iv, const TBytes& cipher) {
  TMemoryStream src(cipher), dst;
  c.Decrypt(iv, src, dst);
  return dst.Bytes();
}

#ifndef _WIN32
// One-shot AES-256-CBC with PKCS#7 padding, straight from OpenSSL.
TBytes OpenSslEncrypt(const TBytes& key, const TBytes& iv, const TBytes& plain) {
  // PKCS#7 adds 1 to 16 bytes, so plain size plus 16 always fits; for 100 bytes Update gives n1 =
  // 96, Final gives n2 = 16, and out is cut to 112.
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  TBytes out(plain.size() + 16);
  int n1 = 0, n2 = 0;
  EXPECT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv.data()), 1);
  EXPECT_EQ(EVP_EncryptUpdate(ctx, out.data(), &n1, plain.data(), static_cast<int>(plain.size())), 1);
  EXPECT_EQ(EVP_EncryptFinal_ex(ctx, out.data() + n1, &n2), 1);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<size_t>(n1) + static_cast<size_t>(n2));
  return out;
}
#endif

// ---------------------------------------------------------------- known answers

TEST(TAes256Crypt, EncryptGivesTheNistCbcVectorAndOnePaddingBlock) {
  TAes256Crypt c;
  c.Initialize(Hex(kNistKey));
  TBytes iv = Hex(kNistIV);
  TMemoryStream src(Hex(kNistPlain)), dst;
  // Six bytes already in dest check that Encrypt appends at the stream position and does not
  // rewind or truncate dest.
  dst.WriteBuffer("prefix", 6);  // output goes to dest at its position
  c.Encrypt(iv, src, dst);
  const TBytes out = dst.Bytes();
  // 6 prefix bytes + 64 ciphertext bytes for the four whole plaintext blocks + 16 for the padding
  // block = 86.
  ASSERT_EQ(out.size(), 6u + 64u + 16u) << "a whole-block source still gets one padding block";
  EXPECT_EQ(std::string(out.begin(), out.begin() + 6), "prefix");
  EXPECT_EQ(ToHex(out.data() + 6, 64), kNistCipher);
  EXPECT_EQ(ToHex(out.data() + 70, 16), kNistPaddingBlock);
  EXPECT_EQ(ToHex(iv), kNistPaddingBlock) << "the iv buffer continues the chain";
}

TEST(TAes256Crypt, DecryptOfTheNistVectorWithPaddingBlock) {
  TAes256Crypt c;
  c.Initialize(Hex(kNistKey));
  // The padding block is stripped, so exactly the 64 NIST plaintext bytes come back.
  EXPECT_EQ(ToHex(DecryptBytes(c, Hex(kNistIV), Hex(std::string(kNistCipher) + kNistPaddingBlock))), kNistPlain);
}

TEST(TAes256Crypt, SourceIsReadFromItsPosition) {
  // CBC: the blocks after the first, chained on the first ciphertext block as IV.
  TAes256Crypt c;
  c.Initialize(Hex(kNistKey));
  // The first 32 hex digits are the first ciphertext block; using it as IV and starting the source
  // at byte 16 makes the output equal ciphertext blocks two to four.
  TBytes iv = Hex(std::string(kNistCipher).substr(0, 32));
  TMemoryStream src(Hex(kNistPlain)), dst;
  src.SetPosition(16);
  c.Encrypt(iv, src, dst);
  // 48 bytes for the three remaining plaintext blocks plus one 16-byte padding block.
  ASSERT_EQ(dst.Size(), 64);
  EXPECT_EQ(ToHex(dst.Memory(), 48), std::string(kNistCipher).substr(32));
}

// ---------------------------------------------------------------- chunking

TEST(TAes256Crypt, CiphertextLengthIsOneShotPkcs7Length) {
  TAes256Crypt c;
  c.Initialize(Key(1));
  struct Case {
    int64_t plain, cipher;
  };
  // The expected size is plain / 16 * 16 + 16: 15 gives 16, 16 gives 32, kChunk - 1 = 32767 gives
  // 32768, and kChunk gives 32784, so a chunk boundary adds no extra padding.
  for (const Case& k : {Case{0, 16}, Case{1, 16}, Case{15, 16}, Case{16, 32}, Case{kChunk - 1, kChunk},
                        Case{kChunk, kChunk + 16}, Case{kChunk + 1, kChunk + 16}, Case{2 * kChunk, 2 * kChunk + 16}}) {
    SCOPED_TRACE(k.plain);
    EXPECT_EQ(static_cast<int64_t>(EncryptBytes(c, IV(1), TBytes(static_cast<size_t>(k.plain), 0xAB)).size()),
              k.cipher);
  }
}

TEST(TAes256Crypt, ChunkedCiphertextEqualsOneShotCbc) {
  TAes256Crypt c;
  c.Initialize(Key(2));
  for (size_t n : {size_t{0}, size_t{100}, size_t{kChunk}, size_t{kChunk + 1}, size_t{3 * kChunk}, size_t{100000}}) {
    SCOPED_TRACE(n);
    const TBytes plain = test::Pattern(n, static_cast<uint32_t>(n));
    TBytes iv = IV(2);
    TMemoryStream src(plain), dst;
    c.Encrypt(iv, src, dst);
    const TBytes cipher = dst.Bytes();
    // For n = 100: 96 + 16 = 112; for n = 0 a single padding block of 16.
    ASSERT_EQ(cipher.size(), n / 16 * 16 + 16);
    EXPECT_EQ(TBytes(cipher.end() - 16, cipher.end()), iv) << "iv holds the last ciphertext block";
#ifndef _WIN32
    // OpenSSL gives an independent one-shot reference on non-Windows builds; on Windows only the
    // internal consistency checks run.
    EXPECT_EQ(cipher, OpenSslEncrypt(Key(2), IV(2), plain));
#endif
    // The same bytes when the source delivers at most 1000 bytes per read: chunks must
    // stay full, or padding and chaining would move.
    test::ShortReadStream shortSrc(plain, 1000);
    TMemoryStream dst2;
    TBytes iv2 = IV(2);
    c.Encrypt(iv2, shortSrc, dst2);
    EXPECT_EQ(dst2.Bytes(), cipher);

    EXPECT_EQ(DecryptBytes(c, IV(2), cipher), plain);
    test::ShortReadStream shortCipher(cipher, 1000);
    TMemoryStream back;
    TBytes iv3 = IV(2);
    // Decryption from short reads must rebuild whole chunks too, and it leaves the same chaining
    // value in iv3 as encryption left in iv.
    c.Decrypt(iv3, shortCipher, back);
    EXPECT_EQ(back.Bytes(), plain);
    EXPECT_EQ(iv3, iv);
  }
}

TEST(TAes256Crypt, ChunkedCiphertextKnownAnswer) {
  // A chain that breaks between chunks in the same way for encryption and decryption
  // still round-trips, so the bytes are checked against one-shot AES-256-CBC/PKCS#7 made
  // with Python's "cryptography": key 00..1f, IV 00..0f, byte i = (7i + 3) mod 256.
  struct Case {
    size_t n;
    const char* sha256;
    // Offset kChunk - 16 with 32 bytes covers the last block of the first chunk and the first
    // block of the second.
    const char* aroundFirstChunkEnd;  // ciphertext bytes 32752..32783
    const char* lastBlock;
  };
  const Case cases[] = {
      {32769, "7e7c20d58f695950508b4b963cc68032eefd0d5cb8350454839dd3997bb7f4cc",
       "42657513b8934d7ce4376f13cbddf53aab5649f6c384391153cc713c33acfae0", "ab5649f6c384391153cc713c33acfae0"},
      {100000, "988bed274291ebd8efb12dad5ddb1e044ef96aa56f121d77b5ea651ee98cff70",
       "42657513b8934d7ce4376f13cbddf53a136caddff28f951acc3debef6736b3c9", "bfb78199bb6bcb34ab31f1f29418f3b0"},
  };
  TBytes key(32), iv(16);
  // Key bytes 0x00..0x1f and IV bytes 0x00..0x0f, matching the reference values in the case table.
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i);
  for (size_t i = 0; i < iv.size(); ++i) iv[i] = static_cast<uint8_t>(i);
  TAes256Crypt c;
  c.Initialize(key);
  TSHA256 sha;
  sha.Initialize();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.n);
    TBytes plain(k.n);
    // The cast to uint8_t supplies the mod 256 of the stated pattern.
    for (size_t i = 0; i < k.n; ++i) plain[i] = static_cast<uint8_t>(7 * i + 3);
    const TBytes cipher = EncryptBytes(c, iv, plain);
    ASSERT_EQ(cipher.size(), k.n / 16 * 16 + 16);
    EXPECT_EQ(ToHex(cipher.data() + kChunk - 16, 32), k.aroundFirstChunkEnd);
    EXPECT_EQ(ToHex(cipher.data() + cipher.size() - 16, 16), k.lastBlock);
    // The hash covers the whole ciphertext; the spot checks above show where a mismatch starts.
    EXPECT_EQ(ToHex(sha.Hash(cipher)), k.sha256);
    EXPECT_EQ(DecryptBytes(c, iv, cipher), plain);
  }
}

TEST(TSymmetricCrypt, SmallChunksGiveTheSameBytesAsOneChunk) {
  // A 48-byte chunk puts chunk boundaries (and an exactly-full last chunk) into small data.
  TSymmetricCrypt small(cng::kAesAlgorithm, 0, 256, 128, 48);
  TAes256Crypt big;
  small.Initialize(Key(3));
  big.Initialize(Key(3));
  for (size_t n : {0, 1, 47, 48, 49, 95, 96, 97, 1000}) {
    SCOPED_TRACE(n);
    const TBytes plain = test::Pattern(n, 7);
    const TBytes cipher = EncryptBytes(big, IV(3), plain);
    EXPECT_EQ(EncryptBytes(small, IV(3), plain), cipher);
    EXPECT_EQ(DecryptBytes(small, IV(3), cipher), plain);
  }
}

TEST(TAes256Crypt, InitializeAgainReplacesTheKey) {
  TAes256Crypt reused, fresh;
  reused.Initialize(Key(4));
  // The second Initialize must drop the first key; equal ciphertext with a fresh object proves
  // Key(5) alone is in use.
  reused.Initialize(Key(5));
  fresh.Initialize(Key(5));
  const TBytes plain = test::Pattern(40);
  EXPECT_EQ(EncryptBytes(reused, IV(4), plain), EncryptBytes(fresh, IV(4), plain));
}

TEST(TAes256Crypt, Sizes) {
  TAes256Crypt c;
  EXPECT_EQ(c.KeyBitSize(), 256);
  EXPECT_EQ(c.BlockBitSize(), 128);
  EXPECT_EQ(c.IVBitSize(), 128);
  // 128 bits of IV give 16 bytes.
  EXPECT_EQ(c.GenerateIV().size(), 16u);
}

// ---------------------------------------------------------------- failures

TEST(TAes256Crypt, DecryptOfPartialBlockFails) {
  TAes256Crypt c;
  c.Initialize(Key(6));
  // 17 bytes is not a whole number of 16-byte blocks, so the provider's decrypt call fails and
  // raises with its NTSTATUS.
  auto e = Catch<ENTStatusOSError>([&] { DecryptBytes(c, IV(6), TBytes(17, 0x42)); });
  ASSERT_TRUE(e);
  EXPECT_TRUE(StartsWith(e->Message(), u"BCryptDecrypt:-")) << e->what();
}

TEST(TAes256Crypt, DecryptFailingInLastChunkKeepsEarlierChunks) {
  TAes256Crypt c;
  c.Initialize(Key(7));
  const TBytes plain = test::Pattern(100000, 9);
  TBytes cipher = EncryptBytes(c, IV(7), plain);
  // 100000 plain bytes give 100016 ciphertext bytes; one fewer leaves three full chunks (98304
  // bytes) that decrypt and a 1711-byte last chunk that fails.
  cipher.pop_back();  // no longer whole blocks: the last chunk cannot decrypt
  TMemoryStream src(cipher), dst;
  TBytes iv = IV(7);
  auto e = Catch<ENTStatusOSError>([&] { c.Decrypt(iv, src, dst); });
  ASSERT_TRUE(e);
  EXPECT_TRUE(StartsWith(e->Message(), u"BCryptDecrypt:-")) << e->what();
  // Plaintext of the chunks decrypted before the failure stays written to dest.
  ASSERT_EQ(dst.Size(), 3 * kChunk);
  EXPECT_EQ(dst.Bytes(), TBytes(plain.begin(), plain.begin() + 3 * kChunk));
}

TEST(TAes256Crypt, DecryptWithWrongKeyNeverGivesThePlaintext) {
  TAes256Crypt right, wrong;
  right.Initialize(Key(8));
  wrong.Initialize(Key(9));
  // 31 bytes, so the ciphertext is two blocks with one byte of padding.
  const TBytes plain = test::Bytes("some plain text of two blocks..");
  const TBytes cipher = EncryptBytes(right, IV(8), plain);
  // Usually bad padding; rarely garbage that happens to end in valid padding.
  try {
    EXPECT_NE(DecryptBytes(wrong, IV(8), cipher), plain);
  } catch (const ENTStatusOSError& e) {
    EXPECT_TRUE(StartsWith(e.Message(), u"BCryptDecrypt:-")) << e.what();
  }
}

TEST(TAes256Crypt, WrongKeySizeIsRejectedAndLeavesNoKey) {
  struct Case {
    size_t bytes;
    std::u16string message;
  };
  // The message gives key bits as bytes times 8, for example 31 bytes as 248, and ends in ":0"
  // because the raised status is zero.
  const Case cases[] = {
      {16, u"invalid key size. expect 256, actual 128.:0"},
      {31, u"invalid key size. expect 256, actual 248.:0"},
      {33, u"invalid key size. expect 256, actual 264.:0"},
      {0, u"invalid key size. expect 256, actual 0.:0"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.bytes);
    for (bool hadKey : {false, true}) {
      TAes256Crypt c;
      // Even with an earlier valid key, a failed Initialize leaves the object with no key, so
      // encrypting afterwards raises "must initialize."
      if (hadKey) c.Initialize(Key(10));  // the old key is gone after a failed Initialize
      auto e = Catch<ENTStatusOSError>([&] { c.Initialize(TBytes(k.bytes, 0x11)); });
      ASSERT_TRUE(e);
      EXPECT_EQ(e->Message(), k.message);
      EXPECT_EQ(e->ErrorCode, 0u);
      auto a = Catch<EAssertionFailed>([&] { EncryptBytes(c, IV(10), test::Bytes("x")); });
      ASSERT_TRUE(a) << "hadKey " << hadKey;
      EXPECT_EQ(a->Message(), u"must initialize.");
    }
  }
}

#ifndef _WIN32
// The host layer decrypts in place as well (output over input), as bcrypt does, and the
// chaining value it leaves is the last ciphertext block in either case. (Wine does not
// always leave it in the iv buffer, so this is the host layer's test.)
TEST(CngDecrypt, InPlaceAndOutOfPlaceGiveTheSameBytesAndChain) {
  TAes256Crypt c;
  c.Initialize(Key(5));  // opens the provider in CBC mode
  const cng::Handle provider = GetAlgorithmHandle(u"TAes256Crypt", cng::kAesAlgorithm, 0);
  // A fixed 12-byte header, to which the 32 raw key bytes are appended below, imported directly so
  // the test can call the host layer's decrypt itself.
  TBytes blob = {0x4b, 0x44, 0x42, 0x4d, 1, 0, 0, 0, 32, 0, 0, 0};
  const TBytes key = Key(5);
  blob.insert(blob.end(), key.begin(), key.end());
  uint32_t objectLength = 0, got = 0;
  // The provider reports how many bytes the key object needs; 4 bytes hold the uint32_t answer.
  ASSERT_EQ(cng::GetProperty(provider, cng::kObjectLength, reinterpret_cast<uint8_t*>(&objectLength), 4, &got, 0), 0);
  std::vector<uint8_t> object(objectLength + 16);
  // Rounds the buffer start up to a 16-byte boundary, using the 16 spare bytes: an address ending
  // in 8 moves by 8, an aligned one by (16 - 0) % 16 = 0.
  uint8_t* aligned = object.data() + (16 - reinterpret_cast<uintptr_t>(object.data()) % 16) % 16;
  cng::Handle k = 0;
  ASSERT_EQ(cng::ImportKey(provider, 0, cng::kKeyDataBlob, &k, aligned, objectLength, blob.data(),
                           static_cast<uint32_t>(blob.size()), 0),
            0);

  // 3072 bytes give 3088 ciphertext bytes; dropping the last (padding) block leaves whole blocks
  // that decrypt without padding handling.
  const TBytes plain = test::Pattern(size_t{3} * 16 * 64, 5);
  const TBytes cipher = EncryptBytes(c, IV(5), plain);
  const TBytes whole(cipher.begin(), cipher.end() - 16);  // whole blocks, no padding call
  TBytes apart(whole.size()), inPlace = whole, ivApart = IV(5), ivInPlace = IV(5);
  uint32_t written = 0;
  // The null padding info and zero flags decrypt raw blocks, so the output length equals the input
  // length.
  ASSERT_EQ(cng::Decrypt(k, whole.data(), static_cast<uint32_t>(whole.size()), nullptr, ivApart.data(), 16,
                         apart.data(), static_cast<uint32_t>(apart.size()), &written, 0),
            0);
  // Input and output are the same buffer here, the in-place case.
  ASSERT_EQ(cng::Decrypt(k, inPlace.data(), static_cast<uint32_t>(inPlace.size()), nullptr, ivInPlace.data(), 16,
                         inPlace.data(), static_cast<uint32_t>(inPlace.size()), &written, 0),
            0);
  EXPECT_EQ(apart, TBytes(plain.begin(), plain.begin() + static_cast<ptrdiff_t>(whole.size())));
  EXPECT_EQ(inPlace, apart);
  const TBytes lastBlock(whole.end() - 16, whole.end());
  // Both calls must leave the last ciphertext block in their iv buffer as the next chaining value.
  EXPECT_EQ(ivApart, lastBlock);
  EXPECT_EQ(ivInPlace, lastBlock);
  EXPECT_EQ(cng::DestroyKey(k), 0);
}
#endif

TEST(TSymmetricCrypt, AssertionFailures) {
  // Checks the assertion's text and also that it is raised from the unit name Util.SecurityU.
  auto expectAssertion = [](auto&& f, const std::u16string& message) {
    auto a = Catch<EAssertionFailed>(f);
    ASSERT_TRUE(a) << Utf16ToUtf8(message);
    EXPECT_EQ(a->Message(), message);
    EXPECT_EQ(a->UnitName, u"Util.SecurityU");
  };
  TAes256Crypt c;
  TBytes iv(16, 0);
  TMemoryStream src(test::Bytes("abc")), dst;
  expectAssertion([&] { c.Encrypt(iv, src, dst); }, u"must initialize.");
  expectAssertion([&] { c.Decrypt(iv, src, dst); }, u"must initialize.");
  // Both failed calls assert before writing anything to dest.
  EXPECT_EQ(dst.Size(), 0);
  // 1000 is not a multiple of the 16-byte block, and 8 is smaller than one block; both are
  // rejected in the constructor.
  expectAssertion([] { TSymmetricCrypt bad(cng::kAesAlgorithm, 0, 256, 128, 1000); },
                  u"buffer size must block size multiple.");
  expectAssertion([] { TSymmetricCrypt bad(cng::kAesAlgorithm, 0, 256, 128, 8); },
                  u"buffer size must block size multiple.");

  TRandomNumberGenerator rng;
  TBytes data(8);
  expectAssertion([&] { rng.GetBytes(data); }, u"must initialize.");
  rng.Initialize();
  TBytes empty;
  // Even after Initialize, an empty buffer raises the same "must initialize." assertion.
  expectAssertion([&] { rng.GetBytes(empty); }, u"must initialize.");
}

// ---------------------------------------------------------------- random numbers

TEST(TRandomNumberGenerator, FillsTheWholeArrayWithFreshBytes) {
  TRandomNumberGenerator rng;
  rng.Initialize();
  rng.Initialize();  // a second Initialize keeps the provider
  TBytes a(64, 0), b(64, 0);
  rng.GetBytes(a);
  rng.GetBytes(b);
  // Two fills from one generator differ, and neither is left all zero.
  EXPECT_NE(a, b);
  EXPECT_NE(a, TBytes(64, 0));
  // Every byte is written: a fill that stops early leaves the tail zero (16 random
  // zero bytes have a chance of 2^-128).
  TBytes big(1000, 0);
  rng.GetBytes(big);
  EXPECT_NE(TBytes(big.end() - 16, big.end()), TBytes(16, 0));
  // Each GenerateIV call on a new object draws fresh random bytes, so two IVs match only by
  // chance.
  EXPECT_NE(TAes256Crypt().GenerateIV(), TAes256Crypt().GenerateIV());
}

}  // namespace
}  // namespace zrkq
