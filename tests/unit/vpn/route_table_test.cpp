// The cloud network's route check over given tables, and the system table reader on the
// machine the tests run on (whatever its routes, it reads without error).
#include "vpn/route_table.h"

#include <gtest/gtest.h>

namespace zrkq {
namespace {

// Builds a route with only destination, prefix and interface alias set; the rest stay at their
// defaults.
TIpv4Route Route(TIpv4Address destination, std::uint8_t prefix, std::u16string alias) {
  TIpv4Route r;
  r.Destination = destination;
  r.PrefixLength = prefix;
  r.InterfaceAlias = std::move(alias);
  return r;
}

// A successful reading with error 0, so FindCloudRoute judges the routes themselves.
TRouteTableReading Table(std::vector<TIpv4Route> routes) { return {true, 0, std::move(routes)}; }

constexpr TIpv4Address kCloud{10, 1, 2, 8};

TEST(FindCloudRouteTest, States) {
  struct Case {
    const char* name;
    std::vector<TIpv4Route> routes;
    TCloudRouteState state;
    std::size_t matches;
  } cases[] = {
      {"exact /29 through the VPN",
       {Route({0, 0, 0, 0}, 0, u"eth0"), Route(kCloud, 29, u"ZRCLVPN")},
       TCloudRouteState::Through,
       1},
      {"alias compared without case", {Route(kCloud, 29, u"zrclvpn")}, TCloudRouteState::Through, 1},
      {"only the default route", {Route({0, 0, 0, 0}, 0, u"ZRCLVPN")}, TCloudRouteState::Missing, 0},
      {"empty table", {}, TCloudRouteState::Missing, 0},
      {"neighbouring /29", {Route({10, 1, 2, 16}, 29, u"ZRCLVPN")}, TCloudRouteState::Missing, 0},
      {"narrower route does not cover the network",
       {Route({10, 1, 2, 8}, 30, u"ZRCLVPN")},
       TCloudRouteState::Missing,
       0},
      {"wider route through the VPN", {Route({10, 0, 0, 0}, 8, u"ZRCLVPN")}, TCloudRouteState::Through, 1},
      {"through another interface", {Route(kCloud, 29, u"KQCLVPN")}, TCloudRouteState::OtherInterface, 1},
      {"specific route elsewhere wins over a wider VPN one",
       {Route({10, 0, 0, 0}, 8, u"ZRCLVPN"), Route(kCloud, 29, u"eth0")},
       TCloudRouteState::OtherInterface,
       2},
      {"host bits in the destination are masked",
       {Route({10, 1, 2, 13}, 29, u"ZRCLVPN")},
       TCloudRouteState::Through,
       1},
  };
  // Each case asks about the /29 through "ZRCLVPN"; Matches counts every route covering that
  // network, whatever its interface.
  for (const Case& c : cases) {
    const TCloudRouteFinding f = FindCloudRoute(Table(c.routes), kCloud, 29, u"ZRCLVPN");
    EXPECT_EQ(f.State, c.state) << c.name;
    EXPECT_EQ(f.Matches.size(), c.matches) << c.name;
  }
}

// Matches are ordered by prefix length, longest first, regardless of table order: /29, then /16,
// then /8.
TEST(FindCloudRouteTest, MostSpecificMatchComesFirst) {
  const TCloudRouteFinding f = FindCloudRoute(
      Table({Route({10, 0, 0, 0}, 8, u"eth0"), Route(kCloud, 29, u"ZRCLVPN"), Route({10, 1, 0, 0}, 16, u"eth1")}),
      kCloud, 29, u"ZRCLVPN");
  ASSERT_EQ(f.Matches.size(), 3u);
  EXPECT_EQ(f.Matches[0].PrefixLength, 29);
  EXPECT_EQ(f.Matches[1].PrefixLength, 16);
  EXPECT_EQ(f.Matches[2].PrefixLength, 8);
}

// An unreadable table is reported as Unreadable with the reading's error passed through unchanged.
TEST(FindCloudRouteTest, UnreadableTableCarriesTheError) {
  const TCloudRouteFinding f = FindCloudRoute({false, 5, {}}, kCloud, 29, u"ZRCLVPN");
  EXPECT_EQ(f.State, TCloudRouteState::Unreadable);
  EXPECT_EQ(f.Error, 5u);
}

// Parsing is strict: exactly four parts of one to three digits, each at most 255, with no spaces,
// signs or empty parts.
TEST(Ipv4AddressTest, ParseAndFormat) {
  TIpv4Address a{};
  ASSERT_TRUE(ParseIpv4Address(u"192.168.0.255", a));
  EXPECT_EQ(a, (TIpv4Address{192, 168, 0, 255}));
  EXPECT_EQ(FormatIpv4Address(a), u"192.168.0.255");
  for (const char16_t* bad :
       {u"", u"1.2.3", u"1.2.3.4.5", u"256.1.1.1", u"1.2.3.4 ", u"1..2.3", u"a.b.c.d", u"1.2.3.0004", u"-1.2.3.4"})
    EXPECT_FALSE(ParseIpv4Address(bad, a));
}

// Only checks that the read succeeds and that every prefix length is a valid one, since the
// machine's routes are unknown.
TEST(SystemRouteTableTest, ReadsTheMachinesTable) {
  const TRouteTableReading reading = MakeSystemRouteTable()->Read();
  ASSERT_TRUE(reading.Ok) << "error " << reading.Error;
  for (const TIpv4Route& r : reading.Routes) EXPECT_LE(r.PrefixLength, 32);
}

}  // namespace
}  // namespace zrkq
