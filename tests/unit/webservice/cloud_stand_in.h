// The cloud service stand-in (tests/cloud/server.js) as the tests see it. CTest starts
// one stand-in per build (fixture zrkq_cloud) and stops it after the tests; it writes its
// ports to cloud_standin/ports beside the test binary. Each TCloudStandIn is a session of
// its own: its endpoint, script, request record and cookies are not seen by other tests
// running at the same time.
//
// The control channel is a plain socket HTTP/1.0 client here, independent of the
// transports under test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zrkq::test {

struct TRecordedRequest {
  std::string RequestLine;  // "POST /s/<session>/ZoraQvConnectWebService.asmx HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> Headers;  // as received, in order
  std::string Body;
  // The first header of that name (any case); nullopt when absent.
  std::optional<std::string> Header(std::string_view name) const;
  size_t HeaderCount(std::string_view name) const;
};

class TCloudStandIn {
 public:
  // Why the stand-in cannot run in this build (Node.js was not found when it was
  // configured); nullopt when it can. Tests skip only for this reason.
  static std::optional<std::string> Unavailable();

  // A new session on the running stand-in. Throws std::runtime_error when the stand-in
  // is not running (the tests were not started by CTest, or it failed to start).
  TCloudStandIn();

  std::u16string Endpoint() const;        // http://127.0.0.1:<port>/s/<session>/ZoraQvConnectWebService.asmx
  std::u16string SecureEndpoint() const;  // the same over HTTPS (self-signed certificate)
  // An endpoint for which nothing listens (a port that was free a moment ago).
  static std::u16string ClosedEndpoint();
  uint16_t HttpPort() const { return FHttpPort; }
  const std::string& Session() const { return FSession; }
  const std::string& Namespace() const { return FNamespace; }

  // Merges a script into the session: a JSON object from operation name (or "*") to
  // behaviour, see tests/cloud/README.md.
  void Script(const std::string& json) const;
  size_t RequestCount() const;
  TRecordedRequest Request(int index) const;  // negative: from the end (-1 the last)

 private:
  uint16_t FHttpPort = 0;
  uint16_t FHttpsPort = 0;
  std::string FNamespace;
  std::string FSession;
};

// A JSON string literal of UTF-8 text (quotes and escapes), for building scripts.
std::string JsonString(std::string_view utf8);

// For test fixtures: skips when the stand-in cannot run here, otherwise makes a session.
#define ZRKQ_REQUIRE_CLOUD_STAND_IN()                                                \
  do {                                                                               \
    if (auto why = ::zrkq::test::TCloudStandIn::Unavailable()) GTEST_SKIP() << *why; \
  } while (0)

}  // namespace zrkq::test
