// The secrets of the service calls leave no copy in freed memory: every block the C++
// heap gets back while the calls run is searched for the one-time password and the VPN
// account's password (as UTF-8 and as UTF-16) before it is released. This binary's
// operator new and delete are replaced for that (malloc and free underneath); outside a
// watch they only pass the blocks on.
//
// Every block operator new hands out is cleared first, over all of its usable size: the
// heap gives out memory that held other data before (the tests' own plain copies of the
// secrets, such as the stand-in's script, among it), and a block that its new owner
// fills only in part - a reserved string, the XML parser's pool - would otherwise be
// reported for bytes that it never wrote. A freed block therefore holds only what was
// written into it since it was allocated.
//
// What this sees: everything our code and the libraries compiled into it (RapidXML,
// nlohmann::json, the standard library) allocate with new. Not seen: blocks that
// libcurl, OpenSSL or WinHTTP allocate with malloc or HeapAlloc inside the HTTP stack.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <malloc.h>
#else
#include <malloc.h>
#endif

#include "platform/secure_zero.h"
#include "platform/text.h"
#include "unit/app/app_fixture.h"
#include "unit/webservice/cloud_stand_in.h"
#include "webservice/soap_envelope.h"

namespace {

// The watch: the byte patterns searched for, set up before it starts (nothing here
// allocates while it runs).
constexpr size_t kMaxPatterns = 8;
struct TWatch {
  std::string_view Patterns[kMaxPatterns];
  size_t Count = 0;
  std::atomic<bool> On{false};
  std::atomic<size_t> Freed{0};
  std::atomic<size_t> Hits{0};
  std::atomic<int> FirstHit{-1};  // index of the first pattern found
};
TWatch gWatch;
thread_local bool tInside = false;

size_t BlockSize(void* p) {
#ifdef _WIN32
  return _msize(p);
#else
  return malloc_usable_size(p);
#endif
}

void Inspect(void* p) noexcept {
  if (!p || !gWatch.On.load(std::memory_order_relaxed) || tInside) return;
  tInside = true;
  const std::string_view block(static_cast<const char*>(p), BlockSize(p));
  gWatch.Freed.fetch_add(1);
  for (size_t i = 0; i < gWatch.Count; ++i) {
    if (block.find(gWatch.Patterns[i]) != std::string_view::npos) {
      gWatch.Hits.fetch_add(1);
      int none = -1;
      gWatch.FirstHit.compare_exchange_strong(none, static_cast<int>(i));
    }
  }
  tInside = false;
}

void* Cleared(void* p) noexcept {
  if (p) std::memset(p, 0, BlockSize(p));
  return p;
}

void* Allocate(std::size_t n) {
  if (void* p = Cleared(std::malloc(n ? n : 1))) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Cleared(std::malloc(n ? n : 1)); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Cleared(std::malloc(n ? n : 1)); }
void operator delete(void* p, const std::nothrow_t&) noexcept {
  Inspect(p);
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  Inspect(p);
  std::free(p);
}
void operator delete(void* p) noexcept {
  Inspect(p);
  std::free(p);
}
void operator delete[](void* p) noexcept {
  Inspect(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  Inspect(p);
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  Inspect(p);
  std::free(p);
}

namespace zrkq {
namespace {

// Long enough to live on the heap, and free of characters that XML or JSON escape, so
// that every copy on the way holds these very bytes.
const std::u16string kOneTimePassword = u"OTP9f3kQ7zLw2VbX8mRt5YcN1hJd6sGa4eUpW0iKoTy";
const std::u16string kVpnPassword = u"vpnPw-7Hq2Zx9Lm4Rt8Kc3Nb6Vd1";

std::string Utf16Bytes(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

// The sizes of the blocks that LeaveSecretsOnTheHeap fills: from small strings to beyond
// the XML parser's 64 KiB pool.
std::vector<size_t> DirtySizes() {
  std::vector<size_t> sizes;
  for (size_t n = 24; n <= size_t{96} * 1024; n = n * 5 / 4 + 8) sizes.push_back(n);
  return sizes;
}

class SecretWipe : public test::TFormFixture {
 protected:
  void SetUp() override {
    ZRKQ_REQUIRE_CLOUD_STAND_IN();
    FPatterns = {Utf16ToUtf8(kOneTimePassword), Utf16Bytes(kOneTimePassword), Utf16ToUtf8(kVpnPassword),
                 Utf16Bytes(kVpnPassword)};
  }
  void Start() {
    gWatch.Count = 0;
    for (const std::string& p : FPatterns) gWatch.Patterns[gWatch.Count++] = p;
    gWatch.Freed = 0;
    gWatch.Hits = 0;
    gWatch.FirstHit = -1;
    gWatch.On = true;
  }
  void Stop() { gWatch.On = false; }
  std::string Found() const {
    return gWatch.FirstHit < 0 ? std::string("nothing") : FPatterns[static_cast<size_t>(gWatch.FirstHit / 2) * 2];
  }

  // Before a watch: fills blocks of many sizes with the secrets and frees them unwiped, as
  // the test's own plain copies are, so that the memory the calls are given next held
  // the secrets before.
  void LeaveSecretsOnTheHeap() const {
    std::vector<std::unique_ptr<char[]>> blocks;
    for (size_t size : DirtySizes()) {
      for (int copy = 0; copy < 4; ++copy) {
        auto block = std::make_unique_for_overwrite<char[]>(size);
        for (size_t at = 0; at < size;) {
          for (const std::string& p : FPatterns) {
            const size_t n = std::min(p.size(), size - at);
            std::memcpy(block.get() + at, p.data(), n);
            at += n;
            if (at == size) break;
          }
        }
        blocks.push_back(std::move(block));
      }
    }
  }

  std::vector<std::string> FPatterns;
};

// The answer arrives whole, or in small pieces that are read one by one (the body grows
// piece by piece), with a Content-Length or chunked.
TEST_F(SecretWipe, ServiceCallsLeaveNoSecretInFreedMemory) {
  const struct {
    const char* Name;
    const char* Pieces;  // the stand-in's "pieces" behaviour; null: the answer in one write
  } kDeliveries[] = {
      {"whole", nullptr},
      {"pieces with a length", R"({"bytes": 7, "pauseMs": 2})"},
      {"chunked pieces", R"({"bytes": 7, "pauseMs": 2, "chunked": true})"},
  };
  for (const auto& delivery : kDeliveries) {
    SCOPED_TRACE(delivery.Name);
    test::TCloudStandIn cloud;
    cloud.Script(R"({"GetVpnConnectionInfo": {"result": )" +
                 test::JsonString(R"({"IsSuccess":true,"UserName":"zr-ws0001","Password":")" +
                                  Utf16ToUtf8(kVpnPassword) + R"(","VpnServerFqdn":"vpn01.example.jp"})") +
                 "}}");
    if (delivery.Pieces) cloud.Script(std::string(R"({"*": {"pieces": )") + delivery.Pieces + "}}");
    const std::u16string url = cloud.Endpoint();
    std::u16string message, user, server;
    int login = -1, info = -1;
    bool received = false;
    LeaveSecretsOnTheHeap();
    Start();
    {
      login = form.CallAuthLoginOnWebService(kOneTimePassword, url, message);
      TSecretText password;
      info = form.CallVPNInfoOnWebService(url, user, password, server, message);
      received = password.View() == kVpnPassword;
    }
    Stop();
    EXPECT_EQ(login, 0);
    EXPECT_EQ(info, 0);
    EXPECT_TRUE(received) << "the password did not arrive";
    EXPECT_GT(gWatch.Freed.load(), 10u) << "the watch saw the calls' blocks";
    EXPECT_EQ(gWatch.Hits.load(), 0u) << "a freed block held " << Found();
    // The stand-in saw the one-time password: the search would have found a copy.
    const test::TRecordedRequest sent = cloud.Request(0);
    EXPECT_NE(sent.Body.find(Utf16ToUtf8(kOneTimePassword)), std::string::npos);
  }
}

// The watch finds what it is meant to find: a plain std::string copy, freed.
TEST_F(SecretWipe, WatchFindsAPlainCopy) {
  Start();
  { const std::string copy = Utf16ToUtf8(kVpnPassword); }
  { const TSecretBytes wiped(Utf16ToUtf8(kOneTimePassword)); }
  Stop();
  EXPECT_EQ(gWatch.Hits.load(), 2u) << "the std::string copy and the temporary made for the wiping one";
  EXPECT_EQ(gWatch.FirstHit.load(), 2);
}

// ... and only that: blocks that held a secret before they were handed out again, and
// that their new owner does not fill, are not reported.
TEST_F(SecretWipe, WatchSeesOnlyWhatTheOwnerWrote) {
  LeaveSecretsOnTheHeap();
  Start();
  for (size_t size : DirtySizes()) {
    for (int copy = 0; copy < 4; ++copy) {
      const auto block = std::make_unique_for_overwrite<char[]>(size);
      block[0] = 'x';
    }
  }
  Stop();
  EXPECT_EQ(gWatch.Hits.load(), 0u) << "a reused block was reported for " << Found();
}

}  // namespace
}  // namespace zrkq
