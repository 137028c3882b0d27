// zrkqadmin encrypt-file and decrypt-file, driven in-process on real files: they stream
// from IN to a new file beside OUT and put it in OUT's place only when it is complete.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "tools/admin.h"
#include "unit/test_util.h"
#include "unit/tools/admin_capture.h"

using namespace zrkq;

namespace {

using TRun = test::TAdminRun;
using test::Admin;

const std::u16string kKey = u"file key \u30ad\u30fc";

void WriteFile(const std::u16string& path, const std::string& bytes) {
  std::ofstream f(std::filesystem::path(path), std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::u16string& path) {
  std::ifstream f(std::filesystem::path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<std::u16string> FilesIn(const test::TempDir& dir) {
  std::vector<std::u16string> names;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(dir.Path())))
    names.push_back(e.path().filename().u16string());
  std::sort(names.begin(), names.end());
  return names;
}

// Whether the stream format refuses encrypted under key (the padding check of the last
// block, which is all that a wrong key or damage can trip).
bool Refused(const std::string& encrypted, const std::u16string& key) {
  TMemoryStream source(test::Bytes(encrypted)), plain;
  return !TCrypto::DecryptStreamCore(source, plain, false, test::Utf8(key));
}

std::string PatternText(size_t n, uint32_t seed) {
  const TBytes b = test::Pattern(n, seed);
  return std::string(b.begin(), b.end());
}

}  // namespace

TEST(FileCommands, RoundTripThroughFilesOfSeveralChunks) {
  test::TempDir dir(u"zrkq_files");
  // Empty, one block, one chunk exactly, and chunks with a short last one.
  for (size_t size : {size_t{0}, size_t{16}, size_t{32768}, size_t{100000}}) {
    SCOPED_TRACE(size);
    const std::string plain = PatternText(size, static_cast<uint32_t>(size) + 1);
    WriteFile(dir / u"plain", plain);
    TRun r = Admin({u"encrypt-file", u"--key", kKey, dir / u"plain", dir / u"enc"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    const std::string encrypted = ReadFile(dir / u"enc");
    ASSERT_EQ(encrypted.size(), TCrypto::kSaltHeaderSize + 16 * (size / 16 + 1));
    // The library reads it back: the byte format is that of EncryptStream.
    TMemoryStream source(test::Bytes(encrypted));
    EXPECT_EQ(TCrypto::DecryptStream(source, kKey)->Bytes(), test::Bytes(plain));

    r = Admin({u"decrypt-file", u"--key", kKey, dir / u"enc", dir / u"back"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(ReadFile(dir / u"back"), plain);
    EXPECT_EQ(FilesIn(dir), (std::vector<std::u16string>{u"back", u"enc", u"plain"})) << "no temporary file left";
  }
}

TEST(FileCommands, OutReplacesAnExistingFileAndMayBeIn) {
  test::TempDir dir(u"zrkq_files");
  const std::string plain = PatternText(70000, 7);
  WriteFile(dir / u"f", plain);
  WriteFile(dir / u"out", std::string(200000, 'x'));  // longer than the result
  ASSERT_EQ(Admin({u"encrypt-file", u"--key", kKey, dir / u"f", dir / u"out"}).Code, 0);
  EXPECT_EQ(ReadFile(dir / u"out").size(), TCrypto::kSaltHeaderSize + size_t{70000} / 16 * 16 + 16);
  // IN and OUT the same file, both ways.
  ASSERT_EQ(Admin({u"encrypt-file", u"--key", kKey, dir / u"f", dir / u"f"}).Code, 0);
  ASSERT_EQ(Admin({u"decrypt-file", u"--key", kKey, dir / u"f", dir / u"f"}).Code, 0);
  EXPECT_EQ(ReadFile(dir / u"f"), plain);
  EXPECT_EQ(FilesIn(dir), (std::vector<std::u16string>{u"f", u"out"}));
}

// Damage that only the last chunk shows: the chunks before it have already gone to the
// new file when the decryption fails, and that file must go with them.
TEST(FileCommands, BadInputLeavesNoOutputAndKeepsAnExistingOne) {
  const std::string plain = PatternText(3 * 32768 + 100, 3);
  const std::string good = test::EncryptedStream(plain, kKey);
  std::string damaged = good;
  // The last byte of the next-to-last block is the padding byte of the last block once
  // decrypted: flipped, it is no valid padding length.
  damaged[damaged.size() - 17] = static_cast<char>(damaged[damaged.size() - 17] ^ 0x55);
  // A wrong key passes the padding check now and then: one that is refused.
  std::string wrongKey;
  for (int attempt = 0; attempt < 100 && wrongKey.empty(); ++attempt) {
    const std::string encrypted = test::EncryptedStream(plain, kKey + u"-other");
    if (Refused(encrypted, kKey)) wrongKey = encrypted;
  }
  ASSERT_FALSE(wrongKey.empty());
  struct Case {
    const char* Name;
    std::string Input;
  };
  const Case cases[] = {
      {"truncated inside a block", good.substr(0, good.size() - 5)},
      {"truncated by one block", good.substr(0, good.size() - 16)},
      {"damaged last block", damaged},
      {"wrong key", wrongKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    test::TempDir dir(u"zrkq_files");
    WriteFile(dir / u"in", c.Input);
    // "truncated by one block" can end on valid padding by chance (the padding byte is
    // then whatever the plain text holds there): only the outcome that fails counts.
    if (!Refused(c.Input, kKey)) continue;

    TRun r = Admin({u"decrypt-file", u"--key", kKey, dir / u"in", dir / u"out"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_EQ(r.Err.rfind("zrkqadmin: decrypt-file: cannot decrypt", 0), 0u) << r.Err;
    EXPECT_EQ(FilesIn(dir), std::vector<std::u16string>{u"in"}) << "neither OUT nor a temporary file";

    WriteFile(dir / u"out", "old content");
    r = Admin({u"decrypt-file", u"--key", kKey, dir / u"in", dir / u"out"});
    EXPECT_EQ(r.Code, 1);
    EXPECT_EQ(ReadFile(dir / u"out"), "old content");
    EXPECT_EQ(FilesIn(dir), (std::vector<std::u16string>{u"in", u"out"}));
  }
}
