// A service that accepts connections and never answers: a socket listening on 127.0.0.1
// that is never read from. The system completes the connection from its backlog, so a
// client gets connected, sends its request and then waits for an answer that does not
// come.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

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

class TSilentListener {
 public:
  TSilentListener() {
#ifdef _WIN32
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
#endif
    FSocket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t size = sizeof a;
    if (!Valid() || bind(FSocket, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || listen(FSocket, 16) != 0 ||
        getsockname(FSocket, reinterpret_cast<sockaddr*>(&a), &size) != 0)
      throw std::runtime_error("cannot listen on 127.0.0.1");
    FPort = ntohs(a.sin_port);
  }
  ~TSilentListener() {
#ifdef _WIN32
    if (Valid()) closesocket(FSocket);
    WSACleanup();
#else
    if (Valid()) close(FSocket);
#endif
  }
  TSilentListener(const TSilentListener&) = delete;
  TSilentListener& operator=(const TSilentListener&) = delete;

  uint16_t Port() const { return FPort; }
  // The folder address as Settings_Client.xml holds it, and the endpoint below it.
  std::u16string BaseAddress() const {
    return u"http://127.0.0.1:" + AsciiToUtf16(std::to_string(FPort)) + u"/Service/";
  }
  std::u16string Endpoint() const { return BaseAddress() + u"ZoraQvConnectWebService.asmx"; }

 private:
#ifdef _WIN32
  SOCKET FSocket = INVALID_SOCKET;
  bool Valid() const { return FSocket != INVALID_SOCKET; }
#else
  int FSocket = -1;
  bool Valid() const { return FSocket >= 0; }
#endif
  uint16_t FPort = 0;
};

}  // namespace zrkq::test
