// The secrets of the service calls leave no copy in freed memory: every block the C++
// heap gets back while the calls run is searched for the one-time password and the VPN
// account's password (as UTF-8 and as UTF-16) before it is released. This binary's
// operator new and delete are replaced for that (malloc and free underneath); outside a
// watch they only pass the blocks on.
//
// What this sees: everything our code and the libraries compiled into it (RapidXML,
// nlohmann::json, the standard library) allocate with new. Not seen: blocks that
// libcurl, OpenSSL or WinHTTP allocate with malloc or HeapAlloc inside the HTTP stack.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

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

void* Allocate(std::size_t n) {
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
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

class SecretWipe : public test::TFormFixture {
 protected:
  void SetUp() override {
    ZRKQ_REQUIRE_CLOUD_STAND_IN();
    FCloud.emplace();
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

  std::optional<test::TCloudStandIn> FCloud;
  std::vector<std::string> FPatterns;
};

TEST_F(SecretWipe, ServiceCallsLeaveNoSecretInFreedMemory) {
  FCloud->Script(R"({"GetVpnConnectionInfo": {"result": )" +
                 test::JsonString(R"({"IsSuccess":true,"UserName":"zr-ws0001","Password":")" + Utf16ToUtf8(kVpnPassword) +
                                  R"(","VpnServerFqdn":"vpn01.example.jp"})") +
                 "}}");
  const std::u16string url = FCloud->Endpoint();
  std::u16string message, user, server;
  int login = -1, info = -1;
  bool received = false;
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
  const test::TRecordedRequest sent = FCloud->Request(0);
  EXPECT_NE(sent.Body.find(Utf16ToUtf8(kOneTimePassword)), std::string::npos);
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

}  // namespace
}  // namespace zrkq
