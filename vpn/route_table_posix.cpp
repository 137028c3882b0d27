// Host: the kernel's IPv4 table from /proc/net/route (addresses in hex, in the byte order
// of the machine, which on the hosts we build for is little-endian like the file's).
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "vpn/route_table.h"

namespace zrkq {

namespace {

TIpv4Address FromProcHex(unsigned long value) {
  // The file prints the in-memory (network order) 32-bit value as a host integer.
  return {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>((value >> 8) & 0xFF),
          static_cast<std::uint8_t>((value >> 16) & 0xFF), static_cast<std::uint8_t>((value >> 24) & 0xFF)};
}

std::uint8_t PrefixOfMask(unsigned long mask) {
  std::uint8_t bits = 0;
  for (unsigned long m = mask & 0xFFFFFFFFul; m; m &= m - 1) ++bits;
  return bits;
}

class TSystemRouteTable final : public TRouteTableSource {
 public:
  TRouteTableReading Read() const override {
    TRouteTableReading reading;
    std::ifstream in("/proc/net/route");
    if (!in) {
      reading.Error = static_cast<std::uint32_t>(errno ? errno : ENOENT);
      return reading;
    }
    reading.Ok = true;
    std::string line;
    std::getline(in, line);  // the column titles
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string iface, dest, gateway, flags, refcnt, use, metric, mask;
      if (!(fields >> iface >> dest >> gateway >> flags >> refcnt >> use >> metric >> mask)) continue;
      TIpv4Route route;
      route.Destination = FromProcHex(std::strtoul(dest.c_str(), nullptr, 16));
      route.NextHop = FromProcHex(std::strtoul(gateway.c_str(), nullptr, 16));
      route.PrefixLength = PrefixOfMask(std::strtoul(mask.c_str(), nullptr, 16));
      route.Metric = static_cast<std::uint32_t>(std::strtoul(metric.c_str(), nullptr, 10));
      for (char c : iface) route.InterfaceAlias += static_cast<char16_t>(static_cast<unsigned char>(c));
      reading.Routes.push_back(std::move(route));
    }
    return reading;
  }
};

}  // namespace

std::unique_ptr<TRouteTableSource> MakeSystemRouteTable() { return std::make_unique<TSystemRouteTable>(); }

}  // namespace zrkq
