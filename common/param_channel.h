// ZRCON64Util: the parameter channel between ZRKQConfirmConnect and its dial helper
// ZRCON64, and the shared error log under the common application data folder (declared
// in common/shared_error_log.h, TSharedErrorLog, whose routines the class carries). Both
// programs carry this unit unchanged; it has no state, only class-level routines.
//
// Parameter channel: the five dial values (the VPN password among them) travel on the
// helper's command line as one string: the values joined by spaces, prefixed with
// their hash text and encrypted (text format) under a key built from the local date
// and time to the minute. A string is accepted in the minute of its making and the
// minute after it. The text travels in the ANSI code page (text variant 1), which
// helpers of earlier builds read, whenever every value converts to it and back
// unchanged; otherwise in UTF-8 (text variant 2), so that a value the code page lacks
// ("Zoë", "€" under 932) arrives whole instead of with a '?'. The helper reads both.
//
// Error convention: EncryptParams raises zrkq::Exception("暗号化に失敗"); DecryptParams
// raises EParamStringRefused ("下記文字列の復号化に失敗" + CR LF + the string as
// received, for the person who handed it over, as zrkqadmin params-unpack). A cipher
// failure outside the refused-decryption family reaches the caller unchanged.
// WriteErrorLog never raises and loses its record silently on any failure.
//
// A refused string is never written to a log: the key pieces ship in both programs and
// a record's time gives the minute, so whoever reads the record could decrypt it. The
// helper logs ParamStringFingerprint instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/dial_values.h"
#include "common/log_record.h"
#include "common/shared_error_log.h"
#include "platform/clock.h"
#include "platform/exceptions.h"

namespace zrkq {

// The two fixed pieces of the parameter key (13 characters each). The programs use
// the deployment values; zrkqadmin lets support staff give others.
struct TParamKeyPieces {
  std::u16string Key1;
  std::u16string Key2;
  ~TParamKeyPieces();  // wipes the pieces
  static TParamKeyPieces Deployment();
};

// DecryptParams could not read the string under either minute's key. The message
// quotes the string; a log takes kMessage and the string's fingerprint instead.
class EParamStringRefused : public Exception {
 public:
  static constexpr char16_t kMessage[] = u"下記文字列の復号化に失敗";
  explicit EParamStringRefused(const std::u16string& received);
};

// The text variant of a parameter string: 1, the ANSI code page (the one that helpers of
// earlier builds read); 2, UTF-8.
enum class TParamTextVariant { Ansi = 1, Utf8 = 2 };

// The shared error log's routines (common/shared_error_log.h) are the class's too:
// TZRCON64Util::WriteErrorLog, as both programs call it.
class TZRCON64Util : public TSharedErrorLog {
 public:
  TZRCON64Util() = delete;

  // MD5 of the UTF-8 bytes of srcStr as 32 lower-case hexadecimal digits.
  static std::u16string GetHashMD5String(const std::u16string& srcStr);

  // TCrypto::GetEncryptedString (line breaks inserted) with every CR LF pair removed;
  // encryptedStr is empty when it returns false. In text variant 1 unless told otherwise.
  static bool Encrypt(const std::u16string& targetStr, const std::u16string& keyStr, std::u16string& encryptedStr,
                      TParamTextVariant variant = TParamTextVariant::Ansi);
  // TCrypto::GetDecryptedString: its result and its output.
  static bool Decrypt(const std::u16string& targetStr, const std::u16string& keyStr, std::u16string& decryptedStr,
                      TParamTextVariant variant = TParamTextVariant::Ansi);

  // The parameter string of paramStrList under the key of the current minute, in the
  // text variant given, or without one in ParamTextVariantOf's (zrkqadmin makes either
  // on request). The caller's list is not changed. Raises "暗号化に失敗".
  static void EncryptParams(const std::vector<std::u16string>& paramStrList, std::u16string& encryptedParamStr);
  static void EncryptParams(const std::vector<std::u16string>& paramStrList, std::u16string& encryptedParamStr,
                            TClock& clock, const TParamKeyPieces& pieces,
                            std::optional<TParamTextVariant> variant = std::nullopt);

  // The dial values as the parameter list, in their order (the tool's dial).
  static void EncryptParams(const TDialValues& values, std::u16string& encryptedParamStr, TClock& clock,
                            const TParamKeyPieces& pieces);

  // The variant in which a text travels: 1 when it converts to the ANSI code page and
  // back unchanged (the bytes are then those that an earlier build packed, and its
  // helper reads them), 2 otherwise.
  static TParamTextVariant ParamTextVariantOf(const std::u16string& text);

  // Accepts the string under the key of the current minute or of the minute before
  // (across midnight and the turn of the year), in text variant 2 or 1 (only the one
  // given, when one is), checks its hash text and replaces the content of
  // paramStrList with the values. The hash text decides the variant: a string read in
  // the other variant fails it (ASCII reads the same in both). On failure raises
  // EParamStringRefused ("下記文字列の復号化に失敗" + CR LF + encryptedParamStr) and
  // leaves the list as it was.
  static void DecryptParams(const std::u16string& encryptedParamStr, std::vector<std::u16string>& paramStrList);
  static void DecryptParams(const std::u16string& encryptedParamStr, std::vector<std::u16string>& paramStrList,
                            TClock& clock, const TParamKeyPieces& pieces,
                            std::optional<TParamTextVariant> only = std::nullopt);

  // DecryptParams into the dial values (the helper's reading): positions 1 to 5 of the
  // list, values after the fifth ignored. A list with fewer than five raises
  // EStringListError at the first missing position, with the values before it set.
  static void DecryptParams(const std::u16string& encryptedParamStr, TDialValues& values, TClock& clock,
                            const TParamKeyPieces& pieces);

  // The parameter key of a date and time: day, piece 1, minute, year, piece 2, hour,
  // month (2 digits each, 4 for the year). Public for tests and zrkqadmin; the key is
  // built when needed and never stored.
  static std::u16string BuildTimeKey(const TLocalTime& t, const TParamKeyPieces& pieces);

  // What a log says of a parameter string in its place: "length=N sha256=H", N its
  // length in UTF-16 characters, H the first 16 lower-case hexadecimal digits of the
  // SHA-256 of its UTF-8 bytes (as `printf %s STRING | sha256sum` shows them), enough
  // to tell strings apart and nothing to decrypt. "length=N sha256=unavailable" when
  // the platform cannot hash. Never raises.
  static std::u16string ParamStringFingerprint(const std::u16string& encryptedParamStr);

  // The joined list and its reading, public for tests and zrkqadmin.
  //
  // JoinParamList: values separated by single spaces. A value is written in double
  // quotes, inner quotes doubled, when it contains a space, a character 1..31 or a
  // double quote, and also when it contains a comma or is empty: the reading side
  // ends an unquoted value at a comma and drops empty ones, so without the quotes such
  // values would arrive split or missing and shift the helper's positions. Every value
  // without a NUL character then arrives as it was sent.
  static std::u16string JoinParamList(const std::vector<std::u16string>& values);
  // SplitParamList, the helper's reading (unchanged, since strings made by earlier
  // tools must still read the same): leading characters 1..32 are skipped; an item
  // that starts with a double quote runs to the matching closing quote (doubled quotes
  // inside become one; without a closing quote, to the end of the text); any other
  // item runs up to a character <= 32 or a comma; after each item characters 1..32,
  // then one comma and the characters 1..32 after it are skipped; a comma that is the
  // last character adds one empty item. A NUL character ends the text.
  static std::vector<std::u16string> SplitParamList(const std::u16string& text);
};

}  // namespace zrkq
