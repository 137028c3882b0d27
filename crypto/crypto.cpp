/*
 * Implements the encrypted stream and text format: DeriveKeyAndIV turns the UTF-8 pass phrase and
 * a random salt header into an AES key and IV, EncryptStreamCore writes that header in clear
 * followed by the ciphertext, and DecryptStreamCore reads the header back to derive the same key.
 * With check data the plaintext also starts with the header, which decryption compares before
 * releasing anything. The text routines narrow the characters to ANSI or UTF-8 bytes, run the
 * stream core on memory streams and wrap the result in this file's own Base64 encoder and decoder.
 * Buffers that hold pass phrases, keys or plain text are wiped when they are released.
 */
#include "crypto/crypto.h"

#include <algorithm>

#include "crypto/security.h"
#include "platform/secure_zero.h"
#include "platform/text.h"

namespace zrkq {
namespace {

// Passed to RepeatHash as the repeat count for every derived block.
constexpr int32_t kKeyDerivationRounds = 2048;
constexpr size_t kKeyBytes = 32;
constexpr size_t kIVBytes = 16;
constexpr size_t kSaltBytes = 8;  // header bytes 8..10 take no part in the derivation
// 76 characters are 19 groups of 4, that is 57 input bytes per line.
constexpr size_t kLineLength = 76;

// The Base64 alphabet; a 6-bit value 0..63 indexes it directly.
constexpr char16_t kAlphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

TBytes Utf8Bytes(const std::u16string& text) {
  const std::string s = Utf16ToUtf8(text);
  return TBytes(s.begin(), s.end());
}

// Bytes that hold plain text or key material are wiped when they go.
struct WipedBytes {
  TBytes Data;
  // Zeroing runs in the destructor, so the bytes are cleared on early return and on exceptions
  // alike.
  ~WipedBytes() { SecureZero(Data); }
};

struct WipedString {
  std::string Data;
  ~WipedString() { SecureZero(Data.data(), Data.size()); }
};

}  // namespace

// ---------------------------------------------------------------- key derivation

bool TCrypto::DeriveKeyAndIV(const TBytes& passPhrase, const TBytes& header, TBytes& key, TBytes& iv) {
  // Both outputs start empty because the loop below appends to them.
  key.clear();
  iv.clear();
  size_t keyWanted = kKeyBytes;
  size_t ivWanted = kIVBytes;
  // An empty pass phrase skips hashing: key and IV are filled with zeros at their full lengths and
  // the call reports success.
  if (passPhrase.empty()) {
    key.assign(kKeyBytes, 0);
    iv.assign(kIVBytes, 0);
    return true;
  }
  try {
    TSHA256Repeatable hasher;
    hasher.Initialize();
    // A short header is used whole: with 5 bytes all 5 are salt, with 11 only the first 8.
    const size_t saltLen = std::min(header.size(), kSaltBytes);
    WipedBytes prev, data;
    bool first = true;
    // The first block hashes pass||salt; each later block hashes the previous block||pass||salt.
    // If RepeatHash returns 32 bytes, block one fills the 32-byte key, and block two gives the 16
    // IV bytes while its last 16 are dropped.
    while (keyWanted > 0 || ivWanted > 0) {
      data.Data.clear();
      if (!first) data.Data.insert(data.Data.end(), prev.Data.begin(), prev.Data.end());
      data.Data.insert(data.Data.end(), passPhrase.begin(), passPhrase.end());
      data.Data.insert(data.Data.end(), header.begin(), header.begin() + static_cast<ptrdiff_t>(saltLen));
      first = false;
      // The old block is zeroed before assignment replaces its buffer, which would otherwise be
      // freed with the key bytes still in it.
      SecureZero(prev.Data);
      prev.Data = hasher.RepeatHash(data.Data, kKeyDerivationRounds);
      size_t i = 0;
      // The key takes bytes first; the IV continues from the same index in the same block.
      for (; i < prev.Data.size() && keyWanted > 0; ++i, --keyWanted) key.push_back(prev.Data[i]);
      for (; i < prev.Data.size() && ivWanted > 0; ++i, --ivWanted) iv.push_back(prev.Data[i]);
      if (prev.Data.empty()) break;  // a hash that gives nothing would never fill the key
    }
  } catch (const EOSError&) {
    // Key and IV may be partly filled at this point; callers hold them in WipedBytes.
    return false;
  }
  return true;
}

// No try block here, so a failure to draw the random bytes reaches the caller.
TBytes TCrypto::NewSaltHeader() {
  TRandomNumberGenerator rng;
  rng.Initialize();
  TBytes header(kSaltHeaderSize);
  rng.GetBytes(header);
  return header;
}

// ---------------------------------------------------------------- stream format

bool TCrypto::EncryptStreamCore(TStream& source, TStream& target, bool checkData, const TBytes& passPhrase) {
  // Both streams are rewound so the whole source is read and the output starts at the target's
  // beginning.
  source.SetPosition(0);
  target.SetPosition(0);
  const TBytes header = NewSaltHeader();
  // The header is written in clear before any ciphertext, since the reader needs it to derive the
  // key.
  target.WriteBuffer(header.data(), static_cast<int64_t>(header.size()));
  try {
    TAes256Crypt cipher;
    WipedBytes key, iv;
    DeriveKeyAndIV(passPhrase, header, key.Data, iv.Data);
    cipher.Initialize(key.Data);
    // With check data the header is prepended to a wiped in-memory copy of the source; decryption
    // then compares the first 11 plaintext bytes with the clear header.
    if (checkData) {
      TMemoryStream payload;
      payload.SetWipeOnRelease(true);
      const int64_t size = source.Size();
      // Reserving size+11 up front lets the copy fill the buffer without regrowing it.
      if (size > 0) payload.SetCapacity(size + static_cast<int64_t>(header.size()));
      payload.WriteBuffer(header.data(), static_cast<int64_t>(header.size()));
      payload.CopyFrom(source);
      payload.SetPosition(0);
      cipher.Encrypt(iv.Data, payload, target);
    } else {
      cipher.Encrypt(iv.Data, source, target);
    }
  } catch (const EOSError&) {
    return false;
  }
  return true;
}

bool TCrypto::DecryptStreamCore(TStream& source, TStream& target, bool checkData, const TBytes& passPhrase) {
  source.SetPosition(0);
  target.SetPosition(0);
  TBytes header(kSaltHeaderSize, 0);
  int64_t got = 0;
  // Read may return fewer bytes than asked, so it loops; a short source leaves the rest of the
  // header as zeros.
  while (got < static_cast<int64_t>(header.size())) {
    const int64_t n = source.Read(header.data() + got, static_cast<int64_t>(header.size()) - got);
    if (n <= 0) break;
    got += n;
  }
  try {
    WipedBytes key, iv;
    DeriveKeyAndIV(passPhrase, header, key.Data, iv.Data);
    const int64_t size = source.Size();
    // A position already at the end after the header means no ciphertext; a negative size means
    // the size is unknown and this check is skipped.
    if (size >= 0 && source.Position() >= size) return false;  // no ciphertext
    TAes256Crypt cipher;
    cipher.Initialize(key.Data);
    if (!checkData) {
      // Without check data the plaintext goes straight to target, so whatever was written before a
      // failure stays there.
      cipher.Decrypt(iv.Data, source, target);
      return true;
    }
    TMemoryStream plain;
    plain.SetWipeOnRelease(true);
    if (size > 0) plain.SetCapacity(size);
    // With check data everything is decrypted into a wiped buffer first, so target receives
    // nothing unless the header matches.
    cipher.Decrypt(iv.Data, source, plain);
    if (plain.Size() < static_cast<int64_t>(kSaltHeaderSize)) return false;
    // A mismatch in the 11 bytes means a wrong key or damaged data.
    if (!std::equal(header.begin(), header.end(), plain.Memory())) return false;
    const int64_t rest = plain.Size() - static_cast<int64_t>(kSaltHeaderSize);
    if (rest > 0) target.WriteBuffer(plain.Memory() + kSaltHeaderSize, rest);
    return true;
  } catch (const EOSError&) {
    return false;
  }
}

std::unique_ptr<TMemoryStream> TCrypto::EncryptStream(TStream& ASource, const std::u16string& AKey) {
  WipedBytes pass{Utf8Bytes(AKey)};
  auto result = std::make_unique<TMemoryStream>();
  const int64_t size = ASource.Size();
  // Reserves the header plus at most one padding block: a 100-byte source reserves 127 bytes, and
  // the real output is 11 + 112 = 123.
  if (size >= 0) result->SetCapacity(size + static_cast<int64_t>(kSaltHeaderSize) + 16);
  EncryptStreamCore(ASource, *result, false, pass.Data);
  result->SetPosition(0);
  return result;
}

std::unique_ptr<TMemoryStream> TCrypto::DecryptStream(TStream& ASource, const std::u16string& AKey) {
  WipedBytes pass{Utf8Bytes(AKey)};
  auto result = std::make_unique<TMemoryStream>();
  const int64_t size = ASource.Size();
  if (size > 0) result->SetCapacity(size);
  DecryptStreamCore(ASource, *result, false, pass.Data);
  result->SetPosition(0);
  return result;
}

// ---------------------------------------------------------------- text format

bool TCrypto::EncryptText(const std::u16string& AText, const std::u16string& AKey, Variant variant,
                          TBase64FormattingOptions layout, bool checkData, std::u16string& AEncryptedText) {
  AEncryptedText.clear();
  WipedBytes pass{Utf8Bytes(AKey)};
  // The variant picks the narrowing: the ANSI code page for variant 1, UTF-8 for variant 2.
  WipedString bytes{variant == Variant::Ansi ? Utf16ToAnsi(AText) : Utf16ToUtf8(AText)};
  TMemoryStream source, target;
  source.SetWipeOnRelease(true);
  source.WriteBuffer(bytes.Data.data(), static_cast<int64_t>(bytes.Data.size()));
  const bool ok = EncryptStreamCore(source, target, checkData, pass.Data);
  // Encoding runs whether or not encryption succeeded, so on failure the text holds Base64 of
  // whatever target received.
  AEncryptedText = EncodeBase64(target.Memory(), static_cast<size_t>(target.Size()), layout);
  return ok;
}

bool TCrypto::DecryptText(const std::u16string& AEncryptedText, const std::u16string& AKey, Variant variant,
                          bool checkData, std::u16string& AText) {
  AText.clear();
  const TBytes data = DecodeBase64(AEncryptedText);
  WipedBytes pass{Utf8Bytes(AKey)};
  TMemoryStream source(data), target;
  target.SetWipeOnRelease(true);
  const bool ok = DecryptStreamCore(source, target, checkData, pass.Data);
  // The view points into target's memory, so it is converted before target is wiped at scope end.
  const std::string_view plain(reinterpret_cast<const char*>(target.Memory()), static_cast<size_t>(target.Size()));
  AText = variant == Variant::Ansi ? AnsiToUtf16(plain) : Utf8ToUtf16(plain);
  return ok;
}

bool TCrypto::GetEncryptedString(const std::u16string& AText, const std::u16string& AKey,
                                 std::u16string& AEncryptedText, TBase64FormattingOptions options) {
  // The eight public wrappers differ only in the variant and the check-data flag they pass.
  return EncryptText(AText, AKey, Variant::Ansi, options, false, AEncryptedText);
}
bool TCrypto::GetDecryptedString(const std::u16string& AEncryptedText, const std::u16string& AKey,
                                 std::u16string& AText) {
  return DecryptText(AEncryptedText, AKey, Variant::Ansi, false, AText);
}
bool TCrypto::GetEncryptedStringWithCheckData(const std::u16string& AText, const std::u16string& AKey,
                                              std::u16string& AEncryptedText, TBase64FormattingOptions options) {
  return EncryptText(AText, AKey, Variant::Ansi, options, true, AEncryptedText);
}
bool TCrypto::GetDecryptedStringWithCheckData(const std::u16string& AEncryptedText, const std::u16string& AKey,
                                              std::u16string& AText) {
  return DecryptText(AEncryptedText, AKey, Variant::Ansi, true, AText);
}
bool TCrypto::GetEncryptedString2(const std::u16string& AText, const std::u16string& AKey,
                                  std::u16string& AEncryptedText, TBase64FormattingOptions options) {
  return EncryptText(AText, AKey, Variant::Utf8, options, false, AEncryptedText);
}
bool TCrypto::GetDecryptedString2(const std::u16string& AEncryptedText, const std::u16string& AKey,
                                  std::u16string& AText) {
  return DecryptText(AEncryptedText, AKey, Variant::Utf8, false, AText);
}
bool TCrypto::GetEncryptedStringWithCheckData2(const std::u16string& AText, const std::u16string& AKey,
                                               std::u16string& AEncryptedText, TBase64FormattingOptions options) {
  return EncryptText(AText, AKey, Variant::Utf8, options, true, AEncryptedText);
}
bool TCrypto::GetDecryptedStringWithCheckData2(const std::u16string& AEncryptedText, const std::u16string& AKey,
                                               std::u16string& AText) {
  return DecryptText(AEncryptedText, AKey, Variant::Utf8, true, AText);
}

// ---------------------------------------------------------------- hashes

std::u16string TCrypto::GetHashSHA256(const std::u16string& AText, const std::u16string& ASalt) {
  // Both strings are hashed as UTF-8, salt first, then text.
  const TBytes digest = GetHashSHA256b(Utf8Bytes(AText), Utf8Bytes(ASalt));
  return EncodeBase64(digest, TBase64FormattingOptions::None);
}

TBytes TCrypto::GetHashSHA256b(const TBytes& ASrc, const TBytes& ASalt) {
  TBytes data;
  data.reserve(ASalt.size() + ASrc.size());
  data.insert(data.end(), ASalt.begin(), ASalt.end());
  data.insert(data.end(), ASrc.begin(), ASrc.end());
  TSHA256 sha;
  sha.Initialize();
  return sha.Hash(data);
}

// ---------------------------------------------------------------- Base64

std::u16string TCrypto::EncodeBase64(const uint8_t* data, size_t size, TBase64FormattingOptions layout) {
  const bool lines = layout != TBase64FormattingOptions::None;
  std::u16string out;
  // Reserves 4 characters per started 3-byte group plus CR LF per line: 57 bytes reserve 76 + 4.
  out.reserve((size + 2) / 3 * 4 + (lines ? (size / 57 + 1) * 2 : 0));
  size_t groups = 0;
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    // The three bytes form 24 bits that split into four 6-bit indices: 0x4D 0x61 0x6E gives 19,
    // 22, 5, 46, that is "TWFu".
    const uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
    // A full line ends in CR LF at once, also after the very last group.
    if (lines && ++groups == kLineLength / 4) {
      out += u"\r\n";
      groups = 0;
    }
  }
  const size_t rest = size - i;
  if (rest > 0) {
    // A single byte 0x4D gives indices 19 and 16, so the tail is "TQ=="; two bytes give three
    // characters and one '='.
    const uint32_t v = (data[i] << 16) | (rest == 2 ? data[i + 1] << 8 : 0);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : u'=';
    out += u'=';
  }
  // The loop breaks only after full 19-group lines, so the tail can fill a line exactly: 56 bytes
  // give 72 + 4 = 76 characters, which end in CR LF only in this layout.
  if (layout == TBase64FormattingOptions::InsertLineBreaksCompat && !out.empty() && !out.ends_with(u"\r\n")) {
    const size_t lastBreak = out.rfind(u"\r\n");
    // Counts the characters after the last CR LF, or the whole text when there is none.
    const size_t lastLine = lastBreak == std::u16string::npos ? out.size() : out.size() - lastBreak - 2;
    if (lastLine >= kLineLength) out += u"\r\n";
  }
  return out;
}

TBytes TCrypto::DecodeBase64(std::u16string_view text) {
  // The text is narrowed to the ANSI code page first, as the format's other readers do;
  // every byte outside the alphabet is then skipped.
  const std::string narrow = Utf16ToAnsi(text);
  TBytes out;
  out.reserve(narrow.size() / 4 * 3 + 3);
  // acc collects 6 bits per accepted character, and every 4 characters release 3 bytes; '=' is
  // outside the alphabet and is skipped like any other character.
  uint32_t acc = 0;
  int count = 0;
  for (unsigned char c : narrow) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else
      continue;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    if (++count == 4) {
      out.push_back(static_cast<uint8_t>(acc >> 16));
      out.push_back(static_cast<uint8_t>(acc >> 8));
      out.push_back(static_cast<uint8_t>(acc));
      acc = 0;
      count = 0;
    }
  }
  // Leftover characters give whole bytes only: 2 (12 bits) give one, 3 (18 bits) give two, and 1
  // gives none. For "TQ" the accumulator is 19<<6|16 = 0x4D0, and shifting right by 4 gives 0x4D.
  if (count == 2) {
    out.push_back(static_cast<uint8_t>(acc >> 4));
  } else if (count == 3) {
    out.push_back(static_cast<uint8_t>(acc >> 10));
    out.push_back(static_cast<uint8_t>(acc >> 2));
  }
  return out;
}

}  // namespace zrkq
