// Windows: GetIpForwardTable2 (IP Helper), each row's interface alias from its LUID.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <netioapi.h>

#include <cstring>

#include "vpn/route_table.h"

namespace zrkq {

namespace {

class TSystemRouteTable final : public TRouteTableSource {
 public:
  TRouteTableReading Read() const override {
    TRouteTableReading reading;
    PMIB_IPFORWARD_TABLE2 table = nullptr;
    const DWORD rc = GetIpForwardTable2(AF_INET, &table);
    if (rc != NO_ERROR) {
      reading.Error = rc;
      return reading;
    }
    struct TFree {
      PMIB_IPFORWARD_TABLE2 t;
      ~TFree() { FreeMibTable(t); }
    } freeTable{table};
    reading.Ok = true;
    reading.Routes.reserve(table->NumEntries);
    for (ULONG i = 0; i < table->NumEntries; ++i) {
      const MIB_IPFORWARD_ROW2& row = table->Table[i];
      if (row.DestinationPrefix.Prefix.si_family != AF_INET) continue;
      TIpv4Route route;
      std::memcpy(route.Destination.data(), &row.DestinationPrefix.Prefix.Ipv4.sin_addr, 4);
      route.PrefixLength = row.DestinationPrefix.PrefixLength;
      if (row.NextHop.si_family == AF_INET) std::memcpy(route.NextHop.data(), &row.NextHop.Ipv4.sin_addr, 4);
      route.InterfaceIndex = row.InterfaceIndex;
      route.Metric = row.Metric;
      // An interface whose alias cannot be had (gone since the table was taken) keeps an
      // empty alias: it cannot be the VPN's.
      wchar_t alias[IF_MAX_STRING_SIZE + 1] = {};
      if (ConvertInterfaceLuidToAlias(&row.InterfaceLuid, alias, IF_MAX_STRING_SIZE + 1) == NO_ERROR)
        for (const wchar_t* p = alias; *p; ++p) route.InterfaceAlias += static_cast<char16_t>(*p);
      reading.Routes.push_back(std::move(route));
    }
    return reading;
  }
};

}  // namespace

std::unique_ptr<TRouteTableSource> MakeSystemRouteTable() { return std::make_unique<TSystemRouteTable>(); }

}  // namespace zrkq
