// An HTTP/1.1 server on 127.0.0.1 that records how each request arrived: the bytes of
// the first read of the request (a recv that is already waiting when the request comes)
// beside the whole request. A client that writes the headers and the body separately
// shows up as a first read that holds the headers alone; with Nagle's algorithm on the
// client's socket, its body then waits for the server's delayed acknowledgement (on a
// kept-alive connection, tens of milliseconds per request).
//
// It serves one connection at a time, keeps it open between requests (HTTP/1.1
// keep-alive) and answers each request with 200 and the reply body given. It stops after
// `requests` requests, or when the object is destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "platform/text.h"

namespace zrkq::test {

struct TArrivedRequest {
  size_t FirstRead = 0;    // bytes of the request in the first read
  size_t HeaderBytes = 0;  // request line and headers, the blank line included
  std::string Text;        // the whole request
  size_t Connection = 0;   // 1 for the first connection, 2 for the next, ...
};

class TRequestArrivalServer {
 public:
  TRequestArrivalServer(size_t requests, std::string replyBody) : FRequests(requests), FReply(std::move(replyBody)) {
#ifdef _WIN32
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
#endif
    FListener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (!Valid(FListener) || bind(FListener, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
        listen(FListener, 4) != 0 || getsockname(FListener, reinterpret_cast<sockaddr*>(&a), &size) != 0)
      throw std::runtime_error("cannot listen on 127.0.0.1");
    FPort = ntohs(a.sin_port);
    FThread = std::thread([this] { Serve(); });
  }
  ~TRequestArrivalServer() {
    // Ends a waiting accept or recv (on Linux, closing a socket would not).
    FStop = true;
    {
      std::lock_guard<std::mutex> lock(FMutex);
      Shutdown(FConnection);
    }
    Shutdown(FListener);
    if (FThread.joinable()) FThread.join();
    CloseSocket(FListener);
#ifdef _WIN32
    WSACleanup();
#endif
  }
  TRequestArrivalServer(const TRequestArrivalServer&) = delete;
  TRequestArrivalServer& operator=(const TRequestArrivalServer&) = delete;

  std::u16string Url() const { return u"http://127.0.0.1:" + AsciiToUtf16(std::to_string(FPort)) + u"/Service.asmx"; }

  std::vector<TArrivedRequest> Requests() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FArrived;
  }

 private:
#ifdef _WIN32
  using TSocket = SOCKET;
  static bool Valid(TSocket s) { return s != INVALID_SOCKET; }
  static void CloseSocket(TSocket s) {
    if (Valid(s)) closesocket(s);
  }
  static void Shutdown(TSocket s) {
    if (Valid(s)) shutdown(s, SD_BOTH);
  }
#else
  using TSocket = int;
  static bool Valid(TSocket s) { return s >= 0; }
  static void CloseSocket(TSocket s) {
    if (Valid(s)) close(s);
  }
  static void Shutdown(TSocket s) {
    if (Valid(s)) shutdown(s, SHUT_RDWR);
  }
#endif

  void Serve() {
    size_t served = 0, connections = 0;
    while (!FStop && served < FRequests) {
      const TSocket c = accept(FListener, nullptr, nullptr);
      if (!Valid(c)) return;
      {
        std::lock_guard<std::mutex> lock(FMutex);
        FConnection = c;
      }
      ++connections;
      while (!FStop && served < FRequests) {
        TArrivedRequest r;
        r.Connection = connections;
        if (!ReadRequest(c, r)) break;  // the client closed the connection
        {
          std::lock_guard<std::mutex> lock(FMutex);
          FArrived.push_back(r);
        }
        ++served;
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                                  std::to_string(FReply.size()) + "\r\n\r\n" + FReply;
        if (send(c, reply.data(), static_cast<int>(reply.size()), 0) != static_cast<int>(reply.size())) break;
      }
      std::lock_guard<std::mutex> lock(FMutex);
      FConnection = TSocket(-1);
      CloseSocket(c);
    }
  }

  // Reads one request: the request line, the headers and Content-Length bytes of body.
  static bool ReadRequest(TSocket c, TArrivedRequest& r) {
    std::vector<char> buffer(1 << 16);
    bool first = true;
    size_t need = std::string::npos;
    while (need == std::string::npos || r.Text.size() < need) {
      const auto n = recv(c, buffer.data(), static_cast<int>(buffer.size()), 0);
      if (n <= 0) return false;
      r.Text.append(buffer.data(), static_cast<size_t>(n));
      if (first) r.FirstRead = static_cast<size_t>(n);
      first = false;
      const size_t end = r.Text.find("\r\n\r\n");
      if (need != std::string::npos || end == std::string::npos) continue;
      r.HeaderBytes = end + 4;
      need = r.HeaderBytes + ContentLength(r.Text.substr(0, end));
    }
    return true;
  }

  static size_t ContentLength(const std::string& headers) {
    std::string lower = headers;
    for (char& ch : lower)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    const size_t at = lower.find("\r\ncontent-length:");
    return at == std::string::npos ? 0 : std::strtoull(lower.c_str() + at + 17, nullptr, 10);
  }

  const size_t FRequests;
  const std::string FReply;
  TSocket FListener;
  uint16_t FPort = 0;
  std::atomic<bool> FStop{false};
  TSocket FConnection = TSocket(-1);  // the connection being served (FMutex)
  mutable std::mutex FMutex;
  std::vector<TArrivedRequest> FArrived;
  std::thread FThread;
};

}  // namespace zrkq::test
