// The JSON result envelope of the service's answers: any result text, returned by a
// service on 127.0.0.1 inside a well-formed SOAP answer, through the progress form's
// three service calls over the build's real transport. An exception entry that one of
// them writes names the fault in the form's own words and never quotes the answer (a
// VPN information answer carries the account's password).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "app/monitoring_main.h"
#include "fuzz/fuzz_support.h"
#include "webservice/soap_envelope.h"
#include "zrkq_config.h"

using namespace zrkq;

namespace {

// A minimal HTTP/1.1 server (keep-alive, one connection at a time) answering every
// POST with the current body.
class TLoopbackServer {
 public:
  TLoopbackServer() {
    FListen = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (FListen < 0 || bind(FListen, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(FListen, 8) != 0 ||
        getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      fuzz::Fail("loopback server");
    FPort = ntohs(a.sin_port);
    std::thread([this] { Serve(); }).detach();
  }
  uint16_t Port() const { return FPort; }
  void SetBody(std::string body) {
    std::lock_guard<std::mutex> lock(FMutex);
    FBody = std::move(body);
  }

 private:
  void Serve() {
    for (;;) {
      const int c = accept(FListen, nullptr, nullptr);
      if (c < 0) continue;
      std::string in;
      char buf[65536];
      for (;;) {
        size_t head;
        while ((head = in.find("\r\n\r\n")) == std::string::npos) {
          const ssize_t n = recv(c, buf, sizeof buf, 0);
          if (n <= 0) goto done;
          in.append(buf, static_cast<size_t>(n));
        }
        size_t length = 0;
        const size_t cl = in.find("Content-Length:");
        if (cl != std::string::npos && cl < head) length = std::strtoul(in.c_str() + cl + 15, nullptr, 10);
        while (in.size() < head + 4 + length) {
          const ssize_t n = recv(c, buf, sizeof buf, 0);
          if (n <= 0) goto done;
          in.append(buf, static_cast<size_t>(n));
        }
        in.erase(0, head + 4 + length);
        std::string body;
        {
          std::lock_guard<std::mutex> lock(FMutex);
          body = FBody;
        }
        const std::string out = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
        for (size_t sent = 0; sent < out.size();) {
          const ssize_t n = send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
          if (n <= 0) goto done;
          sent += static_cast<size_t>(n);
        }
      }
    done:
      close(c);
    }
  }
  int FListen = -1;
  uint16_t FPort = 0;
  std::mutex FMutex;
  std::string FBody;
};

std::string Answer(const std::string& operation, const std::string& escapedResult) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"" +
         Utf16ToUtf8(kSoapEnvelopeNamespace) + "\"><soap:Body><" + operation + "Response xmlns=\"" +
         Utf16ToUtf8(config::kServiceNamespace) + "\"><" + operation + "Result>" + escapedResult + "</" + operation +
         "Result></" + operation + "Response></soap:Body></soap:Envelope>";
}

THeadlessMonitoringView view;
TManualClock fixedClock(fuzz::FixedTime());

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TLoopbackServer* server = [] {
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      unsetenv(v);
    return new TLoopbackServer;
  }();
  const fuzz::TInput in = fuzz::SplitInput(data, size);
  const std::u16string result = fuzz::TextOf(in.Mode, in.Payload);
  std::string escaped;
  try {
    escaped = EscapeXml(result);
  } catch (const Exception&) {
    return 0;  // not a text that XML carries: no answer can hold it
  }

  TFMZRKQMonitoringMain form(view, fuzz::PathText(fuzz::PrivateFolder()), fixedClock);
  std::u16string entry;
  form.SetEncryptText([&](const std::u16string& text, const std::u16string&, std::u16string&) {
    entry = text;
    return false;  // nothing is written: the entry is examined here
  });
  const std::u16string url =
      u"http://127.0.0.1:" + AsciiToUtf16(std::to_string(server->Port())) + u"/ZoraQvConnectWebService.asmx";
  std::u16string message, user, vpnServer;
  TSecretText password;
  int code;
  switch (in.Mode & 3) {
    case 0:
      server->SetBody(Answer("Login", escaped));
      code = form.CallAuthLoginOnWebService(u"otp", url, message);
      break;
    case 1:
      server->SetBody(Answer("Logout", escaped));
      code = form.CallAuthLogoutOnWebService(url, message);
      break;
    default:
      server->SetBody(Answer("GetVpnConnectionInfo", escaped));
      code = form.CallVPNInfoOnWebService(url, user, password, vpnServer, message);
      break;
  }
  ZRKQ_FUZZ_CHECK(code >= 0 && code <= 3);
  if (!entry.empty()) {
    // "【operation】異常終了 E.Message=" and then one of the form's own messages, whose
    // only variable parts are numbers.
    const size_t at = entry.find(u"E.Message=");
    ZRKQ_FUZZ_CHECK(at != std::u16string::npos);
    std::u16string said;
    for (size_t i = at + 10; i < entry.size(); ++i) {
      const bool digit = entry[i] >= u'0' && entry[i] <= u'9';
      if (!digit) said += entry[i];
      else if (said.empty() || said.back() != u'#')
        said += u'#';
    }
    static const std::u16string kOwnMessages[] = {
        u"the result is not valid JSON (parse error # at byte #)",
        u"the result is not valid JSON (error #)",
        u"the result is nested deeper than # levels",
        u"the result is not a JSON object",
        u"the result has no member \"ErrorMessage\"",
        u"the result has no member \"InfoMessage\"",
    };
    ZRKQ_FUZZ_CHECK(std::find(std::begin(kOwnMessages), std::end(kOwnMessages), said) != std::end(kOwnMessages));
  }
  return 0;
}
