// Test program: a dial that is ended before it returns. DialVPN (the direct path) with a
// RAS that blocks in RasDialW, so a test can end this process while the decrypted
// phonebook copy is in the working folder, as a user ends a tool that stopped answering.
//   zrkq_test_dial_hold PROGRAM_FOLDER
// PROGRAM_FOLDER holds CON7/ZRCON7 (encrypted with the phonebook key). Exits 3 when the
// dial returns at all.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/text.h"
#include "vpn/vpn_connect_manager.h"

namespace {

class TBlockingRas : public zrkq::ras::TRasApi {
 public:
  uint32_t RasDialW(zrkq::ras::RASDIALEXTENSIONS*, const char16_t*, zrkq::ras::RASDIALPARAMSW*, uint32_t, void*,
                    zrkq::ras::HRasConn*) override {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  uint32_t RasEnumConnectionsW(zrkq::ras::RASCONNW*, uint32_t*, uint32_t*) override { return 0; }
  uint32_t RasHangUpW(zrkq::ras::HRasConn) override { return 0; }
  uint32_t RasGetConnectStatusW(zrkq::ras::HRasConn, zrkq::ras::RASCONNSTATUSW*) override { return 6; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zrkq_test_dial_hold PROGRAM_FOLDER\n");
    return 2;
  }
  TBlockingRas ras;
  zrkq::TDialContext context;
  context.ProgramFolder = zrkq::Utf8ToUtf16(argv[1]);
  context.Version = {6, 1};  // the direct dial
  context.Ras = &ras;
  try {
    zrkq::DialVPN(u"ZRCLVPN", u"ws0001", u"S3cret", u"vpn01.example.jp", true, context);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 3;
}
