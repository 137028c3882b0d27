// Test program: dials through the product binding from another process, as the dial
// helper does, and exits with the RAS result (the connection stays in the RAS double's
// state for the test process to find).
//   zrkq_test_rasdial PHONEBOOK ENTRY SERVER USER PASSWORD
#include <windows.h>

#include <cstdio>

#include "vpn/ras_connection.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: zrkq_test_rasdial PHONEBOOK ENTRY SERVER USER PASSWORD\n");
    return 2;
  }
  auto text = [](const wchar_t* s) { return std::u16string(reinterpret_cast<const char16_t*>(s)); };
  zrkq::TRasDialRequest request(text(argv[2]), text(argv[3]), text(argv[4]), text(argv[5]));
  return static_cast<int>(request.Dial(zrkq::ras::SystemRasApi(), text(argv[1])));
}
