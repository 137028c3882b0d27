#include "common/zrcon64_util.h"

#include <algorithm>

#include "crypto/crypto.h"
#include "crypto/hash_text.h"
#include "platform/exceptions.h"
#include "platform/file.h"
#include "platform/secure_zero.h"
#include "platform/text.h"
#include "zrkq_config.h"

namespace zrkq {
namespace {

constexpr size_t kHashTextLength = 32;

// Texts that hold the VPN password or a key: wiped when they go.
struct TWipedText {
  std::u16string Text;
  ~TWipedText() { SecureZero(Text.data(), Text.size() * sizeof(char16_t)); }
};

// value with leading zeros, width digits (the lower ones when it has more).
std::u16string Digits(int value, int width) {
  std::u16string out(static_cast<size_t>(width), u'0');
  for (int i = width - 1; i >= 0 && value > 0; --i, value /= 10)
    out[static_cast<size_t>(i)] = static_cast<char16_t>(u'0' + value % 10);
  return out;
}

bool IsBlank(char16_t c) { return c >= 1 && c <= 32; }

bool NeedsQuotes(const std::u16string& value) {
  if (value.empty()) return true;
  for (const char16_t c : value)
    if (IsBlank(c) || c == u'"' || c == u',') return true;
  return false;
}

// One attempt of DecryptParams: the string under key, with a matching hash text.
bool TryParamKey(const std::u16string& encrypted, const std::u16string& key, TWipedText& joined) {
  TWipedText plain;
  if (!TZRCON64Util::Decrypt(encrypted, key, plain.Text)) return false;
  const size_t split = std::min(plain.Text.size(), kHashTextLength);
  joined.Text.assign(plain.Text, split);
  return plain.Text.compare(0, split, TZRCON64Util::GetHashMD5String(joined.Text)) == 0;
}

}  // namespace

TParamKeyPieces::~TParamKeyPieces() {
  SecureZero(Key1.data(), Key1.size() * sizeof(char16_t));
  SecureZero(Key2.data(), Key2.size() * sizeof(char16_t));
}

TParamKeyPieces TParamKeyPieces::Deployment() { return {config::kParamKey1, config::kParamKey2}; }

TErrorLogContext TErrorLogContext::OfProcess() {
  TErrorLogContext context;
  context.ProgramData = GetEnvironmentValue(u"PROGRAMDATA");
  context.ExecutablePath = zrkq::ExecutablePath();
  context.Clock = &SystemClock();
  return context;
}

// ---------------------------------------------------------------- text helpers

std::u16string TZRCON64Util::GetHashMD5String(const std::u16string& srcStr) { return HashTextOf(srcStr); }

bool TZRCON64Util::Encrypt(const std::u16string& targetStr, const std::u16string& keyStr,
                           std::u16string& encryptedStr) {
  std::u16string encrypted;
  const bool ok =
      TCrypto::GetEncryptedString(targetStr, keyStr, encrypted, TBase64FormattingOptions::InsertLineBreaks);
  // The line breaks of the text format would split a command-line argument or a log line.
  encryptedStr = ok ? RemoveCrLfPairs(encrypted) : std::u16string();
  return ok;
}

bool TZRCON64Util::Decrypt(const std::u16string& targetStr, const std::u16string& keyStr,
                           std::u16string& decryptedStr) {
  return TCrypto::GetDecryptedString(targetStr, keyStr, decryptedStr);
}

// ---------------------------------------------------------------- parameter channel

std::u16string TZRCON64Util::BuildTimeKey(const TLocalTime& t, const TParamKeyPieces& pieces) {
  return Digits(t.Day, 2) + pieces.Key1 + Digits(t.Minute, 2) + Digits(t.Year, 4) + pieces.Key2 + Digits(t.Hour, 2) +
         Digits(t.Month, 2);
}

std::u16string TZRCON64Util::JoinParamList(const std::vector<std::u16string>& values) {
  std::u16string joined;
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

void TZRCON64Util::EncryptParams(const std::vector<std::u16string>& paramStrList,
                                 std::u16string& encryptedParamStr) {
  EncryptParams(paramStrList, encryptedParamStr, SystemClock(), TParamKeyPieces::Deployment());
}

void TZRCON64Util::EncryptParams(const std::vector<std::u16string>& paramStrList, std::u16string& encryptedParamStr,
                                 TClock& clock, const TParamKeyPieces& pieces) {
  TWipedText joined{JoinParamList(paramStrList)};
  TWipedText plain{GetHashMD5String(joined.Text) + joined.Text};
  TWipedText key{BuildTimeKey(clock.Now(), pieces)};
  std::u16string encrypted;
  if (!Encrypt(plain.Text, key.Text, encrypted)) throw Exception(u"暗号化に失敗");
  encryptedParamStr = std::move(encrypted);
}

void TZRCON64Util::DecryptParams(const std::u16string& encryptedParamStr, std::vector<std::u16string>& paramStrList) {
  DecryptParams(encryptedParamStr, paramStrList, SystemClock(), TParamKeyPieces::Deployment());
}

void TZRCON64Util::DecryptParams(const std::u16string& encryptedParamStr, std::vector<std::u16string>& paramStrList,
                                 TClock& clock, const TParamKeyPieces& pieces) {
  const TLocalTime now = clock.Now();  // read once: both attempts refer to the same moment
  TWipedText joined;
  bool accepted = false;
  // The minute of T, then the minute before it: a string made at 10:15:59 still reads
  // at 10:16:xx, but no longer at 10:17:00.
  for (const int minutes : {0, -1}) {
    TWipedText key{BuildTimeKey(AddMinutes(now, minutes), pieces)};
    if (TryParamKey(encryptedParamStr, key.Text, joined)) {
      accepted = true;
      break;
    }
  }
  if (!accepted) throw Exception(u"下記文字列の復号化に失敗\r\n" + encryptedParamStr);
  paramStrList = SplitParamList(joined.Text);
}

// ---------------------------------------------------------------- shared error log

std::u16string TZRCON64Util::ErrorLogFolder(const TErrorLogContext& context) {
  const std::u16string d(1, kPathDelim);
  const std::u16string shared = context.ProgramData + d + u"Morvane" + d + u"Common" + d + u"ErrorLog" + d;
  if (DirectoryExists(shared)) return shared;  // the shared folder is never created here
  std::u16string folder = ExtractFileDir(context.ExecutablePath);
  if (folder.empty() || folder.back() != kPathDelim) folder += kPathDelim;
  return folder;
}

std::u16string TZRCON64Util::ErrorLogFile(const TErrorLogContext& context) {
  return ErrorLogFolder(context) + ChangeFileExt(ExtractFileName(context.ExecutablePath), u".log");
}

bool TZRCON64Util::RotateErrorLog(const std::u16string& logFile, const std::u16string& oldFile) {
  try {
    if (!FileExists(logFile)) return true;
    int64_t size = 0;
    {
      // Opened without sharing: a log that another process holds is not moved away
      // under it, and the record is lost instead.
      uint32_t error = 0;
      TFile file = TFile::Open(logFile, TFileAccess::ReadWrite, TFileShare::None, TFileDisposition::OpenExisting, error);
      if (!file.IsOpen() || !file.Size(size)) return false;
    }
    if (size <= kErrorLogLimit) return true;
    uint32_t error = 0;
    if (FileExists(oldFile) && !DeleteFileAt(oldFile, error)) return false;
    return MoveFileTo(logFile, oldFile, error);
  } catch (...) {
    return false;
  }
}

void TZRCON64Util::WriteErrorLog(const std::u16string& errMsg, bool isEncryptMsg) {
  try {
    WriteErrorLog(errMsg, isEncryptMsg, TErrorLogContext::OfProcess());
  } catch (...) {
    // Logging never stops the helper from reporting its exit code.
  }
}

void TZRCON64Util::WriteErrorLog(const std::u16string& errMsg, bool isEncryptMsg, const TErrorLogContext& context) {
  try {
    if (context.ExecutablePath.empty()) return;  // no name for the file
    const std::u16string logFile = ErrorLogFile(context);
    if (!RotateErrorLog(logFile, ChangeFileExt(logFile, u".old"))) return;

    std::u16string message;
    if (isEncryptMsg) {
      TWipedText plain{GetHashMD5String(errMsg) + errMsg};
      if (!Encrypt(plain.Text, config::kLogKey, message)) message = u"エラーメッセージの暗号化に失敗";
    } else {
      message = errMsg;
    }
    // "/" and ":" always: the separators of the Japanese locale that the programs run
    // under (log-decode accepts others).
    TClock& clock = context.Clock != nullptr ? *context.Clock : SystemClock();
    const std::u16string record =
        u"[" + FormatTimestamp(clock.Now()) + u"] \r\nErrorMsgST/\r\n" + message + u"\r\n/ErrorMsgED\r\n";
    // The ANSI code page, as the application log: the record is ASCII except for the
    // fallback text and messages logged without encryption, which stay readable there.
    const std::string bytes = Utf16ToAnsi(record);

    uint32_t error = 0;
    TFile file = TFile::Open(logFile, TFileAccess::Write, TFileShare::Read, TFileDisposition::OpenAlways, error);
    if (!file.IsOpen()) return;
    int64_t end = 0;
    if (!file.Seek(0, 2, end)) return;
    file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  } catch (...) {
    // The record is lost; the caller goes on.
  }
}

}  // namespace zrkq
