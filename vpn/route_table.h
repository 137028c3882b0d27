// The machine's IPv4 route table, read through the platform's own interface, and the
// check that the cloud network is reached through the VPN connection's interface.
//
// The table is read behind `TRouteTableSource` so that tests can hand the check any table
// they like: the real one on a test machine never holds the cloud network.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zrkq {

using TIpv4Address = std::array<std::uint8_t, 4>;  // network order: {192, 168, 0, 1}

struct TIpv4Route {
  TIpv4Address Destination{};
  std::uint8_t PrefixLength = 0;
  TIpv4Address NextHop{};
  // Windows: the interface alias, which for a dial-up or VPN connection is its phonebook
  // entry name ("ZRCLVPN"); host: the interface name ("eth0").
  std::u16string InterfaceAlias;
  std::uint32_t InterfaceIndex = 0;
  std::uint32_t Metric = 0;
};

// A reading of the table. Ok false: the table could not be read; Error is the platform's
// code (Windows: the GetIpForwardTable2 result; host: errno) and Routes is empty.
struct TRouteTableReading {
  bool Ok = false;
  std::uint32_t Error = 0;
  std::vector<TIpv4Route> Routes;
};

class TRouteTableSource {
 public:
  virtual ~TRouteTableSource() = default;
  virtual TRouteTableReading Read() const = 0;
};

// The machine's table (Windows: GetIpForwardTable2 for AF_INET, each row's interface alias
// from its LUID; host: /proc/net/route). Never throws; see TRouteTableReading.
std::unique_ptr<TRouteTableSource> MakeSystemRouteTable();

// "10.20.30.40" -> {10, 20, 30, 40}; false for anything that is not four decimal numbers
// 0..255 separated by dots.
bool ParseIpv4Address(std::u16string_view text, TIpv4Address& out);
std::u16string FormatIpv4Address(const TIpv4Address& address);

// The cloud network is a /29: the route repair adds it so, and the checks look for it so.
inline constexpr std::uint8_t kCloudNetworkPrefixLength = 29;

// The VPN interface of the product line's route (true: ZORA3 cloud, false: QV3 cloud),
// which the route repair names and the checks look for.
constexpr const char16_t* RouteInterfaceName(bool isZora) { return isZora ? u"ZRCLVPN" : u"KQCLVPN"; }

enum class TCloudRouteState {
  Through,         // one of the most specific routes for the network uses the expected interface
  OtherInterface,  // routes for the network exist, the most specific ones use other interfaces
  Missing,         // no route covers the network other than the default route
  Unreadable,      // the table could not be read
};

struct TCloudRouteFinding {
  TCloudRouteState State = TCloudRouteState::Missing;
  std::uint32_t Error = 0;          // Unreadable: the platform's code
  std::vector<TIpv4Route> Matches;  // the routes that cover the network (most specific first)
};

// Looks for routes that cover network/prefixLength (a route whose prefix is no longer than
// prefixLength and whose masked destination equals the masked network), leaving out the
// default route 0.0.0.0/0, which covers everything and says nothing about the VPN.
// The interface alias is compared without regard to ASCII case, as Windows does.
TCloudRouteFinding FindCloudRoute(const TRouteTableReading& table, const TIpv4Address& network,
                                  std::uint8_t prefixLength, std::u16string_view interfaceAlias);

}  // namespace zrkq
