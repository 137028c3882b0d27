/*
 * Parses and formats dotted IPv4 text, and judges whether a network is routed through a given
 * interface. FindCloudRoute turns each address into a host-order integer and keeps the routes
 * whose masked destination equals the masked network. It sorts them longest prefix first and
 * judges only from those of the longest prefix.
 */
#include "vpn/route_table.h"

#include <algorithm>
#include <string>

#include "platform/text.h"

namespace zrkq {

namespace {

std::uint32_t ToHost(const TIpv4Address& a) {
  // Packs the bytes most significant first, so {10, 20, 30, 40} gives 0x0A141E28 and masks work as
  // plain integers.
  return (std::uint32_t{a[0]} << 24) | (std::uint32_t{a[1]} << 16) | (std::uint32_t{a[2]} << 8) | a[3];
}

std::uint32_t Mask(std::uint8_t prefixLength) {
  // Lengths 0 and 32 are taken apart because shifting a 32-bit value by 32 is undefined; 29 gives
  // 0xFFFFFFF8.
  return prefixLength == 0 ? 0u : prefixLength >= 32 ? 0xFFFFFFFFu : ~((1u << (32 - prefixLength)) - 1u);
}

}  // namespace

bool ParseIpv4Address(std::u16string_view text, TIpv4Address& out) {
  TIpv4Address parsed{};
  std::size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != u'.') return false;
      ++pos;
    }
    unsigned value = 0;
    std::size_t digits = 0;
    // At most three digits per part: "1234" stops after 123 and then fails the dot or end check.
    // "256" fails the range check.
    while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9' && digits < 3) {
      value = value * 10 + (text[pos] - u'0');
      ++pos;
      ++digits;
    }
    if (digits == 0 || value > 255) return false;
    parsed[part] = static_cast<std::uint8_t>(value);
  }
  if (pos != text.size()) return false;
  out = parsed;
  return true;
}

std::u16string FormatIpv4Address(const TIpv4Address& address) {
  std::u16string out;
  for (std::size_t i = 0; i < address.size(); ++i) {
    if (i) out += u'.';
    for (char c : std::to_string(address[i])) out += static_cast<char16_t>(c);
  }
  return out;
}

TCloudRouteFinding FindCloudRoute(const TRouteTableReading& table, const TIpv4Address& network,
                                  std::uint8_t prefixLength, std::u16string_view interfaceAlias) {
  TCloudRouteFinding finding;
  if (!table.Ok) {
    finding.State = TCloudRouteState::Unreadable;
    finding.Error = table.Error;
    return finding;
  }
  const std::uint32_t net = ToHost(network);
  for (const TIpv4Route& route : table.Routes) {
    // A route with a longer prefix than the network covers only part of it. Prefix 0 is the
    // default route.
    if (route.PrefixLength == 0 || route.PrefixLength > prefixLength || route.PrefixLength > 32) continue;
    const std::uint32_t mask = Mask(route.PrefixLength);
    if ((ToHost(route.Destination) & mask) == (net & mask)) finding.Matches.push_back(route);
  }
  // The stable sort keeps the table's order among routes of equal prefix.
  std::stable_sort(finding.Matches.begin(), finding.Matches.end(),
                   [](const TIpv4Route& a, const TIpv4Route& b) { return a.PrefixLength > b.PrefixLength; });
  if (finding.Matches.empty()) {
    finding.State = TCloudRouteState::Missing;
  } else {
    // The most specific routes decide where the traffic goes; a broader one through the
    // VPN behind a narrower one elsewhere does not count.
    const std::uint8_t longest = finding.Matches.front().PrefixLength;
    const bool through = std::any_of(finding.Matches.begin(), finding.Matches.end(), [&](const TIpv4Route& r) {
      return r.PrefixLength == longest && SameTextAscii(r.InterfaceAlias, interfaceAlias);
    });
    finding.State = through ? TCloudRouteState::Through : TCloudRouteState::OtherInterface;
  }
  return finding;
}

}  // namespace zrkq
