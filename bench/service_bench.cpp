// The three service calls of a repair against the cloud service stand-in, and the same
// three exchanges made bare:
//   - BM_RepairServiceCalls: Login, GetVpnConnectionInfo and Logout, each from a new
//     proxy on the process's transport, as the tool makes them (the connection kept
//     alive between them);
//   - BM_BareHttpExchanges: the very requests those calls sent (their bytes as the
//     stand-in recorded them), each POSTed with one write over a fresh connection and its
//     answer read to its end: the same request and response sizes, with
//     nothing but sockets between the two.
// bench/run.sh compares the two. A request whose body waits for an acknowledgement of its
// headers (about 40 ms on Linux) shows at once.
//
// Usage: zrkq_bench_service STATE_DIR [benchmark options], STATE_DIR of a running stand-in
// (node tests/cloud/standin.js start STATE_DIR) serving this build's service namespace.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/text.h"
#include "webservice/service_contract.h"
#include "zrkq_config.h"

namespace {

constexpr char kSession[] = "bench-repair";

struct TStandIn {
  uint16_t Port = 0;
  std::u16string Endpoint;
  std::vector<std::string> Requests;  // the three requests of a repair as sent
};
TStandIn gStandIn;

// One exchange over a fresh connection: the request in one write, the answer read to the
// end of its body (Content-Length or the last chunk). Returns the answer.
std::string Exchange(uint16_t port, const std::string& request) {
  const int s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s < 0) throw std::runtime_error("socket");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  std::string answer;
  try {
    if (connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
      throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
    if (send(s, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
      throw std::runtime_error("short send");
    // The end of the answer: its Content-Length, or the last chunk of a chunked body.
    size_t need = std::string::npos;
    bool chunked = false;
    char buffer[1 << 16];
    for (;;) {
      const ssize_t n = recv(s, buffer, sizeof buffer, 0);
      if (n <= 0) throw std::runtime_error("the stand-in closed the connection mid-answer");
      answer.append(buffer, static_cast<size_t>(n));
      const size_t end = answer.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      if (need == std::string::npos && !chunked) {
        std::string head = answer.substr(0, end);
        for (char& c : head)
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        const size_t at = head.find("\r\ncontent-length:");
        chunked = head.find("\r\ntransfer-encoding: chunked") != std::string::npos;
        if (at != std::string::npos) need = end + 4 + std::strtoull(head.c_str() + at + 17, nullptr, 10);
        else if (!chunked)
          throw std::runtime_error("an answer without Content-Length or chunks");
      }
      if (chunked ? answer.size() >= end + 9 && answer.ends_with("\r\n0\r\n\r\n") : answer.size() >= need) break;
    }
  } catch (...) {
    close(s);
    throw;
  }
  close(s);
  return answer;
}

// The body of a whole answer, its chunks joined.
std::string Body(const std::string& answer) {
  const size_t end = answer.find("\r\n\r\n") + 4;
  std::string head = answer.substr(0, end);
  for (char& c : head)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (head.find("\r\ntransfer-encoding: chunked") == std::string::npos) return answer.substr(end);
  std::string body;
  for (size_t at = end;;) {
    const size_t line = answer.find("\r\n", at);
    const size_t size = std::strtoull(answer.c_str() + at, nullptr, 16);
    if (line == std::string::npos || size == 0) return body;
    body.append(answer, line + 2, size);
    at = line + 2 + size + 2;
  }
}

// A request to the stand-in's control endpoints; returns the answer's body.
std::string Control(uint16_t port, const std::string& method, const std::string& target) {
  const std::string answer =
      Exchange(port, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n");
  if (answer.rfind("HTTP/1.1 200", 0) != 0)
    throw std::runtime_error(method + " " + target + ": " + answer.substr(0, 60));
  return Body(answer);
}

// The repair's calls. The one-time password is a made-up one: the stand-in takes any.
void RepairCalls() {
  const std::u16string& endpoint = gStandIn.Endpoint;
  benchmark::DoNotOptimize(zrkq::CreateServiceProxy(endpoint)->Login(u"482913"));
  benchmark::DoNotOptimize(zrkq::CreateServiceProxy(endpoint)->GetVpnConnectionInfo(u"192.168.10.21,172.16.3.4"));
  benchmark::DoNotOptimize(zrkq::CreateServiceProxy(endpoint)->Logout());
}

void BM_RepairServiceCalls(benchmark::State& state) {
  for (auto _ : state) RepairCalls();
}
BENCHMARK(BM_RepairServiceCalls)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareHttpExchanges(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& request : gStandIn.Requests) benchmark::DoNotOptimize(Exchange(gStandIn.Port, request));
}
BENCHMARK(BM_BareHttpExchanges)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reads the stand-in's port and checks that it serves this build's namespace, makes one
// repair's calls and keeps the requests they sent.
void Prepare(const std::string& stateDir) {
  std::ifstream ports(stateDir + "/ports");
  std::string line, ns;
  while (std::getline(ports, line)) {
    if (line.rfind("http=", 0) == 0) gStandIn.Port = static_cast<uint16_t>(std::stoi(line.substr(5)));
    if (line.rfind("namespace=", 0) == 0) ns = line.substr(10);
  }
  if (gStandIn.Port == 0) throw std::runtime_error("no stand-in runs for " + stateDir);
  if (ns != zrkq::Utf16ToUtf8(zrkq::config::kServiceNamespace))
    throw std::runtime_error("the stand-in serves the namespace " + ns + ", this build's is " +
                             zrkq::Utf16ToUtf8(zrkq::config::kServiceNamespace));
  const std::string session = std::string("/s/") + kSession;
  gStandIn.Endpoint = zrkq::AsciiToUtf16("http://127.0.0.1:" + std::to_string(gStandIn.Port) + session +
                                         "/ZoraQvConnectWebService.asmx");
  Control(gStandIn.Port, "POST", std::string("/__reset?session=") + kSession);
  RepairCalls();
  for (int i = 0; i < 3; ++i)
    gStandIn.Requests.push_back(
        Control(gStandIn.Port, "GET",
                std::string("/__requests?format=raw&index=") + std::to_string(i) + "&session=" + kSession));
  // Each bare request must get the answer its call got (the same sizes).
  for (const std::string& request : gStandIn.Requests) {
    const std::string answer = Exchange(gStandIn.Port, request);
    if (answer.rfind("HTTP/1.1 200", 0) != 0 || answer.find("IsSuccess") == std::string::npos)
      throw std::runtime_error("a bare request was not answered as its call: " + answer.substr(0, 200));
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: zrkq_bench_service STATE_DIR [benchmark options]\n");
    return 2;
  }
  try {
    Prepare(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zrkq_bench_service: %s\n", e.what());
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
