// The HTTP transport of the build (libcurl on the host, WinHTTP under wine64) on the wire:
// how its requests leave the socket.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "unit/webservice/request_arrival_server.h"
#include "webservice/http_transport.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace zrkq {
namespace {

#ifdef _WIN32
bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }
#endif

// A repair's calls one after the other on one transport (the second and third on the
// kept-alive connection, where the server acknowledges late): each request leaves in one
// write, headers and body together, so that no body waits for an acknowledgement of its
// headers. Body sizes of Logout, Login and a GetVpnConnectionInfo with many addresses.
TEST(HttpTransport, HeadersAndBodyOfEachRequestLeaveInOneWrite) {
  const std::vector<size_t> sizes = {217, 284, 4000};
  test::TRequestArrivalServer server(sizes.size(), "<reply/>");
  auto transport = MakeHttpTransport(THttpTimeouts{});
  std::vector<std::string> bodies;
  for (size_t size : sizes) {
    std::string body = "<?xml version=\"1.0\"?>";
    body.resize(size, 'b');
    bodies.push_back(body);
    const THttpResponse response =
        transport->Post(server.Url(), {{u"Content-Type", u"text/xml; charset=utf-8"}}, body, 1 << 20);
    EXPECT_EQ(response.StatusCode, 200u);
    EXPECT_EQ(response.Body.View(), "<reply/>");
  }
  const std::vector<test::TArrivedRequest> arrived = server.Requests();
  ASSERT_EQ(arrived.size(), sizes.size());
  for (size_t i = 0; i < arrived.size(); ++i) {
    const test::TArrivedRequest& r = arrived[i];
    SCOPED_TRACE("request " + std::to_string(i + 1) + " (body of " + std::to_string(sizes[i]) + " bytes)");
    ASSERT_EQ(r.Text.size(), r.HeaderBytes + sizes[i]);
    EXPECT_EQ(r.Text.substr(r.HeaderBytes), bodies[i]);
    EXPECT_EQ(r.Connection, 1u) << "the connection is kept alive between calls";
#ifdef _WIN32
    // Wine's WinHTTP (wine 8) writes the headers and WinHttpSendRequest's optional data
    // with two sends and leaves Nagle's algorithm on: on the kept-alive connection the
    // body then arrives after the server's delayed acknowledgement (about 40 ms on
    // Linux). WinHttpSendRequest is documented to send the optional data right after the
    // headers; under wine only the headers are checked to leave in one write.
    if (UnderWine()) {
      EXPECT_GE(r.FirstRead, r.HeaderBytes);
      if (r.FirstRead < r.Text.size())
        std::cout << "wine: request " << i + 1 << " arrived in two writes (" << r.FirstRead
                  << " bytes of headers, then the body)\n";
      continue;
    }
#endif
    EXPECT_EQ(r.FirstRead, r.Text.size()) << "the first read held " << r.FirstRead << " bytes of " << r.Text.size()
                                          << " (the headers are " << r.HeaderBytes << ")";
  }
}

}  // namespace
}  // namespace zrkq
