#include "unit/webservice/cloud_stand_in.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/file.h"
#include "platform/text.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace zrkq::test {
namespace {

#ifdef _WIN32
using TSocket = SOCKET;
constexpr TSocket kNoSocket = INVALID_SOCKET;
void CloseSocket(TSocket s) { closesocket(s); }
// Winsock must be started before any socket call; std::call_once lets Exchange and ClosedEndpoint
// call this on every use, from any thread, while starting it a single time.
void StartSockets() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}
#else
using TSocket = int;
constexpr TSocket kNoSocket = -1;
void CloseSocket(TSocket s) { close(s); }
// POSIX sockets need no start-up.
void StartSockets() {}
#endif

// Closes the socket on every way out of its scope, thrown errors included; a socket() failure
// leaves kNoSocket, which is not closed.
struct TSocketGuard {
  TSocket S;
  ~TSocketGuard() {
    if (S != kNoSocket) CloseSocket(S);
  }
};

// With port 0, as in ClosedEndpoint, bind lets the system choose a free port.
sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

struct TReply {
  int Status = 0;
  std::string Head;
  std::string Body;
};

// One HTTP/1.0 exchange with the stand-in's control endpoints (HTTP/1.0: the server
// answers without chunking and closes the connection at the end of the body).
TReply Exchange(uint16_t port, const std::string& method, const std::string& target, const std::string& body = {}) {
  StartSockets();
  TSocketGuard s{socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)};
  if (s.S == kNoSocket) throw std::runtime_error("cannot make a socket");
  const sockaddr_in a = Loopback(port);
  if (connect(s.S, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
    throw std::runtime_error("cannot reach the cloud stand-in on 127.0.0.1:" + std::to_string(port));
  std::string request = method + " " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n";
  // A POST with an empty body still gets Content-Length: 0, as the reset in the constructor does;
  // a GET without a body gets neither header.
  if (!body.empty() || method == "POST")
    request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  request += "\r\n" + body;
  // send may write fewer bytes than asked, so the loop resends the rest until the whole request is
  // out.
  for (size_t sent = 0; sent < request.size();) {
    const auto n = send(s.S, request.data() + sent, static_cast<int>(request.size() - sent), 0);
    if (n <= 0) throw std::runtime_error("cannot send to the cloud stand-in");
    sent += static_cast<size_t>(n);
  }
  std::string response;
  char buffer[16384];
  // Under HTTP/1.0 the end of the body is the server closing the connection, so recv returning 0
  // ends the reply and no Content-Length is parsed.
  for (;;) {
    const auto n = recv(s.S, buffer, sizeof buffer, 0);
    if (n < 0) throw std::runtime_error("cannot read from the cloud stand-in");
    if (n == 0) break;
    response.append(buffer, static_cast<size_t>(n));
  }
  TReply r;
  const size_t end = response.find("\r\n\r\n");
  // At least 12 bytes are needed for substr(9, 3) to reach the status digits; std::stoi throws
  // std::invalid_argument if they are not numeric.
  if (end == std::string::npos || response.size() < 12) throw std::runtime_error("bad answer from the cloud stand-in");
  // For "HTTP/1.0 200 OK", characters 9 to 11 are "200".
  r.Status = std::stoi(response.substr(9, 3));
  r.Head = response.substr(0, end);
  r.Body = response.substr(end + 4);
  return r;
}

// Returns the value of the first header whose name matches in any case, or an empty string when
// none does.
std::string HeaderValue(const std::string& head, std::string_view name) {
  std::istringstream lines(head);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The name must be followed directly by ':'; a single space after the colon is skipped, so
    // "X-Request-Count: 3" gives "3".
    if (line.size() > name.size() && line[name.size()] == ':') {
      bool same = true;
      for (size_t i = 0; i < name.size() && same; ++i) same = std::tolower(line[i]) == std::tolower(name[i]);
      if (same)
        return line.substr(name.size() + (line.size() > name.size() + 1 && line[name.size() + 1] == ' ' ? 2 : 1));
    }
  }
  return {};
}

std::filesystem::path StateDir() { return std::filesystem::path(ExecutableFolder()) / "cloud_standin"; }

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  // A missing or unreadable file reads as empty, which Unavailable takes as "can run" and the
  // constructor as "not running".
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Mixes a random_device value, the steady clock and a process-wide atomic counter; two sessions
// made in one process differ at least in the counter, as in "t123-456-1" and "t789-457-2".
std::string NewSession() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  // Appended piece by piece: "literal" + std::string&& trips GCC 12's -Wrestrict (a
  // false positive) in optimised MinGW builds.
  std::string id = "t";
  id += std::to_string(rd());
  id += '-';
  id += std::to_string(stamp % 1000000007);
  id += '-';
  id += std::to_string(++counter);
  return id;
}

}  // namespace

// Names must match in length and then in any case; the first match in arrival order wins.
std::optional<std::string> TRecordedRequest::Header(std::string_view name) const {
  for (const auto& [n, v] : Headers) {
    if (n.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < n.size() && same; ++i) same = std::tolower(n[i]) == std::tolower(name[i]);
    if (same) return v;
  }
  return std::nullopt;
}

// Counts every header with that name in any case; 0 when there is none.
size_t TRecordedRequest::HeaderCount(std::string_view name) const {
  size_t count = 0;
  for (const auto& [n, v] : Headers) {
    bool same = n.size() == name.size();
    for (size_t i = 0; i < n.size() && same; ++i) same = std::tolower(n[i]) == std::tolower(name[i]);
    count += same ? 1 : 0;
  }
  return count;
}

std::optional<std::string> TCloudStandIn::Unavailable() {
  const std::string why = ReadFile(StateDir() / "unavailable");
  if (why.empty()) return std::nullopt;
  return "the cloud stand-in cannot run in this build: " + why;
}

// Lines are key=value; lines without '=' and unknown keys are skipped, and std::stoi throws on a
// port that is not a number.
TCloudStandIn::TCloudStandIn() : FSession(NewSession()) {
  const std::string ports = ReadFile(StateDir() / "ports");
  std::istringstream lines(ports);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t at = line.find('=');
    if (at == std::string::npos) continue;
    const std::string key = line.substr(0, at), value = line.substr(at + 1);
    if (key == "http") FHttpPort = static_cast<uint16_t>(std::stoi(value));
    if (key == "https") FHttpsPort = static_cast<uint16_t>(std::stoi(value));
    if (key == "namespace") FNamespace = value;
  }
  // Either port still 0 means the ports file was missing or incomplete.
  if (!FHttpPort || !FHttpsPort)
    throw std::runtime_error("the cloud stand-in is not running (no ports in " + (StateDir() / "ports").string() +
                             "): run the tests with ctest, or start it with "
                             "node tests/cloud/standin.js start " +
                             StateDir().string());
  // Exchange throws if nothing answers on the HTTP port, so a stale ports file fails here rather
  // than in a later call.
  Exchange(FHttpPort, "POST", "/__reset?session=" + FSession);
}

// The session in the path is what ties the product's requests to this session's script and record.
std::u16string TCloudStandIn::Endpoint() const {
  return AsciiToUtf16("http://127.0.0.1:" + std::to_string(FHttpPort) + "/s/" + FSession +
                      "/ZoraQvConnectWebService.asmx");
}

std::u16string TCloudStandIn::SecureEndpoint() const {
  return AsciiToUtf16("https://127.0.0.1:" + std::to_string(FHttpsPort) + "/s/" + FSession +
                      "/ZoraQvConnectWebService.asmx");
}

// The socket is bound to a system-chosen port and closed at the end of the block, so nothing
// listens there afterwards; another process may still take the port in between. The URL carries no
// session.
std::u16string TCloudStandIn::ClosedEndpoint() {
  StartSockets();
  uint16_t port = 0;
  {
    TSocketGuard s{socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)};
    sockaddr_in a = Loopback(0);
    socklen_t len = sizeof a;
    if (s.S == kNoSocket || bind(s.S, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(s.S, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("cannot find a free port");
    port = ntohs(a.sin_port);
  }
  return AsciiToUtf16("http://127.0.0.1:" + std::to_string(port) + "/ZoraQvConnectWebService.asmx");
}

void TCloudStandIn::Script(const std::string& json) const {
  const TReply r = Exchange(FHttpPort, "POST", "/__control?session=" + FSession, json);
  if (r.Status != 200) throw std::runtime_error("the cloud stand-in refused the script: " + r.Body);
}

size_t TCloudStandIn::RequestCount() const {
  // The count is read from the X-Request-Count header of a request for the last entry; a missing
  // header gives an empty string, and std::stoul then throws.
  const TReply r = Exchange(FHttpPort, "GET", "/__requests?session=" + FSession + "&format=raw&index=-1");
  return static_cast<size_t>(std::stoul(HeaderValue(r.Head, "X-Request-Count")));
}

TRecordedRequest TCloudStandIn::Request(int index) const {
  const TReply r =
      Exchange(FHttpPort, "GET", "/__requests?session=" + FSession + "&format=raw&index=" + std::to_string(index));
  if (r.Status != 200) throw std::runtime_error("the cloud stand-in has no request " + std::to_string(index));
  TRecordedRequest out;
  const size_t end = r.Body.find("\r\n\r\n");
  const std::string head = r.Body.substr(0, end);
  // Without a blank line the whole reply is taken as the head and Body stays empty.
  out.Body = end == std::string::npos ? std::string() : r.Body.substr(end + 4);
  std::istringstream lines(head);
  std::string line;
  std::getline(lines, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  out.RequestLine = line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Split at the first ": ", so later colons stay in the value; lines without ": " are dropped.
    const size_t colon = line.find(": ");
    if (colon != std::string::npos) out.Headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
  }
  return out;
}

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  for (const char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          static constexpr char kDigits[] = "0123456789abcdef";
          out += "\\u00";
          out += kDigits[(c >> 4) & 15];
          out += kDigits[c & 15];
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

}  // namespace zrkq::test
