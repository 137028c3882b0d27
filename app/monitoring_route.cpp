// The route repair of the progress form: the route table is rebuilt for the cloud network
// with the system's route and netsh commands while the VPN is up, their output kept in
// the route log folder for support staff. The commands' outcomes are never examined; the
// route table itself is read afterwards (VerifyRoute) and what it holds is logged.
#include "app/monitoring_route.h"

#include <string>

#include "app/monitoring_main.h"
#include "platform/file.h"
#include "platform/text.h"
#include "zrkq_config.h"

namespace zrkq {

std::array<TRouteCommand, 4> RouteCommands(bool isZora, std::u16string_view cloudNetworkAddress) {
  const std::u16string address(cloudNetworkAddress);
  // The interface is fixed per product line; the settings file's VpnName plays no part.
  const std::u16string interfaceName = RouteInterfaceName(isZora);
  return {{
      // "Befer" is the name support staff and their tools look for; keep the spelling.
      {u"route print", u"BeferRoutePrint.log"},
      {u"route delete " + address, u"RouteDel.log"},
      {u"netsh interface ipv4 add route " + address + u"/29 \"" + interfaceName + u"\" 0.0.0.0 store=persistent",
       u"RouteAdd.log"},
      {u"route print", u"AfterRoutePrint.log"},
  }};
}

std::u16string DescribeRoute(const TIpv4Route& route) {
  return FormatIpv4Address(route.Destination) + u"/" + AsciiToUtf16(std::to_string(route.PrefixLength)) +
         u" (Interface = " + route.InterfaceAlias + u", NextHop = " + FormatIpv4Address(route.NextHop) +
         u", Metric = " + AsciiToUtf16(std::to_string(route.Metric)) + u")";
}

std::u16string RouteCommandParam(const std::u16string& routeLogFolder, const TRouteCommand& command) {
  return u"/D /U /C " + command.Command + u">\"" + routeLogFolder + kPathDelim + command.OutputFile + u"\"";
}

std::u16string TFMZRKQMonitoringMain::GetRouteLogFolderPath() const {
  return FProgramFolder + kPathDelim + kRouteLogFolderName;
}

void TFMZRKQMonitoringMain::RunCommand(const std::u16string& AParam) {
  // The tool runs elevated: the interpreter is named by its full system path and runs in
  // the system folder, so that no cmd.exe (or route.exe) from the current folder or PATH
  // runs with our rights.
  cmdCmdpr.ExeName = TssExternalCmd::CommandInterpreterPath();
  cmdCmdpr.DefDir = TssExternalCmd::SystemFolder();
  cmdCmdpr.Param = AParam;
  cmdCmdpr.Wait = true;
  // A command that cannot start has been reported by the runner's own box; the repair
  // goes on with the next one either way.
  cmdCmdpr.ShellExecuteEx();
}

bool TFMZRKQMonitoringMain::RepairRoute(bool LK_IsZora) {
  const std::u16string folder = GetRouteLogFolderPath();
  // The installation lays the folder out, but without it the interpreter cannot open a
  // redirection and none of the commands runs: the routes would stay broken while the
  // run reported success. Made when missing; when it cannot be made (a file of that name
  // in the way, no rights) the repair fails here, with the path in the log.
  if (!ForceDirectories(folder)) {
    WriteErrorEntry(kRouteLogFolderError + folder);
    return false;
  }
  // Only the files go (read-only ones too, by flcFile's Attribute); the folder belongs to
  // the installation and stays. A file that will not go is no reason to leave the routes
  // broken.
  flcFile.ssDeleteFile(folder + kPathDelim + u"*.*");
  for (const TRouteCommand& command : RouteCommands(LK_IsZora, config::kCloudNetworkAddress))
    RunCommand(RouteCommandParam(folder, command));
  return true;
}

bool TFMZRKQMonitoringMain::VerifyRoute(bool LK_IsZora) noexcept {
  try {
    const std::u16string interfaceName = RouteInterfaceName(LK_IsZora);
    const std::u16string network =
        std::u16string(config::kCloudNetworkAddress) + u"/" + AsciiToUtf16(std::to_string(kCloudNetworkPrefixLength));
    const std::u16string what = u"Network = " + network + u", Interface = " + interfaceName;
    TIpv4Address address{};
    if (!ParseIpv4Address(config::kCloudNetworkAddress, address)) {
      // The build checks the deployment value; a table cannot hold what is no address.
      WriteErrorEntry(kRouteMissingText + what);
      return false;
    }
    const TRouteTableReading table =
        RouteTable ? RouteTable->Read() : TRouteTableReading{};  // no source: as unreadable, code 0
    const TCloudRouteFinding finding = FindCloudRoute(table, address, kCloudNetworkPrefixLength, interfaceName);
    std::u16string routes;
    for (const TIpv4Route& route : finding.Matches) routes += (routes.empty() ? u"" : u"; ") + DescribeRoute(route);
    switch (finding.State) {
      case TCloudRouteState::Through:
        if (LogConfirmedRoute) WriteInfoEntry(kRouteVerifiedText + what + u", Routes = " + routes);
        return true;
      case TCloudRouteState::OtherInterface:
        WriteErrorEntry(kRouteElsewhereText + what + u", Routes = " + routes);
        return false;
      case TCloudRouteState::Missing: WriteErrorEntry(kRouteMissingText + what); return false;
      case TCloudRouteState::Unreadable:
        WriteErrorEntry(kRouteUnreadableText + AsciiToUtf16(std::to_string(finding.Error)));
        return false;
    }
  } catch (...) {
    // Out of memory at most: the check counts as failed, the run goes on to its hang-up.
  }
  return false;
}

}  // namespace zrkq
