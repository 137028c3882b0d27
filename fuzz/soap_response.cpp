// The SOAP response: any body, with a success or an error status, through the service
// proxy's real reading (the transport stands in for the server), for each operation.
#include <cstdint>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "webservice/service_contract.h"

using namespace zrkq;

namespace {

class TCannedTransport : public IHttpTransport {
 public:
  THttpResponse Post(const std::u16string&, const std::vector<THttpHeader>&, std::string_view, size_t) override {
    return Response;
  }
  THttpResponse Response;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::TInput in = fuzz::SplitInput(data, size);
  auto transport = std::make_shared<TCannedTransport>();
  constexpr uint32_t kStatuses[] = {200, 500, 404, 204};
  transport->Response.StatusCode = kStatuses[(in.Mode >> 3) & 3];
  transport->Response.Body = TSecretBytes(std::string_view(in.Payload));
  THttpSoapProxy proxy(u"http://127.0.0.1:9/ZoraQvConnectWebService.asmx", transport);
  try {
    switch (in.Mode & 7) {
      case 0: proxy.Login(u"otp"); break;
      case 1: proxy.Logout(); break;
      case 2: proxy.GetVpnConnectionInfo(u"192.0.2.1"); break;
      case 3: proxy.GetDatabaseConnectionInfo(); break;
      default: proxy.GetSkpDatabaseConnectionInfo(u"term"); break;
    }
  } catch (const Exception&) {
  }
  return 0;
}
