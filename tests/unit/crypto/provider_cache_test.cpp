// The process-wide provider cache and the cryptography error type.
//
// The cache lives for the whole process and other tests fill it too (on Windows all
// tests run in one process), so these tests compare before and after and use class
// names of their own instead of assuming an empty cache.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

#include "crypto/crypto.h"
#include "crypto/security.h"
#include "unit/test_util.h"

namespace zrkq {
namespace {

using test::Catch;
using test::StartsWith;

size_t CountEntries(const std::u16string& className) {
  size_t n = 0;
  for (const TAlgorithmHandle& e : AlgorithmHandleEntries())
    if (e.ClassName == className) ++n;
  return n;
}

cng::Handle HandleOf(const std::u16string& className) {
  for (const TAlgorithmHandle& e : AlgorithmHandleEntries())
    if (e.ClassName == className) return e.Handle;
  return 0;
}

// A class name no other test (or earlier repetition of this one) has used.
std::u16string UniqueClassName(const std::u16string& stem) {
  static int counter = 0;
  return stem + AsciiToUtf16(std::to_string(++counter));
}

bool SameEntries(const std::vector<TAlgorithmHandle>& a, const std::vector<TAlgorithmHandle>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].ClassName != b[i].ClassName || a[i].Handle != b[i].Handle) return false;
  return true;
}

TEST(AlgorithmHandleCache, ObjectsOfOneClassShareOneProvider) {
  const size_t before = CountEntries(u"TAes256Crypt");
  ASSERT_LE(before, 1u);
  TAes256Crypt a, b;
  a.Initialize(TBytes(32, 1));
  b.Initialize(TBytes(32, 2));
  EXPECT_EQ(CountEntries(u"TAes256Crypt"), 1u) << "the provider must be opened once per class";
  EXPECT_NE(HandleOf(u"TAes256Crypt"), 0u);

  // Objects on the shared handle work together: one encrypts, another decrypts.
  TBytes iv(16, 0);
  TMemoryStream src(test::Bytes("shared provider")), enc, dec;
  a.Encrypt(iv, src, enc);
  TAes256Crypt c;
  c.Initialize(TBytes(32, 1));
  iv.assign(16, 0);
  enc.SetPosition(0);
  c.Decrypt(iv, enc, dec);
  EXPECT_EQ(dec.Bytes(), test::Bytes("shared provider"));
  EXPECT_EQ(CountEntries(u"TAes256Crypt"), 1u);
}

TEST(AlgorithmHandleCache, ShaAndRepeatableShaGetSeparateProviders) {
  TSHA256 plain, plain2;
  TSHA256Repeatable repeatable;
  plain.Initialize();
  plain2.Initialize();
  repeatable.Initialize();
  EXPECT_EQ(CountEntries(u"TSHA256"), 1u);
  EXPECT_EQ(CountEntries(u"TSHA256Repeatable"), 1u);
  const cng::Handle h1 = HandleOf(u"TSHA256");
  const cng::Handle h2 = HandleOf(u"TSHA256Repeatable");
  EXPECT_NE(h1, 0u);
  EXPECT_NE(h2, 0u);
  EXPECT_NE(h1, h2) << "both ask for SHA256, but with different flags";
}

TEST(AlgorithmHandleCache, RequestsForAClassReturnTheCachedHandle) {
  const std::u16string name = UniqueClassName(u"TCacheProbe");
  const cng::Handle h1 = GetAlgorithmHandle(name, cng::kSha256Algorithm, 0);
  const cng::Handle h2 = GetAlgorithmHandle(name, cng::kSha256Algorithm, 0);
  EXPECT_NE(h1, 0u);
  EXPECT_EQ(h1, h2);
  EXPECT_EQ(CountEntries(name), 1u);
  // The key is the exact class name: another spelling is another entry.
  std::u16string lower = name;
  lower[0] = u't';
  const cng::Handle h3 = GetAlgorithmHandle(lower, cng::kSha256Algorithm, 0);
  EXPECT_NE(h3, h1);
  EXPECT_EQ(CountEntries(lower), 1u);
}

TEST(AlgorithmHandleCache, FailedOpenRaisesAndLeavesCacheUnchanged) {
  const std::u16string name = UniqueClassName(u"TBogusProbe");
  const std::vector<TAlgorithmHandle> before = AlgorithmHandleEntries();
  int callbacks = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The second request must try to open again (and fail again), not find a dead entry.
    auto e = Catch<ENTStatusOSError>(
        [&] { GetAlgorithmHandle(name, u"NoSuchAlgorithm", 0, [&](cng::Handle) { ++callbacks; }); });
    ASSERT_TRUE(e) << "attempt " << attempt;
    EXPECT_TRUE(StartsWith(e->Message(), u"BCryptOpenAlgorithmProvider:-")) << e->what();
    EXPECT_NE(e->ErrorCode & 0x80000000u, 0u);
    EXPECT_EQ(e->Message(),
              u"BCryptOpenAlgorithmProvider:" + AsciiToUtf16(std::to_string(static_cast<int32_t>(e->ErrorCode))));
    EXPECT_TRUE(SameEntries(before, AlgorithmHandleEntries()));
  }
  EXPECT_EQ(callbacks, 0);
  EXPECT_EQ(CountEntries(name), 0u);
}

TEST(AlgorithmHandleCache, OpenedCallbackRunsOnceWithTheNewHandle) {
  const std::u16string name = UniqueClassName(u"TCallbackProbe");
  int calls = 0;
  cng::Handle seen = 0;
  auto callback = [&](cng::Handle h) {
    ++calls;
    seen = h;
  };
  const cng::Handle h1 = GetAlgorithmHandle(name, cng::kSha256Algorithm, 0, callback);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, h1);
  const cng::Handle h2 = GetAlgorithmHandle(name, cng::kSha256Algorithm, 0, callback);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(h2, h1);
}

// log-decode's workers derive keys at once, so they race for the first provider of a
// class: one opens it, the others wait for it (the ThreadSanitizer run, make check-tsan,
// also sees whether the list is touched outside the lock).
TEST(AlgorithmHandleCache, ThreadsRacingForANewClassOpenItOnce) {
  const std::u16string name = UniqueClassName(u"TRaceProbe");
  std::atomic<int> calls{0};
  std::atomic<bool> go{false};
  std::vector<cng::Handle> seen(8, 0);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)  // NOLINT(modernize-loop-convert): each thread gets its slot index by value
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      seen[i] = GetAlgorithmHandle(name, cng::kSha256Algorithm, 0, [&](cng::Handle) { ++calls; });
    });
  go = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(CountEntries(name), 1u);
  EXPECT_NE(seen[0], 0u);
  for (const cng::Handle h : seen) EXPECT_EQ(h, seen[0]);
}

TEST(AlgorithmHandleCache, ThrowingCallbackLeavesTheEntryInPlace) {
  const std::u16string name = UniqueClassName(u"TThrowingProbe");
  EXPECT_THROW(GetAlgorithmHandle(name, cng::kSha256Algorithm, 0,
                                  [](cng::Handle) { throw std::runtime_error("callback failed"); }),
               std::runtime_error);
  ASSERT_EQ(CountEntries(name), 1u);
  const cng::Handle cached = HandleOf(name);
  EXPECT_NE(cached, 0u);

  // The lock was released on the way out (this would deadlock otherwise), and later
  // requests get the handle without the callback.
  int calls = 0;
  const cng::Handle h = GetAlgorithmHandle(name, cng::kSha256Algorithm, 0, [&](cng::Handle) { ++calls; });
  EXPECT_EQ(h, cached);
  EXPECT_EQ(calls, 0);
}

TEST(AlgorithmHandleCache, CloseEmptiesTheCacheAndLaterObjectsReopen) {
  {
    TAes256Crypt aes;
    aes.Initialize(TBytes(32, 7));
    TSHA256 sha;
    sha.Initialize();
    TRandomNumberGenerator rng;
    rng.Initialize();
  }
  EXPECT_FALSE(AlgorithmHandleEntries().empty());
  CloseAlgorithmHandles();
  EXPECT_TRUE(AlgorithmHandleEntries().empty());
  CloseAlgorithmHandles();  // nothing left to close
  EXPECT_TRUE(AlgorithmHandleEntries().empty());

  // Every kind of object opens its provider again and works.
  std::u16string enc, dec;
  ASSERT_TRUE(TCrypto::GetEncryptedStringWithCheckData2(u"after close", u"key", enc));
  ASSERT_TRUE(TCrypto::GetDecryptedStringWithCheckData2(enc, u"key", dec));
  EXPECT_EQ(dec, u"after close");
  EXPECT_EQ(TCrypto::GetHashSHA256(u"b", u"a"), u"+44g/C5MPySMYMOb1lLzwTRymLuXe4tNWQO4UFViBgM=");
  for (const char16_t* cls : {u"TAes256Crypt", u"TRandomNumberGenerator", u"TSHA256Repeatable", u"TSHA256"}) {
    EXPECT_EQ(CountEntries(cls), 1u) << Utf16ToUtf8(cls);
    EXPECT_NE(HandleOf(cls), 0u);
  }
}

// ---------------------------------------------------------------- errors

TEST(RaiseNTStatusError, MessageEndsInTheSignedStatus) {
  struct Case {
    int32_t status;
    std::u16string text;
    std::u16string message;
  };
  const Case cases[] = {
      {static_cast<int32_t>(0xC0000225), u"BCryptOpenAlgorithmProvider", u"BCryptOpenAlgorithmProvider:-1073741275"},
      {static_cast<int32_t>(0xC000003E), u"BCryptDecrypt", u"BCryptDecrypt:-1073741762"},
      {0, u"invalid key size. expect 256, actual 128.", u"invalid key size. expect 256, actual 128.:0"},
      {5, u"X", u"X:5"},
      {INT32_MIN, u"Y", u"Y:-2147483648"},
      {-1, u"", u":-1"},
  };
  for (const Case& c : cases) {
    auto e = Catch<ENTStatusOSError>([&] { RaiseNTStatusError(c.status, c.text); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Message(), c.message);
    EXPECT_EQ(e->ErrorCode, static_cast<uint32_t>(c.status));
    EXPECT_TRUE(e->FunctionName.empty());
  }
}

TEST(RaiseNTStatusError, IsCaughtAsOperatingSystemError) {
  // The text operations turn exactly this family into a false result.
  auto e = Catch<EOSError>([] { RaiseNTStatusError(static_cast<int32_t>(0xC0000001), u"BCryptEncrypt"); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->ErrorCode, 0xC0000001u);
  EXPECT_EQ(e->Message(), u"BCryptEncrypt:-1073741823");
  static_assert(!std::is_base_of_v<EOSError, EAssertionFailed>,
                "assertion failures must not be turned into a false result");
}

}  // namespace
}  // namespace zrkq
