// route.exe and netsh.exe doubles (one source, ZRKQ_COMMAND names the program): wine has
// no route.exe and only a stub netsh.exe. They record every command line and answer like
// the Windows tools for the commands of the route repair:
//   route print                     an IPv4 route table, with the routes added through the
//                                   double under "Persistent Routes"
//   route delete DEST               " OK!", or the failure text when DEST is unknown
//   netsh interface ipv4 add route PREFIX/LEN "IFACE" NEXTHOP [store=persistent]
//                                   "Ok.", or "The object already exists."
// Anything else prints the tool's complaint and exits 1.
//
// Environment: ZRKQ_COMMAND_LOG names the record file (one line per run: the program,
// then build= (i686 or x86_64), cmdline=, cwd= and argN= fields in the format of ras_double_core.h); the routes
// the doubles added live in <log>.routes. Without it nothing is recorded or kept.
#include <windows.h>

#include <string>
#include <vector>

#include "doubles/double_win32.h"
#include "doubles/ras_double_core.h"
#include "platform/text.h"

#define ZRKQ_STR2(x) #x
#define ZRKQ_STR(x) ZRKQ_STR2(x)

namespace {

using zrkq::doubles::Env;
using zrkq::doubles::ReadAll;
using zrkq::doubles::Write;

const std::string kProgram = ZRKQ_STR(ZRKQ_COMMAND);

std::string U8(const wchar_t* s) { return zrkq::Utf16ToUtf8(reinterpret_cast<const char16_t*>(s)); }

void Out(const std::string& text) {
  std::string crlf;
  for (char c : text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  DWORD n = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), crlf.data(), static_cast<DWORD>(crlf.size()), &n, nullptr);
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

struct TRoute {
  std::string Destination, PrefixLength, Interface, NextHop;
};

std::vector<TRoute> LoadRoutes(const std::wstring& path) {
  std::vector<TRoute> routes;
  if (path.empty()) return routes;
  std::string text;
  ReadAll(path, text);
  for (std::string_view line : zrkq::rasdouble::Split(text, '\n')) {
    const auto f = zrkq::rasdouble::Split(line, '\t');
    if (f.size() == 4) routes.push_back({std::string(f[0]), std::string(f[1]), std::string(f[2]), std::string(f[3])});
  }
  return routes;
}

void SaveRoutes(const std::wstring& path, const std::vector<TRoute>& routes) {
  if (path.empty()) return;
  std::string text;
  for (const auto& r : routes)
    text += r.Destination + "\t" + r.PrefixLength + "\t" + r.Interface + "\t" + r.NextHop + "\n";
  Write(path, text, false);
}

std::string Mask(int prefixLength) {
  const uint32_t m = prefixLength <= 0 ? 0 : 0xFFFFFFFFu << (32 - prefixLength);
  return std::to_string(m >> 24) + "." + std::to_string((m >> 16) & 255) + "." + std::to_string((m >> 8) & 255) + "." +
         std::to_string(m & 255);
}

std::string Pad(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

int RoutePrint(const std::vector<TRoute>& routes) {
  std::string t =
      "===========================================================================\n"
      "Interface List\n"
      " 12...00 15 5d 4a 10 02 ......Microsoft Hyper-V Network Adapter\n";
  if (!routes.empty()) t += " 27...........................WAN Miniport (IKEv2)\n";
  t += "  1...........................Software Loopback Interface 1\n"
       "===========================================================================\n"
       "\n"
       "IPv4 Route Table\n"
       "===========================================================================\n"
       "Active Routes:\n"
       "Network Destination        Netmask          Gateway       Interface  Metric\n"
       "          0.0.0.0          0.0.0.0     192.168.10.1   192.168.10.24     25\n"
       "        127.0.0.0        255.0.0.0         On-link         127.0.0.1    331\n"
       "        127.0.0.1  255.255.255.255         On-link         127.0.0.1    331\n"
       "     192.168.10.0    255.255.255.0         On-link     192.168.10.24    281\n";
  for (const auto& r : routes)
    t += Pad(r.Destination, 17) + Pad(Mask(std::atoi(r.PrefixLength.c_str())), 17) + Pad("On-link", 17) +
         Pad("172.31.255.6", 16) + "     26\n";
  t += "===========================================================================\n"
       "Persistent Routes:\n";
  if (routes.empty()) {
    t += "  None\n";
  } else {
    t += "  Network Address          Netmask  Gateway Address  Metric\n";
    for (const auto& r : routes)
      t += Pad(r.Destination, 17) + Pad(Mask(std::atoi(r.PrefixLength.c_str())), 17) + Pad(r.NextHop, 17) +
           "  Default\n";
  }
  Out(t);
  return 0;
}

int Route(const std::vector<std::string>& args, const std::wstring& routesPath) {
  std::vector<TRoute> routes = LoadRoutes(routesPath);
  const std::string verb = args.empty() ? "" : Lower(args[0]);
  if (verb == "print") return RoutePrint(routes);
  if (verb == "delete" && args.size() >= 2) {
    for (auto it = routes.begin(); it != routes.end(); ++it) {
      if (it->Destination == args[1]) {
        routes.erase(it);
        SaveRoutes(routesPath, routes);
        Out(" OK!\n");
        return 0;
      }
    }
    Out("The route deletion failed: Element not found.\n\n");
    return 1;
  }
  if (verb == "add") {
    Out(" OK!\n");
    return 0;
  }
  Out("\nManipulates network routing tables.\n\nROUTE [-f] [-p] [-4|-6] command [destination]\n"
      "                  [MASK netmask]  [gateway] [METRIC metric]  [IF interface]\n");
  return 1;
}

int Netsh(const std::vector<std::string>& args, const std::wstring& routesPath) {
  if (args.size() >= 7 && Lower(args[0]) == "interface" && Lower(args[1]) == "ipv4" && Lower(args[2]) == "add" &&
      Lower(args[3]) == "route") {
    const std::string& prefix = args[4];
    const size_t slash = prefix.find('/');
    TRoute r{prefix.substr(0, slash), slash == std::string::npos ? "32" : prefix.substr(slash + 1), args[5], args[6]};
    std::vector<TRoute> routes = LoadRoutes(routesPath);
    for (const auto& existing : routes) {
      if (existing.Destination == r.Destination && existing.PrefixLength == r.PrefixLength) {
        Out("The object already exists.\n\n");
        return 1;
      }
    }
    routes.push_back(r);
    SaveRoutes(routesPath, routes);
    Out("Ok.\n\n");
    return 0;
  }
  std::string joined;
  for (const auto& a : args) joined += (joined.empty() ? "" : " ") + a;
  Out("The following command was not found: " + joined + ".\n");
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(U8(argv[i]));

  const std::wstring log = Env(L"ZRKQ_COMMAND_LOG");
  if (!log.empty()) {
    wchar_t cwd[MAX_PATH * 2] = {};
    GetCurrentDirectoryW(MAX_PATH * 2, cwd);
    std::vector<std::pair<std::string, std::string>> fields{
        {"build", zrkq::doubles::kBuild}, {"cmdline", U8(GetCommandLineW())}, {"cwd", U8(cwd)}};
    for (size_t i = 0; i < args.size(); ++i) fields.emplace_back("arg" + std::to_string(i + 1), args[i]);
    Write(log, zrkq::rasdouble::FormatCall(kProgram, fields), true);
  }
  const std::wstring routes = log.empty() ? std::wstring() : log + L".routes";
  return kProgram == "route" ? Route(args, routes) : Netsh(args, routes);
}
