// Fixtures for the dial tests: a program folder with encrypted phonebooks (where the
// working folder goes too), a temporary folder of the test's own, and the records of a private shared error log.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/param_channel.h"
#include "crypto/crypto.h"
#include "platform/file.h"
#include "platform/text.h"
#include "unit/test_util.h"
#include "unit/vpn/fake_ras.h"
#include "unit/vpn/test_env.h"
#include "vpn/vpn_connect_manager.h"
#include "zrkq_config.h"

namespace zrkq::test {

inline std::u16string JoinPath(const std::u16string& a, std::u16string_view b) {
  return a + kPathDelim + std::u16string(b);
}

// The encrypted stream of plain under key (the phonebook format).
inline std::string EncryptPhonebook(const std::string& plain, const std::u16string& key = config::kPhonebookKey) {
  return EncryptedStream(plain, key);
}

// Creates the shared error log folder below a PROGRAMDATA value, so that the log goes
// there and not beside the program.
inline void MakeSharedErrorLogFolder(const std::u16string& programData) {
  ForceDirectories(JoinPath(JoinPath(JoinPath(programData, u"Morvane"), u"Common"), u"ErrorLog"));
}

// The files (not folders) in a folder; none when it does not exist.
inline std::vector<std::u16string> FilesIn(const std::u16string& folder) {
  std::vector<std::u16string> out;
  std::error_code ec;
  if (!std::filesystem::is_directory(std::filesystem::path(folder), ec)) return out;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(folder), ec))
    if (e.is_regular_file()) out.push_back(e.path().filename().u16string());
  return out;
}

// The messages of the records of a shared error log, decrypted under the log key with
// their hash text checked ("<undecryptable>" / "<hash mismatch>" otherwise).
inline std::vector<std::u16string> ErrorLogMessages(const std::u16string& file) {
  std::vector<std::u16string> out;
  const std::string bytes = ReadFileBytes(file);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  for (size_t i = 0; i + 2 < lines.size(); ++i) {
    if (lines[i] != "ErrorMsgST/" || lines[i + 2] != "/ErrorMsgED") continue;
    std::u16string plain;
    if (!TZRCON64Util::Decrypt(AsciiToUtf16(lines[i + 1]), config::kLogKey, plain) || plain.size() < 32) {
      out.emplace_back(u"<undecryptable>");
      continue;
    }
    const std::u16string message = plain.substr(32);
    out.push_back(plain.substr(0, 32) == TZRCON64Util::GetHashMD5String(message) ? message : u"<hash mismatch>");
  }
  return out;
}

// What a reader of a shared error log could try as a parameter string, as zrkqadmin
// params-unpack would: every run of Base64 characters in the file's bytes and in each
// record's decrypted message, long enough to hold the encrypted format (11 header bytes
// and a block: 36 characters). Returns those that DecryptParams accepts, with the
// deployment key pieces, at any clock minute from `minutes` before `around` to `minutes`
// after it.
inline std::vector<std::u16string> DecryptableParamStrings(const std::u16string& file, TLocalTime around,
                                                           int minutes = 4) {
  std::vector<std::u16string> texts{AsciiToUtf16(ReadFileBytes(file))};
  for (const std::u16string& message : ErrorLogMessages(file)) texts.push_back(message);
  auto isBase64 = [](char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'/' ||
           c == u'=';
  };
  std::vector<std::u16string> found;
  for (const std::u16string& text : texts) {
    for (size_t i = 0; i < text.size();) {
      if (!isBase64(text[i])) {
        ++i;
        continue;
      }
      size_t end = i;
      while (end < text.size() && isBase64(text[end])) ++end;
      const std::u16string token = text.substr(i, end - i);
      i = end;
      if (token.size() < 36) continue;
      // DecryptParams tries the clock's minute and the one before it.
      for (int m = -minutes + 1; m <= minutes + 1; m += 2) {
        TManualClock clock{AddMinutes(around, m)};
        std::vector<std::u16string> values;
        try {
          TZRCON64Util::DecryptParams(token, values, clock, TParamKeyPieces::Deployment());
          found.push_back(token);
          break;
        } catch (const EParamStringRefused&) {
        }
      }
    }
  }
  return found;
}

// A program folder for DialVPN, and a folder to serve as TEMP (which the dial must not
// use), of their own.
class TDialFolders {
 public:
  TDialFolders() : FDir(std::make_unique<TempDir>(u"zrkq_dial")) {
    ProgramFolder = JoinPath(FDir->Path(), u"program");
    TempFolder = JoinPath(FDir->Path(), u"temp");
    ForceDirectories(ProgramFolder);
  }
  // Writes bytes to a file below the program folder ("CON7", "ZRCON7").
  void PutProgramFile(std::u16string_view folder, std::u16string_view name, const std::string& bytes) const {
    ForceDirectories(JoinPath(ProgramFolder, folder));
    WriteFileBytes(JoinPath(JoinPath(ProgramFolder, folder), name), bytes);
  }
  std::u16string Root() const { return FDir->Path(); }

  std::u16string ProgramFolder;
  std::u16string TempFolder;

 private:
  std::unique_ptr<TempDir> FDir;
};

// Reads the phonebook it is given during the dial, as RAS does.
class TPhonebookReadingRas : public TFakeRas {
 public:
  uint32_t RasDialW(ras::RASDIALEXTENSIONS* extensions, const char16_t* phonebook, ras::RASDIALPARAMSW* params,
                    uint32_t notifierType, void* notifier, ras::HRasConn* connection) override {
    Phonebook = phonebook;
    PhonebookBytes = FileExists(Phonebook) ? std::optional(test::ReadFileBytes(Phonebook)) : std::nullopt;
    return TFakeRas::RasDialW(extensions, phonebook, params, notifierType, notifier, connection);
  }
  std::u16string Phonebook;
  std::optional<std::string> PhonebookBytes;
};

inline const std::string kPhonebookTemplate =
    "[%s]\r\nMEDIA=rastapi\r\nPort=VPN2-0\r\nDevice=WAN Miniport (IKEv2)\r\n\r\nDEVICE=vpn\r\n"
    "PhoneNumber=vpn.example.invalid\r\n";

}  // namespace zrkq::test
