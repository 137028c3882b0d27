#include "app/repair_check.h"

#include <string>

#include "app/monitoring_main.h"
#include "vpn/ras_connection.h"
#include "vpn/route_table.h"
#include "zrkq_config.h"

namespace zrkq {

bool RepairNeeded(TFMZRKQMonitoringMain& form, bool isZora) noexcept {
  try {
    std::u16string entry;
    if (form.ReadSetting(isZora ? u"ZORA" : u"KQ", u"VpnName", entry) != 0 || entry.empty()) return true;
    // The listing alone: FindActiveConnection asks RAS for nothing else.
    if (FindActiveConnection(form.Ras(), entry) != 0) return true;
    if (!form.RouteTable) return true;
    TIpv4Address network{};
    if (!ParseIpv4Address(config::kCloudNetworkAddress, network)) return true;
    const TCloudRouteFinding finding =
        FindCloudRoute(form.RouteTable->Read(), network, kCloudNetworkPrefixLength, RouteInterfaceName(isZora));
    return finding.State != TCloudRouteState::Through;
  } catch (...) {
    // RAS unusable (ERasUnavailable), out of memory: the repair finds out and says so.
    return true;
  }
}

}  // namespace zrkq
