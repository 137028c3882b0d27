// The route repair's command lines and the route check's texts, apart from the form so
// that they can be checked without running anything.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "vpn/route_table.h"

namespace zrkq {

// One route as the route check logs it: "192.0.2.0/29 (Interface = ZRCLVPN, NextHop =
// 0.0.0.0, Metric = 35)".
std::u16string DescribeRoute(const TIpv4Route& route);

// One command of the route repair and the file in the route log folder that takes its
// output.
struct TRouteCommand {
  std::u16string Command;
  std::u16string OutputFile;
};

// The four commands for the product line (true: ZORA3 cloud, interface "ZRCLVPN";
// false: QV3 cloud, "KQCLVPN") and the cloud network address, in the order they run.
std::array<TRouteCommand, 4> RouteCommands(bool isZora, std::u16string_view cloudNetworkAddress);

// The command interpreter's parameter string for one command: "/D /U /C " + command +
// ">" + the route log folder + delimiter + output file, the path in double quotes so that
// a program folder with spaces still gives one redirection target. /D: the interpreter
// runs no AutoRun command of the registry first (HKCU's is writable by the user's
// unelevated processes, and the repair runs elevated).
std::u16string RouteCommandParam(const std::u16string& routeLogFolder, const TRouteCommand& command);

}  // namespace zrkq
