// Calls Logout of the cloud service at URL from a process of its own, whose transport
// session is new and so reads the machine's proxy configuration afresh.
// Usage: zrkq_test_soap_call URL. Prints the result and exits 0, or the error and exits 1.
#include <cstdio>
#include <exception>

#include "platform/text.h"
#include "webservice/service_contract.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zrkq_test_soap_call URL\n");
    return 2;
  }
  try {
    const zrkq::TSecretText result = zrkq::CreateServiceProxy(zrkq::Utf8ToUtf16(argv[1]))->Logout();
    std::printf("%s\n", zrkq::Utf16ToUtf8(result).c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
