#include "common/param_channel.h"

#include <algorithm>

#include "common/time_key.h"
#include "crypto/crypto.h"
#include "crypto/hash_text.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/number_text.h"
#include "platform/secure_zero.h"
#include "platform/text.h"
#include "zrkq_config.h"

namespace zrkq {
namespace {

constexpr size_t kHashTextLength = 32;

// Overwrites the values of a list when the scope ends, on every path out of it.
struct TWipedList {
  std::vector<std::u16string>& Values;
  ~TWipedList() {
    for (std::u16string& value : Values) SecureZero(value);
  }
};

bool IsBlank(char16_t c) { return c >= 1 && c <= 32; }

bool NeedsQuotes(const std::u16string& value) {
  if (value.empty()) return true;
  for (const char16_t c : value)
    if (IsBlank(c) || c == u'"' || c == u',') return true;
  return false;
}

// One attempt of DecryptParams: the string under key in one text variant, with a
// matching hash text.
bool TryParamKey(const std::u16string& encrypted, const std::u16string& key, TParamTextVariant variant,
                 TWipedText& joined) {
  TWipedText plain;
  if (!TZRCON64Util::Decrypt(encrypted, key, plain.Text, variant)) return false;
  const size_t split = std::min(plain.Text.size(), kHashTextLength);
  joined.Text.assign(plain.Text, split);
  return plain.Text.compare(0, split, TZRCON64Util::GetHashMD5String(joined.Text)) == 0;
}

}  // namespace

EParamStringRefused::EParamStringRefused(const std::u16string& received)
    : Exception(kMessage + std::u16string(u"\r\n") + received) {}

TParamKeyPieces::~TParamKeyPieces() {
  SecureZero(Key1);
  SecureZero(Key2);
}

TParamKeyPieces TParamKeyPieces::Deployment() { return {config::kParamKey1, config::kParamKey2}; }

// ---------------------------------------------------------------- text helpers

std::u16string TZRCON64Util::GetHashMD5String(const std::u16string& srcStr) { return HashTextOf(srcStr); }

bool TZRCON64Util::Encrypt(const std::u16string& targetStr, const std::u16string& keyStr, std::u16string& encryptedStr,
                           TParamTextVariant variant) {
  constexpr auto kLayout = TBase64FormattingOptions::InsertLineBreaks;
  std::u16string encrypted;
  const bool ok = variant == TParamTextVariant::Utf8
                      ? TCrypto::GetEncryptedString2(targetStr, keyStr, encrypted, kLayout)
                      : TCrypto::GetEncryptedString(targetStr, keyStr, encrypted, kLayout);
  // The line breaks of the text format would split a command-line argument or a log line.
  encryptedStr = ok ? RemoveCrLfPairs(encrypted) : std::u16string();
  return ok;
}

bool TZRCON64Util::Decrypt(const std::u16string& targetStr, const std::u16string& keyStr, std::u16string& decryptedStr,
                           TParamTextVariant variant) {
  return variant == TParamTextVariant::Utf8 ? TCrypto::GetDecryptedString2(targetStr, keyStr, decryptedStr)
                                            : TCrypto::GetDecryptedString(targetStr, keyStr, decryptedStr);
}

std::u16string TZRCON64Util::ParamStringFingerprint(const std::u16string& encryptedParamStr) {
  std::u16string text = u"length=" + AsciiToUtf16(std::to_string(encryptedParamStr.size())) + u" sha256=";
  try {
    const std::string utf8 = Utf16ToUtf8(encryptedParamStr);
    const TBytes digest = TCrypto::GetHashSHA256b(TBytes(utf8.begin(), utf8.end()), TBytes());
    static constexpr char16_t kHex[] = u"0123456789abcdef";
    for (size_t i = 0; i < 8 && i < digest.size(); ++i) {
      text += kHex[digest[i] >> 4];
      text += kHex[digest[i] & 0x0F];
    }
  } catch (...) {
    text += u"unavailable";  // no hash provider: the length alone, never the string
  }
  return text;
}

// ---------------------------------------------------------------- parameter channel

std::u16string TZRCON64Util::BuildTimeKey(const TLocalTime& t, const TParamKeyPieces& pieces) {
  return zrkq::BuildTimeKey(t, pieces.Key1, pieces.Key2);
}

std::u16string TZRCON64Util::JoinParamList(const std::vector<std::u16string>& values) {
  // The room for the longest result at once: the values carry the VPN password, and a
  // string that grows leaves its earlier blocks (with the password) behind unwiped.
  size_t room = 0;
  for (const std::u16string& value : values) room += 2 * value.size() + 3;
  std::u16string joined;
  joined.reserve(room);
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) joined += u' ';
    const std::u16string& value = values[i];
    if (!NeedsQuotes(value)) {
      joined += value;
      continue;
    }
    joined += u'"';
    for (const char16_t c : value) {
      if (c == u'"') joined += u'"';
      joined += c;
    }
    joined += u'"';
  }
  return joined;
}

std::vector<std::u16string> TZRCON64Util::SplitParamList(const std::u16string& text) {
  // The reading has always stopped at a NUL character; nothing after one arrives.
  const size_t n = std::min(text.find(u'\0'), text.size());
  auto skipBlanks = [&](size_t& i) {
    while (i < n && IsBlank(text[i])) ++i;
  };
  std::vector<std::u16string> items;
  size_t i = 0;
  skipBlanks(i);
  while (i < n) {
    std::u16string item;
    if (text[i] == u'"') {
      for (++i; i < n; ++i) {
        if (text[i] != u'"') {
          item += text[i];
        } else if (i + 1 < n && text[i + 1] == u'"') {
          item += u'"';
          ++i;
        } else {
          ++i;  // the closing quote
          break;
        }
      }
    } else {
      const size_t start = i;
      while (i < n && text[i] > 32 && text[i] != u',') ++i;
      item.assign(text, start, i - start);
    }
    items.push_back(std::move(item));
    skipBlanks(i);
    if (i < n && text[i] == u',') {
      if (i + 1 == n) items.emplace_back();
      ++i;
      skipBlanks(i);
    }
  }
  return items;
}

void TZRCON64Util::EncryptParams(const std::vector<std::u16string>& paramStrList, std::u16string& encryptedParamStr) {
  EncryptParams(paramStrList, encryptedParamStr, SystemClock(), TParamKeyPieces::Deployment());
}

TParamTextVariant TZRCON64Util::ParamTextVariantOf(const std::u16string& text) {
  // The conversion replaces what the code page lacks ('?', or a look-alike by the
  // system's best fit: "ë" as "e"); only the way back shows it.
  std::string ansi = Utf16ToAnsi(text);
  TWipedText back{AnsiToUtf16(ansi)};
  SecureZero(ansi.data(), ansi.size());
  return back.Text == text ? TParamTextVariant::Ansi : TParamTextVariant::Utf8;
}

void TZRCON64Util::EncryptParams(const std::vector<std::u16string>& paramStrList, std::u16string& encryptedParamStr,
                                 TClock& clock, const TParamKeyPieces& pieces,
                                 std::optional<TParamTextVariant> variant) {
  TWipedText joined{JoinParamList(paramStrList)};
  TWipedText plain{GetHashMD5String(joined.Text) + joined.Text};
  TWipedText key{BuildTimeKey(clock.Now(), pieces)};
  std::u16string encrypted;
  // The hash text is ASCII: the joined list decides.
  const TParamTextVariant chosen = variant ? *variant : ParamTextVariantOf(joined.Text);
  if (!Encrypt(plain.Text, key.Text, encrypted, chosen)) throw Exception(u"暗号化に失敗");
  encryptedParamStr = std::move(encrypted);
}

void TZRCON64Util::EncryptParams(const TDialValues& values, std::u16string& encryptedParamStr, TClock& clock,
                                 const TParamKeyPieces& pieces) {
  // Filled one by one into reserved room: a braced list would first copy the password
  // into a temporary array that nobody wipes.
  std::vector<std::u16string> list;
  list.reserve(TDialValues::kCount);
  TWipedList wipe{list};
  for (const std::u16string* value : values.InOrder()) list.push_back(*value);
  EncryptParams(list, encryptedParamStr, clock, pieces);
}

void TZRCON64Util::DecryptParams(const std::u16string& encryptedParamStr, TDialValues& values, TClock& clock,
                                 const TParamKeyPieces& pieces) {
  std::vector<std::u16string> list;
  TWipedList wipe{list};
  DecryptParams(encryptedParamStr, list, clock, pieces);
  const auto fields = values.InOrder();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i >= list.size()) throw EStringListError(static_cast<int>(i));
    fields[i]->swap(list[i]);  // the field's earlier text is wiped with the list
  }
}

void TZRCON64Util::DecryptParams(const std::u16string& encryptedParamStr, std::vector<std::u16string>& paramStrList) {
  DecryptParams(encryptedParamStr, paramStrList, SystemClock(), TParamKeyPieces::Deployment());
}

void TZRCON64Util::DecryptParams(const std::u16string& encryptedParamStr, std::vector<std::u16string>& paramStrList,
                                 TClock& clock, const TParamKeyPieces& pieces, std::optional<TParamTextVariant> only) {
  const TLocalTime now = clock.Now();  // read once: both attempts refer to the same moment
  TWipedText joined;
  bool accepted = false;
  // UTF-8 first (this build's strings); the ANSI code page of an earlier build's tool
  // after it. A string read in the wrong variant fails its hash text, unless it is all
  // ASCII, which both variants read alike.
  std::vector<TParamTextVariant> variants{TParamTextVariant::Utf8, TParamTextVariant::Ansi};
  if (only) variants = {*only};
  // The minute of T, then the minute before it: a string made at 10:15:59 still reads
  // at 10:16:xx, but no longer at 10:17:00.
  for (const int minutes : {0, -1}) {
    TWipedText key{BuildTimeKey(AddMinutes(now, minutes), pieces)};
    for (const TParamTextVariant variant : variants) {
      if (TryParamKey(encryptedParamStr, key.Text, variant, joined)) {
        accepted = true;
        break;
      }
    }
    if (accepted) break;
  }
  if (!accepted) throw EParamStringRefused(encryptedParamStr);
  paramStrList = SplitParamList(joined.Text);
}

}  // namespace zrkq
