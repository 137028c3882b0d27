#include "vpn/ras_binding.h"

namespace zrkq::ras {
namespace {

// The host has no Remote Access Service: every call is the "library unavailable" case.
class THostRasApi : public TRasApi {
 public:
  uint32_t RasDialW(RASDIALEXTENSIONS*, const char16_t*, RASDIALPARAMSW*, uint32_t, void*, HRasConn*) override {
    return kRasUnavailable;
  }
  uint32_t RasEnumConnectionsW(RASCONNW*, uint32_t*, uint32_t*) override { return kRasUnavailable; }
  uint32_t RasHangUpW(HRasConn) override { return kRasUnavailable; }
  uint32_t RasGetConnectStatusW(HRasConn, RASCONNSTATUSW*) override { return kRasUnavailable; }
};

// Upper case for ASCII, Latin-1 and the full-width Latin letters, which covers the
// entry names this system configures; other letters compare as they are.
char16_t FoldCase(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<char16_t>(c - 0x20);
  return c;
}

}  // namespace

TRasApi& SystemRasApi() {
  static THostRasApi api;
  return api;
}

bool SameEntryName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

}  // namespace zrkq::ras
