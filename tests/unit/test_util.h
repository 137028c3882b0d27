// Small helpers shared by the unit tests: byte/hex conversion, a stream that hands out
// short reads, exception capture and the ANSI code page probe.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto/crypto.h"
#include "platform/stream.h"
#include "platform/text.h"

namespace zrkq::test {

inline TBytes Hex(std::string_view hex) {
  auto nibble = [](char c) -> uint8_t {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    ADD_FAILURE() << "bad hex digit " << c;
    return 0;
  };
  TBytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
  return out;
}

inline std::string ToHex(const uint8_t* data, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}
inline std::string ToHex(const TBytes& b) { return ToHex(b.data(), b.size()); }

inline TBytes Bytes(std::string_view s) { return TBytes(s.begin(), s.end()); }
inline TBytes Utf8(std::u16string_view s) { return Bytes(Utf16ToUtf8(s)); }

// plain as one encrypted stream under key (the file format of the phonebooks and of
// Settings_Client.xml).
inline std::string EncryptedStream(const std::string& plain, const std::u16string& key) {
  TMemoryStream source(Bytes(plain));
  const auto encrypted = TCrypto::EncryptStream(source, key);
  return std::string(reinterpret_cast<const char*>(encrypted->Memory()), static_cast<size_t>(encrypted->Size()));
}

// plain encrypted under another key, drawn so that key really refuses it: a wrong key
// passes the padding check now and then (1 in 256, more often under wine) and yields
// garbage, and a test of the refusal must not depend on that draw.
// With several keys, every one of them refuses it.
inline std::string EncryptedUnderAnotherKey(const std::string& plain, const std::vector<std::u16string>& keys) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string encrypted = EncryptedStream(plain, keys.front() + u"-other");
    bool refused = true;
    for (const std::u16string& key : keys) {
      TMemoryStream source(Bytes(encrypted));
      refused = refused && TCrypto::DecryptStream(source, key)->Size() == 0;
    }
    if (refused) return encrypted;
  }
  ADD_FAILURE() << "no refused encryption found";
  return {};
}
inline std::string EncryptedUnderAnotherKey(const std::string& plain, const std::u16string& key) {
  return EncryptedUnderAnotherKey(plain, std::vector<std::u16string>{key});
}

inline TBytes Concat(TBytes a, const TBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Deterministic pseudo-random bytes (the same on every platform and run).
inline TBytes Pattern(size_t n, uint32_t seed = 1) {
  std::mt19937 gen(seed);
  TBytes out(n);
  for (uint8_t& b : out) b = static_cast<uint8_t>(gen() >> 24);
  return out;
}

// Hands out at most `maxRead` bytes per Read although more are there, as pipes and
// some file systems do. Readers that assume full reads break on it.
class ShortReadStream : public TStream {
 public:
  ShortReadStream(const TBytes& data, int64_t maxRead) : FInner(data), FMaxRead(maxRead) {}
  int64_t Read(void* buffer, int64_t count) override { return FInner.Read(buffer, std::min(count, FMaxRead)); }
  int64_t Write(const void* buffer, int64_t count) override { return FInner.Write(buffer, count); }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return FInner.Seek(offset, origin); }

 private:
  TMemoryStream FInner;
  int64_t FMaxRead;
};

// Runs f and returns the exception of type E it raised (nullopt when it raised nothing).
// Any other exception propagates and fails the test with its message.
template <class E, class F>
std::optional<E> Catch(F&& f) {
  try {
    std::forward<F>(f)();
  } catch (const E& e) {
    return e;
  }
  return std::nullopt;
}

inline bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A file name in the temporary folder that no other test (or test process) uses; the
// file is removed when the object goes.
class TempFile {
 public:
  explicit TempFile(std::u16string_view stem = u"zrkq_test") {
    static int counter = 0;
    std::random_device rd;
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    FPath = std::filesystem::temp_directory_path() /
            std::filesystem::path(
                std::u16string(stem) + u"_" +
                AsciiToUtf16(std::to_string(rd()) + "_" + std::to_string(stamp) + "_" + std::to_string(++counter)) +
                u".tmp");
  }
  ~TempFile() {
    std::error_code ec;
    std::filesystem::remove(FPath, ec);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  std::u16string Path() const { return FPath.u16string(); }
  const std::filesystem::path& FsPath() const { return FPath; }

 private:
  std::filesystem::path FPath;
};

// A fresh folder in the temporary folder, removed with everything in it when the
// object goes.
class TempDir {
 public:
  explicit TempDir(std::u16string_view stem = u"zrkq_dir") : FName(stem) {
    std::filesystem::create_directories(FName.FsPath());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(FName.FsPath(), ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::u16string Path() const { return FName.Path(); }
  // Path of an entry inside the folder.
  std::u16string operator/(std::u16string_view name) const { return Path() + u"/" + std::u16string(name); }

 private:
  TempFile FName;
};

// Whether the ANSI code page of this process is the Japanese CP932 (on Windows the
// active code page, on the host the code page of the build), and a description of it.
bool AnsiIsCp932();
std::string AnsiCodePageName();

}  // namespace zrkq::test
