// The route repair of the progress form: the route table is rebuilt for the cloud network
// with the system's route and netsh commands while the VPN is up, their output kept in
// the route log folder for support staff. The outcomes are never examined.
#include "app/monitoring_route.h"

#include "app/monitoring_main.h"
#include "platform/file.h"
#include "zrkq_config.h"

namespace zrkq {

std::array<TRouteCommand, 4> RouteCommands(bool isZora, std::u16string_view cloudNetworkAddress) {
  const std::u16string address(cloudNetworkAddress);
  // The interface is fixed per product line; the settings file's VpnName plays no part.
  const std::u16string interfaceName = isZora ? u"ZRCLVPN" : u"KQCLVPN";
  return {{
      // "Befer" is the name support staff and their tools look for; keep the spelling.
      {u"route print", u"BeferRoutePrint.log"},
      {u"route delete " + address, u"RouteDel.log"},
      {u"netsh interface ipv4 add route " + address + u"/29 \"" + interfaceName + u"\" 0.0.0.0 store=persistent",
       u"RouteAdd.log"},
      {u"route print", u"AfterRoutePrint.log"},
  }};
}

std::u16string RouteCommandParam(const std::u16string& routeLogFolder, const TRouteCommand& command) {
  return u"/U /C " + command.Command + u">\"" + routeLogFolder + kPathDelim + command.OutputFile + u"\"";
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
  if (!DirectoryExists(folder) && !ForceDirectories(folder)) {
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

}  // namespace zrkq
