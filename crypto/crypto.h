// Util.CryptoU: the encrypted stream and text formats of the system.
//
// Stream format: 11 random bytes (the salt header), then AES-256-CBC/PKCS#7 ciphertext
// under the key and IV derived from the pass phrase and the first 8 header bytes
// (EVP_BytesToKey with SHA-256 and 2048 rounds). With check data the payload starts
// with the 11 header bytes again. Text format: that stream in Base64 in one of three
// layouts. Variant 1 texts travel in the ANSI code page, variant 2 in UTF-8; pass
// phrases are always UTF-8.
//
// Error convention: the string operations return false for wrong keys, damaged data
// and failing platform calls (the EOSError family); a failure to draw the salt header
// and every error outside that family (assertion failures, lack of memory, stream
// write errors) reach the caller. The out parameters are emptied first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/stream.h"

namespace zrkq {

enum class TBase64FormattingOptions { None = 0, InsertLineBreaks = 1, InsertLineBreaksCompat = 2 };

class TCrypto {
 public:
  TCrypto() = delete;

  // Variant 1 (ANSI code page), no check data.
  static bool GetEncryptedString(const std::u16string& AText, const std::u16string& AKey,
                                 std::u16string& AEncryptedText,
                                 TBase64FormattingOptions options = TBase64FormattingOptions::InsertLineBreaks);
  static bool GetDecryptedString(const std::u16string& AEncryptedText, const std::u16string& AKey,
                                 std::u16string& AText);
  // Variant 1 with check data.
  static bool GetEncryptedStringWithCheckData(
      const std::u16string& AText, const std::u16string& AKey, std::u16string& AEncryptedText,
      TBase64FormattingOptions options = TBase64FormattingOptions::InsertLineBreaks);
  static bool GetDecryptedStringWithCheckData(const std::u16string& AEncryptedText, const std::u16string& AKey,
                                              std::u16string& AText);
  // Variant 2 (UTF-8), without and with check data.
  static bool GetEncryptedString2(const std::u16string& AText, const std::u16string& AKey,
                                  std::u16string& AEncryptedText,
                                  TBase64FormattingOptions options = TBase64FormattingOptions::InsertLineBreaks);
  static bool GetDecryptedString2(const std::u16string& AEncryptedText, const std::u16string& AKey,
                                  std::u16string& AText);
  static bool GetEncryptedStringWithCheckData2(
      const std::u16string& AText, const std::u16string& AKey, std::u16string& AEncryptedText,
      TBase64FormattingOptions options = TBase64FormattingOptions::InsertLineBreaks);
  static bool GetDecryptedStringWithCheckData2(const std::u16string& AEncryptedText, const std::u16string& AKey,
                                               std::u16string& AText);

  // The whole source (from its beginning, whatever its position) into a new in-memory
  // stream at position 0, owned by the caller. Failure is not reported: the stream
  // holds what was written before it (for decryption, nothing when no ciphertext is
  // there or it fails in its first 32768 bytes).
  static std::unique_ptr<TMemoryStream> EncryptStream(TStream& ASource, const std::u16string& AKey);
  static std::unique_ptr<TMemoryStream> DecryptStream(TStream& ASource, const std::u16string& AKey);

  // Base64 (layout None, 44 characters) of SHA-256 over UTF-8(ASalt) followed by UTF-8(AText).
  static std::u16string GetHashSHA256(const std::u16string& AText, const std::u16string& ASalt);
  // SHA-256 of ASalt followed by ASrc, 32 bytes.
  static TBytes GetHashSHA256b(const TBytes& ASrc, const TBytes& ASalt);

  // The format's building blocks; public for the support tool, tests and benchmarks.
  static constexpr size_t kSaltHeaderSize = 11;
  static bool EncryptStreamCore(TStream& source, TStream& target, bool checkData, const TBytes& passPhrase);
  static bool DecryptStreamCore(TStream& source, TStream& target, bool checkData, const TBytes& passPhrase);
  static bool DeriveKeyAndIV(const TBytes& passPhrase, const TBytes& header, TBytes& key, TBytes& iv);
  static std::u16string EncodeBase64(const uint8_t* data, size_t size, TBase64FormattingOptions layout);
  static std::u16string EncodeBase64(const TBytes& data, TBase64FormattingOptions layout) {
    return EncodeBase64(data.data(), data.size(), layout);
  }
  static TBytes DecodeBase64(std::u16string_view text);

 private:
  enum class Variant { Ansi, Utf8 };
  static bool EncryptText(const std::u16string& AText, const std::u16string& AKey, Variant variant,
                          TBase64FormattingOptions layout, bool checkData, std::u16string& AEncryptedText);
  static bool DecryptText(const std::u16string& AEncryptedText, const std::u16string& AKey, Variant variant,
                          bool checkData, std::u16string& AText);
  static TBytes NewSaltHeader();
};

}  // namespace zrkq
