// Shared pieces of the libFuzzer harnesses: the input's mode byte and payload, texts
// made from bytes, a private folder for the harnesses that go through files, and the
// check that turns a broken property into a crash libFuzzer reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/text.h"

namespace zrkq::fuzz {

// The first byte of an input chooses what the harness does with the rest.
struct TInput {
  uint8_t Mode = 0;
  std::string_view Payload;
};

inline TInput SplitInput(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  return {data[0], std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)};
}

// The payload as UTF-16 code units, little-endian (an odd last byte is dropped): every
// code unit, lone surrogates included, is reachable.
inline std::u16string Units(std::string_view bytes) {
  std::u16string s;
  s.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    s += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
  return s;
}

// The payload as text: UTF-16 code units when the mode byte has its high bit set,
// UTF-8 otherwise.
inline std::u16string TextOf(uint8_t mode, std::string_view bytes) {
  return (mode & 0x80) != 0 ? Units(bytes) : Utf8ToUtf16(bytes);
}

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "property failed: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

#define ZRKQ_FUZZ_CHECK(cond)               \
  do {                                      \
    if (!(cond)) ::zrkq::fuzz::Fail(#cond); \
  } while (0)

// A folder of this process under the system's temporary folder, removed at exit.
inline const std::filesystem::path& PrivateFolder() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "zrkq-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp");
    return std::filesystem::path(pattern);
  }();
  // Registered once the path is made, so that it runs before the path's destructor
  // (registered inside the initialiser, it would run after it, on a destroyed path).
  static const bool removedAtExit = std::atexit([] {
                                      std::error_code ec;
                                      std::filesystem::remove_all(PrivateFolder(), ec);
                                    }) == 0;
  (void)removedAtExit;
  return folder;
}

inline std::u16string PathText(const std::filesystem::path& p) { return p.u16string(); }

inline void WriteFileBytes(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fixed local time for the harnesses that need one (the parameter key, log heads).
inline TLocalTime FixedTime() { return TLocalTime{2026, 12, 16, 10, 15, 30, 0}; }

}  // namespace zrkq::fuzz
