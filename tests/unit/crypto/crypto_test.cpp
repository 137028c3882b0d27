// TCrypto: the encrypted stream and text formats, key derivation, Base64 layouts and
// the text hash. Expected bytes come from public references or from Python (hashlib,
// "cryptography"), never from this code.
#include <gtest/gtest.h>

#include <cstddef>

#include "crypto/crypto.h"
#include "crypto/security.h"
#include "unit/crypto/text_variants.h"
#include "unit/test_util.h"

#ifndef _WIN32
#include <openssl/evp.h>
#endif

namespace zrkq {
namespace {

using test::Bytes;
using test::Concat;
using test::Hex;
using test::kLayouts;
using test::kTextVariants;
using test::TextVariant;
using test::ToHex;
using test::Utf8;
using test::WithoutCrLf;
using Layout = TBase64FormattingOptions;

// The shape of a Base64 text: each line's length, "/" for each CR LF ("76/76/4").
// Fails the test on a character that has no place in the format.
std::string Shape(const std::u16string& text) {
  // Builds the shape in one pass: run counts the characters since the last CR LF, each CR LF
  // appends that count and "/", and a trailing count is written only if characters follow the last
  // break, so "76/" means the text ends in CR LF and "76/4" means 80 characters broken after 76.
  std::string out;
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // Only a CR directly followed by LF counts as a break; a lone CR or LF falls through to the
    // alphabet check and fails the test.
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      out += std::to_string(run) + "/";
      run = 0;
      // Skips the LF so it is not counted as a character of the next line.
      ++i;
      continue;
    }
    // "=" is accepted anywhere, so padding is counted in the line length like any other character.
    const bool alphabet = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
                          c == u'+' || c == u'/' || c == u'=';
    EXPECT_TRUE(alphabet) << "character " << static_cast<int>(c) << " at " << i;
    ++run;
  }
  // An empty text gives "", and a text ending in CR LF gives no trailing number.
  if (run > 0) out += std::to_string(run);
  return out;
}

// The payload under an encrypted text: Base64-decoded, then the stream decrypted.
TBytes PayloadOf(const std::u16string& text, const std::u16string& key, bool checkData) {
  // Decodes, then runs the stream core with the UTF-8 pass phrase; the tests that use it expect
  // only the text bytes here even with check data on, so the 11-byte check block is not part of
  // the output.
  TMemoryStream src(TCrypto::DecodeBase64(text)), out;
  EXPECT_TRUE(TCrypto::DecryptStreamCore(src, out, checkData, Utf8(key)));
  return out.Bytes();
}

// Raw AES-256-CBC under a given key and IV with no header or derivation, used to rebuild the
// expected ciphertext behind a known header.
TBytes EncryptRaw(const TBytes& key, TBytes iv, const TBytes& plain) {
  TAes256Crypt c;
  c.Initialize(key);
  TMemoryStream src(plain), dst;
  c.Encrypt(iv, src, dst);
  return dst.Bytes();
}

// ---------------------------------------------------------------- key derivation

struct DerivationVector {
  // Converted to UTF-8 before derivation, so non-ASCII pass phrases test the encoding as well.
  std::u16string pass;
  // Hex of the salt header as handed to DeriveKeyAndIV; it may be empty, 8 or 11 bytes.
  const char* header;
  // Expected 32-byte key and 16-byte IV, as hex.
  const char* key;
  const char* iv;
};

// EVP_BytesToKey(SHA-256, count 2048) computed with Python's hashlib:
// D1 = sha256^2048(P || S), D2 = sha256^2048(D1 || P || S), key = D1, iv = D2[:16].
const DerivationVector kDerivationVectors[] = {
    {u"password", "0102030405060708", "9e1b438b0bf5edea02693651e3b0be4cd772af51bb73a78e78989e12dca4c6c9",
     "cf1c030b7bab48ce5b773197e5c736d3"},
    // Header bytes 8..10 take no part.
    {u"password", "0102030405060708090a0b", "9e1b438b0bf5edea02693651e3b0be4cd772af51bb73a78e78989e12dca4c6c9",
     "cf1c030b7bab48ce5b773197e5c736d3"},
    {u"password", "0102030405060708ffffff", "9e1b438b0bf5edea02693651e3b0be4cd772af51bb73a78e78989e12dca4c6c9",
     "cf1c030b7bab48ce5b773197e5c736d3"},
    // Pass phrases are UTF-8.
    {u"パスワード", "0102030405060708", "4fbd3ea1990d4cf139366546fbd52b70ba6eb12ea3196679fb12757cc291acc9",
     "45ac01f59b4ac65ef2c03bf4f33346e0"},
    // No salt at all.
    {u"password", "", "69f38be7c4cabbdb0a81229ee73da15694b8304ef27d2691add32e79a8448787",
     "a379592861f0d2bebd6ba77f2023434f"},
};

TEST(TCryptoDeriveKeyAndIV, MatchesIndependentlyComputedVectors) {
  for (const DerivationVector& v : kDerivationVectors) {
    SCOPED_TRACE(v.header);
    // Outputs start non-empty so that a result appended to the old contents, instead of replacing
    // it, would fail the comparison.
    TBytes key{1}, iv{2};
    EXPECT_TRUE(TCrypto::DeriveKeyAndIV(Utf8(v.pass), Hex(v.header), key, iv));
    EXPECT_EQ(ToHex(key), v.key);
    EXPECT_EQ(ToHex(iv), v.iv);
  }
}

TEST(TCryptoDeriveKeyAndIV, EmptyPassPhraseGivesZeroKeyAndIV) {
  // An empty header, an arbitrary one and all 0xFF: none of them may change the all-zero result.
  for (const char* header : {"", "0102030405060708090a0b", "ffffffffffffffffffffff"}) {
    TBytes key{1}, iv{2};
    EXPECT_TRUE(TCrypto::DeriveKeyAndIV({}, Hex(header), key, iv));
    EXPECT_EQ(key, TBytes(32, 0));
    EXPECT_EQ(iv, TBytes(16, 0));
  }
}

#ifndef _WIN32
// OpenSSL's EVP_BytesToKey reads only 8 salt bytes from header.data(), which matches the vectors
// above where header bytes 8..10 take no part.
TEST(TCryptoDeriveKeyAndIV, MatchesOpenSslBytesToKey) {
  const TBytes header = test::Pattern(11, 5);
  for (const std::u16string& pass : {std::u16string(u"k"), std::u16string(u"password"), std::u16string(1000, u'x'),
                                     std::u16string(u"日本語のキー")}) {
    const TBytes p = Utf8(pass);
    TBytes key, iv;
    ASSERT_TRUE(TCrypto::DeriveKeyAndIV(p, header, key, iv));
    unsigned char k[32], i[16];
    // EVP_BytesToKey returns the key length, 32 for AES-256.
    ASSERT_EQ(EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha256(), header.data(), p.data(), static_cast<int>(p.size()), 2048,
                             k, i),
              32);
    EXPECT_EQ(key, TBytes(k, k + 32));
    EXPECT_EQ(iv, TBytes(i, i + 16));
  }
}
#endif

// ---------------------------------------------------------------- Base64

TEST(TCryptoBase64, Rfc4648Vectors) {
  struct Case {
    const char* data;
    std::u16string text;
  };
  // Inputs of at most 6 bytes give at most 8 characters, far below a 76-character line, so every
  // layout must produce the same text.
  for (const Case& c : {Case{"", u""}, Case{"f", u"Zg=="}, Case{"fo", u"Zm8="}, Case{"foo", u"Zm9v"},
                        Case{"foob", u"Zm9vYg=="}, Case{"fooba", u"Zm9vYmE="}, Case{"foobar", u"Zm9vYmFy"}}) {
    SCOPED_TRACE(c.data);
    for (Layout layout : kLayouts) EXPECT_EQ(TCrypto::EncodeBase64(Bytes(c.data), layout), c.text);
    EXPECT_EQ(TCrypto::DecodeBase64(c.text), Bytes(c.data));
  }
  // Every byte value, both ways.
  TBytes all(256);
  // All 256 byte values: 256 = 85 * 3 + 1, so the text is 344 characters and ends in a group with
  // "==" padding.
  for (int i = 0; i < 256; ++i) all[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  const std::u16string text = TCrypto::EncodeBase64(all, Layout::None);
  // The first six bytes 00..05 encode to these eight characters.
  EXPECT_EQ(text.substr(0, 8), u"AAECAwQF");
  EXPECT_EQ(text.substr(text.size() - 8), u"/P3+/w==");
  EXPECT_EQ(TCrypto::DecodeBase64(text), all);
}

TEST(TCryptoBase64, Layouts) {
  // Each case pairs a byte count with the expected shape of the text in the three layouts.
  struct Case {
    size_t bytes;
    const char* none;
    const char* lineBreaks;
    const char* compat;
  };
  // A full 76-character line ends in CR LF at once; a padded final group never does,
  // except that the compatible layout closes a last line of 76 characters.
  const Case cases[] = {
      {0, "", "", ""},
      {1, "4", "4", "4"},
      {54, "72", "72", "72"},
      {55, "76", "76", "76/"},
      {56, "76", "76", "76/"},
      {57, "76", "76/", "76/"},
      {58, "80", "76/4", "76/4"},
      {113, "152", "76/76", "76/76/"},
      {114, "152", "76/76/", "76/76/"},
      {115, "156", "76/76/4", "76/76/4"},
      {600, "800", "76/76/76/76/76/76/76/76/76/76/40", "76/76/76/76/76/76/76/76/76/76/40"},
  };
  // Worked sizes: 57 bytes are 19 full groups, exactly 76 characters with no padding, so
  // InsertLineBreaks ends with CR LF; 55 and 56 bytes also give 76 characters but the last group
  // is padded, so only the compatible layout adds the break; 58 bytes give 80 characters, "76/4".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // The pattern's seed is the size, so each case encodes different bytes.
    const TBytes data = test::Pattern(c.bytes, static_cast<uint32_t>(c.bytes));
    const std::u16string none = TCrypto::EncodeBase64(data, Layout::None);
    const std::u16string lines = TCrypto::EncodeBase64(data, Layout::InsertLineBreaks);
    const std::u16string compat = TCrypto::EncodeBase64(data, Layout::InsertLineBreaksCompat);
    EXPECT_EQ(Shape(none), c.none);
    EXPECT_EQ(Shape(lines), c.lineBreaks);
    EXPECT_EQ(Shape(compat), c.compat);
    // Removing CR LF from either broken layout must give the unbroken text, so the layouts differ
    // only in where breaks go.
    EXPECT_EQ(WithoutCrLf(lines), none);
    EXPECT_EQ(WithoutCrLf(compat), none);
    // Decoding accepts every layout and returns the original bytes.
    for (const std::u16string* t : {&none, &lines, &compat}) EXPECT_EQ(TCrypto::DecodeBase64(*t), data);
  }
  // 56 bytes: the last group carries padding, so the line ends in "=".
  const std::u16string t56 = TCrypto::EncodeBase64(test::Pattern(56), Layout::InsertLineBreaks);
  // 56 = 18 * 3 + 2, so the last group has one "=" and the 76-character line is not followed by CR
  // LF.
  EXPECT_EQ(t56.back(), u'=');
}

TEST(TCryptoBase64, DecodeSkipsWhatIsNotInTheAlphabet) {
  struct Case {
    std::u16string text;
    const char* bytes;
  };
  // Any character outside the alphabet, "=" included, is dropped wherever it stands; a trailing
  // group of 2 or 3 characters yields 1 or 2 bytes, and a lone trailing character yields none.
  const Case cases[] = {
      {u"Zm9v\r\nYmFy\r\n", "foobar"},
      {u" Z m 9 v\tY m F y ", "foobar"},
      {u"Zm=9v==YmFy", "foobar"},
      {u"Zm9v!@#$%^&*()-_.YmFy", "foobar"},
      {u"Zm9v日本語YmFy", "foobar"},
      {u"Zm9vYg", "foob"},    // 2 trailing characters: 1 byte
      {u"Zm9vYmE", "fooba"},  // 3 trailing characters: 2 bytes
      {u"Zm9vY", "foo"},      // 1 trailing character: nothing
      {u"====", ""},
      {u"\r\n", ""},
      // A surrogate half on its own is skipped, never what follows it.
      {u"Zm9v" + std::u16string(1, char16_t{0xD800}) + u"YmFy", "foobar"},
      {u"Zm9v" + std::u16string(1, char16_t{0xDC00}) + u"YmFy", "foobar"},
      {u"Zm9vYmFy" + std::u16string(1, char16_t{0xDBFF}), "foobar"},
  };
  // The text is converted to UTF-8 only for the failure message.
  for (const Case& c : cases) EXPECT_EQ(TCrypto::DecodeBase64(c.text), Bytes(c.bytes)) << Utf16ToUtf8(c.text);
}

// ---------------------------------------------------------------- text format

TEST(TCryptoText, EncryptedLengthsAndLineBreaks) {
  struct Case {
    size_t chars;
    const char* shape;
  };
  // 0 -> 11 + 16 bytes; 16 -> 11 + 32; 35 -> 11 + 48 = 59 bytes: a full line, CR LF,
  // then 4 characters. With check data the payload is 11 bytes longer and the block
  // count the same for these sizes.
  for (const Case& c : {Case{0, "36"}, Case{16, "60"}, Case{35, "76/4"}}) {
    for (const TextVariant& v : kTextVariants) {
      SCOPED_TRACE(std::string(v.Name) + " " + std::to_string(c.chars));
      std::u16string enc;
      ASSERT_TRUE(v.Encrypt(std::u16string(c.chars, u'x'), u"key", enc, Layout::InsertLineBreaks));
      EXPECT_EQ(Shape(enc), c.shape);
      // Header plus PKCS#7 padding: the payload (text plus 11 check bytes when used) is rounded
      // down to whole blocks and one more block is added; for 35 chars with check data, 46 / 16 *
      // 16 + 16 = 48, the same as without.
      EXPECT_EQ(TCrypto::DecodeBase64(enc).size(), 11 + (c.chars + (v.CheckData ? 11 : 0)) / 16 * 16 + 16);
    }
  }
  // The overloads without a layout use InsertLineBreaks.
  std::u16string enc;
  ASSERT_TRUE(TCrypto::GetEncryptedString(std::u16string(35, u'x'), u"key", enc));
  EXPECT_EQ(Shape(enc), "76/4");
}

TEST(TCryptoText, RoundTripsInEveryVariantAndLayout) {
  std::u16string longText;
  // 40000 ASCII characters, long enough to span more than one 32768-byte chunk of the stream.
  for (int i = 0; i < 40000; ++i) longText += static_cast<char16_t>(u'a' + i % 26);
  const std::u16string texts[] = {
      u"", u"a", u"Hello, world", std::u16string(56, u'q'), u"line one\r\nline two\ttabbed", longText};
  for (const TextVariant& v : kTextVariants) {
    for (Layout layout : kLayouts) {
      for (const std::u16string& text : texts) {
        SCOPED_TRACE(std::string(v.Name) + " layout " + std::to_string(static_cast<int>(layout)) + " length " +
                     std::to_string(text.size()));
        // dec starts as "stale" so that a decryption which leaves old content behind would fail.
        std::u16string enc, dec = u"stale";
        ASSERT_TRUE(v.Encrypt(text, u"secret key", enc, layout));
        ASSERT_TRUE(v.Decrypt(enc, u"secret key", dec));
        EXPECT_EQ(dec, text);
        dec = u"stale";
        // Stripping all CR LF must not matter, since decoding skips characters outside the
        // alphabet.
        ASSERT_TRUE(v.Decrypt(WithoutCrLf(enc), u"secret key", dec));
        EXPECT_EQ(dec, text);
      }
    }
  }
}

TEST(TCryptoText, SameTextTwiceGivesDifferentTexts) {
  for (const TextVariant& v : kTextVariants) {
    SCOPED_TRACE(v.Name);
    std::u16string a, b, da, db;
    ASSERT_TRUE(v.Encrypt(u"same text", u"key", a, Layout::InsertLineBreaks));
    ASSERT_TRUE(v.Encrypt(u"same text", u"key", b, Layout::InsertLineBreaks));
    EXPECT_NE(a, b);
    const TBytes sa = TCrypto::DecodeBase64(a), sb = TCrypto::DecodeBase64(b);
    // The first 11 bytes are the salt header; two encryptions of the same text and key must draw
    // different headers.
    EXPECT_NE(TBytes(sa.begin(), sa.begin() + 11), TBytes(sb.begin(), sb.begin() + 11))
        << "a new salt header for every encryption";
    ASSERT_TRUE(v.Decrypt(a, u"key", da));
    ASSERT_TRUE(v.Decrypt(b, u"key", db));
    EXPECT_EQ(da, u"same text");
    EXPECT_EQ(db, u"same text");
  }
}

TEST(TCryptoText, DecryptsTextsMadeByAnIndependentImplementation) {
  // Made with Python ("cryptography", hashlib): header 01..0b, pass phrase "password",
  // EVP_BytesToKey(SHA-256, 2048) on header[:8], AES-256-CBC/PKCS#7 over the payload.
  const std::u16string plain = u"Hello, ZRKQ 日本語";
  const std::u16string withoutCheck = u"AQIDBAUGBwgJCgviAOTXZvliSInkDRzkT9kasX2jrbfgMAxiu71duP4kNg==";
  // Payload: the header again, then the text.
  const std::u16string withCheck = u"AQIDBAUGBwgJCgsXL0v2ydoFHx0v02nlLekN+fH7eY/E2yv/4pnG+vE6LVv7yM0Ufgy1MZRuNg/iIEQ=";
  std::u16string out;
  // The texts were made outside this code, so success here pins the derivation, cipher and padding
  // to the published format.
  ASSERT_TRUE(TCrypto::GetDecryptedString2(withoutCheck, u"password", out));
  EXPECT_EQ(out, plain);
  ASSERT_TRUE(TCrypto::GetDecryptedStringWithCheckData2(withCheck, u"password", out));
  EXPECT_EQ(out, plain);
  // Read without check data, the check block shows up as the header bytes.
  ASSERT_TRUE(TCrypto::GetDecryptedString2(withCheck, u"password", out));
  // Without check data the header copy at the start of the payload is returned as text, each byte
  // one character.
  EXPECT_EQ(out, u"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b" + plain);
  // And without check data the header is not compared with anything.
  EXPECT_FALSE(TCrypto::GetDecryptedStringWithCheckData2(withoutCheck, u"password", out));
  EXPECT_EQ(out, u"");
}

TEST(TCryptoText, StreamLayoutIsHeaderThenCiphertextUnderDerivedKey) {
  // Take our own output apart with the separately tested building blocks.
  for (const TextVariant& v : kTextVariants) {
    SCOPED_TRACE(v.Name);
    std::u16string enc;
    ASSERT_TRUE(v.Encrypt(u"layout check", u"pass", enc, Layout::None));
    const TBytes stream = TCrypto::DecodeBase64(enc);
    // 27 bytes is the shortest stream: the 11-byte header and one cipher block.
    ASSERT_GE(stream.size(), 27u);
    const TBytes header(stream.begin(), stream.begin() + 11);
    TBytes key, iv;
    ASSERT_TRUE(TCrypto::DeriveKeyAndIV(Utf8(u"pass"), header, key, iv));
    // With check data the payload is the header again followed by the text bytes.
    TBytes payload = v.CheckData ? Concat(header, Bytes("layout check")) : Bytes("layout check");
    // Once the header is fixed, the rest of the stream is exactly AES-CBC of the payload under the
    // key and IV derived from it.
    EXPECT_EQ(TBytes(stream.begin() + 11, stream.end()), EncryptRaw(key, iv, payload));
#ifndef _WIN32
    unsigned char k[32], i[16];
    // Only the first 8 header bytes go to OpenSSL as salt.
    EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha256(), header.data(), reinterpret_cast<const unsigned char*>("pass"), 4,
                   2048, k, i);
    EXPECT_EQ(key, TBytes(k, k + 32));
    EXPECT_EQ(iv, TBytes(i, i + 16));
#endif
  }
}

TEST(TCryptoText, EmptyKeyUsesZeroKeyAndIVWhateverTheHeader) {
  for (const TextVariant& v : kTextVariants) {
    SCOPED_TRACE(v.Name);
    std::u16string enc, dec;
    ASSERT_TRUE(v.Encrypt(u"no key", u"", enc, Layout::InsertLineBreaks));
    const TBytes stream = TCrypto::DecodeBase64(enc);
    const TBytes header(stream.begin(), stream.begin() + 11);
    // A random 11-byte header that is all zero would fail this by chance with negligible
    // probability.
    EXPECT_NE(header, TBytes(11, 0)) << "the salt header is drawn even without a key";
    const TBytes payload = v.CheckData ? Concat(header, Bytes("no key")) : Bytes("no key");
    // With an empty pass phrase the key and IV are all zero, whatever the header.
    EXPECT_EQ(TBytes(stream.begin() + 11, stream.end()), EncryptRaw(TBytes(32, 0), TBytes(16, 0), payload));
    ASSERT_TRUE(v.Decrypt(enc, u"", dec));
    EXPECT_EQ(dec, u"no key");
    if (v.CheckData) {
      // With check data a non-empty wrong key must be refused even when the right one is empty.
      EXPECT_FALSE(v.Decrypt(enc, u"k", dec));
    }
  }
  // Hand-made streams with arbitrary headers decrypt with the empty key.
  for (const char* header : {"0000000000000000000000", "ffffffffffffffffffffff", "0102030405060708090a0b"}) {
    // A header of any value followed by zero-key ciphertext must decrypt with the empty key,
    // showing the header is not used when the pass phrase is empty.
    const TBytes stream = Concat(Hex(header), EncryptRaw(TBytes(32, 0), TBytes(16, 0), Bytes("abc")));
    std::u16string dec;
    ASSERT_TRUE(TCrypto::GetDecryptedString2(TCrypto::EncodeBase64(stream, Layout::None), u"", dec)) << header;
    EXPECT_EQ(dec, u"abc");
  }
}

TEST(TCryptoText, JapaneseInVariant2IsUtf8) {
  const std::u16string text = u"日本語のテキスト、絵文字😀も";
  for (const TextVariant& v : kTextVariants) {
    if (!v.Utf8Payload) continue;
    SCOPED_TRACE(v.Name);
    std::u16string enc, dec;
    ASSERT_TRUE(v.Encrypt(text, u"鍵", enc, Layout::InsertLineBreaks));
    // The payload must equal the UTF-8 bytes of the text, the emoji included as one 4-byte
    // sequence.
    EXPECT_EQ(PayloadOf(enc, u"鍵", v.CheckData), Utf8(text));
    ASSERT_TRUE(v.Decrypt(enc, u"鍵", dec));
    EXPECT_EQ(dec, text);
  }
}

TEST(TCryptoText, JapaneseInVariant1IsTheAnsiCodePage) {
  // The expected bytes are defined only for CP932, so other code pages skip instead of failing.
  if (!test::AnsiIsCp932())
    GTEST_SKIP() << "the ANSI code page here is " << test::AnsiCodePageName()
                 << ", not CP932; variant 1 Japanese bytes are only defined for CP932";
  const std::u16string text = u"日本語";
  for (const TextVariant& v : kTextVariants) {
    if (v.Utf8Payload) continue;
    SCOPED_TRACE(v.Name);
    std::u16string enc, dec;
    ASSERT_TRUE(v.Encrypt(text, u"鍵", enc, Layout::InsertLineBreaks));
    // Six payload bytes for three characters: the code page's two-byte forms, not UTF-8.
    EXPECT_EQ(ToHex(PayloadOf(enc, u"鍵", v.CheckData)), "93fa967b8cea");
    ASSERT_TRUE(v.Decrypt(enc, u"鍵", dec));
    EXPECT_EQ(dec, text);
  }
}

TEST(TCryptoText, AsciiPayloadIsTheSameInBothVariants) {
  // The pass phrase is UTF-8 in every variant, so a variant 1 text reads as variant 2.
  std::u16string enc, dec;
  // Encrypts in variant 1 and reads in variant 2; ASCII has the same bytes in both, and the key
  // derivation matches because the pass phrase is UTF-8 either way.
  ASSERT_TRUE(TCrypto::GetEncryptedStringWithCheckData(u"plain ascii", u"キー", enc));
  ASSERT_TRUE(TCrypto::GetDecryptedStringWithCheckData2(enc, u"キー", dec));
  EXPECT_EQ(dec, u"plain ascii");
}

TEST(TCryptoText, ElevenBytesOrLessIsNoCiphertext) {
  for (const TextVariant& v : kTextVariants) {
    SCOPED_TRACE(v.Name);
    for (size_t n : {0, 1, 10, 11}) {
      std::u16string dec = u"stale";
      // 0 to 11 bytes are at most a header with no cipher block, so decryption fails and the
      // output is cleared.
      EXPECT_FALSE(v.Decrypt(TCrypto::EncodeBase64(test::Pattern(n), Layout::InsertLineBreaks), u"key", dec)) << n;
      EXPECT_EQ(dec, u"");
    }
  }
}

TEST(TCryptoText, WrongKeyFails) {
  for (const TextVariant& v : kTextVariants) {
    SCOPED_TRACE(v.Name);
    std::u16string enc;
    ASSERT_TRUE(v.Encrypt(u"the right text", u"right key", enc, Layout::InsertLineBreaks));
    for (int i = 0; i < 20; ++i) {
      const std::u16string wrong = u"wrong key " + AsciiToUtf16(std::to_string(i));
      std::u16string dec = u"stale";
      const bool ok = v.Decrypt(enc, wrong, dec);
      if (v.CheckData) {
        EXPECT_FALSE(ok) << i;
        EXPECT_EQ(dec, u"");
      } else {
        // Only the padding can tell; about 1 in 256 wrong keys gives garbage and true.
        EXPECT_TRUE(!ok || dec != u"the right text") << i;
      }
    }
  }
}

TEST(TCryptoText, FailureInLastChunkKeepsEarlierChunksOnlyWithoutCheckData) {
  std::u16string text;
  for (int i = 0; i < 40000; ++i) text += static_cast<char16_t>(u'A' + i % 26);
  for (const TextVariant& v : kTextVariants) {
    SCOPED_TRACE(v.Name);
    std::u16string enc, dec;
    ASSERT_TRUE(v.Encrypt(text, u"key", enc, Layout::InsertLineBreaks));
    TBytes stream = TCrypto::DecodeBase64(enc);
    // Dropping 5 bytes leaves the last chunk not a whole number of 16-byte blocks.
    stream.resize(stream.size() - 5);  // the last chunk is no longer whole blocks
    EXPECT_FALSE(v.Decrypt(TCrypto::EncodeBase64(stream, Layout::InsertLineBreaks), u"key", dec));
    // The payload's first 32768 bytes decrypt before the last chunk fails; with check
    // data nothing is handed out.
    EXPECT_EQ(dec, v.CheckData ? u"" : text.substr(0, 32768));
  }
}

// ---------------------------------------------------------------- stream format

TEST(TCryptoStreamCore, CheckBlockThatDiffersFromTheHeaderFails) {
  const TBytes pass = Utf8(u"key");
  TMemoryStream src(Bytes("this payload does not begin with the salt header")), enc;
  // Encrypted without check data, so the payload does not start with the header.
  ASSERT_TRUE(TCrypto::EncryptStreamCore(src, enc, false, pass));
  TMemoryStream checked, unchecked;
  // The stream core reads from position zero, so enc can be read twice in a row without rewinding.
  EXPECT_FALSE(TCrypto::DecryptStreamCore(enc, checked, true, pass));
  // A failed check leaves the output stream empty.
  EXPECT_EQ(checked.Size(), 0);
  // The ciphertext itself is fine.
  EXPECT_TRUE(TCrypto::DecryptStreamCore(enc, unchecked, false, pass));
  EXPECT_EQ(unchecked.Bytes(), Bytes("this payload does not begin with the salt header"));

  // A payload shorter than the check block fails too.
  TMemoryStream shortSrc(Bytes("short")), shortEnc, shortOut;
  ASSERT_TRUE(TCrypto::EncryptStreamCore(shortSrc, shortEnc, false, pass));
  // 5 payload bytes are fewer than the 11-byte check block, so the check cannot succeed.
  EXPECT_FALSE(TCrypto::DecryptStreamCore(shortEnc, shortOut, true, pass));
  EXPECT_EQ(shortOut.Size(), 0);
}

TEST(TCryptoStreamCore, ReadsAndWritesFromPositionZero) {
  const TBytes pass = Utf8(u"key");
  TMemoryStream src(Bytes("whole source")), enc, dec;
  // The source is positioned mid-stream, yet the whole source is encrypted from position zero.
  src.SetPosition(6);
  enc.WriteBuffer("junk that is overwritten", 24);
  // The output is written from position zero; 11 + 32 = 43 bytes of output cover the 24 junk bytes
  // entirely.
  ASSERT_TRUE(TCrypto::EncryptStreamCore(src, enc, true, pass));
  // Decryption again ignores the stream position and reads from the start.
  enc.SetPosition(5);
  ASSERT_TRUE(TCrypto::DecryptStreamCore(enc, dec, true, pass));
  EXPECT_EQ(dec.Bytes(), Bytes("whole source"));
}

TEST(TCryptoStream, EncryptsTheWholeSourceWhateverItsPosition) {
  const TBytes data = test::Pattern(1000, 3);
  TMemoryStream src(data);
  // The source is left at its end; EncryptStream must read it from the start regardless.
  src.Seek(0, TSeekOrigin::soEnd);
  auto enc = TCrypto::EncryptStream(src, u"stream key");
  EXPECT_EQ(enc->Position(), 0);
  // 1000 bytes round down to 992, plus a full padding block, is 1008 ciphertext bytes after the
  // 11-byte header.
  EXPECT_EQ(enc->Size(), 11 + 1008);
  // The encrypted stream is moved to its end before decryption, which must still read from the
  // start and return a stream at position zero.
  enc->Seek(0, TSeekOrigin::soEnd);
  auto dec = TCrypto::DecryptStream(*enc, u"stream key");
  EXPECT_EQ(dec->Position(), 0);
  EXPECT_EQ(dec->Bytes(), data);
}

TEST(TCryptoStream, ThroughARealFile) {
  const TBytes data = test::Pattern(70000, 4);
  test::TempFile file;
  {
    TMemoryStream src(data);
    auto enc = TCrypto::EncryptStream(src, u"file key");
    TFileStream out(file.Path(), TFileMode::fmCreate);
    out.CopyFrom(*enc);
  }
  TFileStream in(file.Path(), TFileMode::fmOpenRead);
  // 70000 is 4375 whole blocks, so padding adds a full block: 11 + 70016 bytes.
  EXPECT_EQ(in.Size(), static_cast<int64_t>(11 + 70000 / 16 * 16 + 16));
  auto dec = TCrypto::DecryptStream(in, u"file key");
  EXPECT_EQ(dec->Bytes(), data);
}

TEST(TCryptoStream, TooShortSourceGivesAnEmptyStream) {
  // Sources of at most the 11 header bytes give an empty output stream at position zero, not a
  // failure.
  for (size_t n : {0, 10, 11}) {
    TMemoryStream src(test::Pattern(n));
    auto dec = TCrypto::DecryptStream(src, u"key");
    EXPECT_EQ(dec->Size(), 0) << n;
    EXPECT_EQ(dec->Position(), 0);
  }
}

TEST(TCryptoStream, DamagedLastBlockGivesTheChunksBeforeIt) {
  // 100000 = 6250 * 16, so the ciphertext is 100016 bytes after the header.
  const TBytes data = test::Pattern(100000, 6);  // a whole number of blocks: the padding is a full block
  TMemoryStream src(data);
  const TBytes good = TCrypto::EncryptStream(src, u"key")->Bytes();
  ASSERT_EQ(good.size(), 11u + 100016u);

  TBytes truncated(good.begin(), good.end() - 1);
  TBytes badPadding = good;
  // Flipping the last byte of the block before the padding block turns the final
  // padding byte 0x10 into 0xEF, which no padding check accepts.
  badPadding[badPadding.size() - 17] ^= 0xFF;
  for (const TBytes* damaged : {&truncated, &badPadding}) {
    TMemoryStream in(*damaged);
    auto dec = TCrypto::DecryptStream(in, u"key");
    // 100000 bytes are three full 32768-byte chunks (98304 bytes) and a short last chunk; only the
    // last chunk fails, so three chunks remain.
    ASSERT_EQ(dec->Size(), 3 * 32768);
    EXPECT_EQ(dec->Bytes(), TBytes(data.begin(), data.begin() + std::ptrdiff_t{3} * 32768));
  }
}

// ---------------------------------------------------------------- text hash

TEST(TCryptoHash, GetHashSHA256IsSaltThenTextInBase64) {
  struct Case {
    std::u16string text, salt, expected;
  };
  // Base64 of the 32-byte digest, 44 characters with one "=".
  const std::u16string ab = u"+44g/C5MPySMYMOb1lLzwTRymLuXe4tNWQO4UFViBgM=";  // SHA-256("ab")
  // The salt is placed before the text, so "a" then "b", "ab" with no salt, and "ab" as salt alone
  // all hash "ab".
  const Case cases[] = {
      {u"b", u"a", ab},
      {u"ab", u"", ab},
      {u"", u"ab", ab},
      {u"", u"", u"47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="},
      {u"語", u"日本", u"d3EK7cdOz6M2heM6bH31zIMATaG9zvf7KA9cKy6X4KU="},  // UTF-8, not the ANSI page
  };
  for (const Case& c : cases) {
    const std::u16string h = TCrypto::GetHashSHA256(c.text, c.salt);
    EXPECT_EQ(h, c.expected);
    EXPECT_EQ(h.size(), 44u);
  }
  // The byte form returns the raw digest, the same value as the Base64 result above.
  EXPECT_EQ(ToHex(TCrypto::GetHashSHA256b(Bytes("b"), Bytes("a"))),
            "fb8e20fc2e4c3f248c60c39bd652f3c1347298bb977b8b4d5903b85055620603");
}

}  // namespace
}  // namespace zrkq
