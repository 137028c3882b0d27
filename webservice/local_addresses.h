// The machine's own IPv4 addresses, as the cloud service wants them with a request for
// VPN credentials: it picks the account by the workstation's addresses.
//
// Selection (the same on both builds): unicast IPv4 addresses of every adapter that is
// not a loopback adapter and not receive-only (Windows: only addresses in the preferred
// state; host: only interfaces that are up), in the order the system lists its adapters
// and then each adapter's addresses. IPv6 addresses are left out.
#pragma once

#include <string>
#include <vector>

namespace zrkq {

// The addresses in dotted decimal form ("192.168.1.2"). Raises EOSError when the system
// cannot enumerate its adapters; a machine without a matching address gives an empty
// list, which is not an error.
std::vector<std::u16string> LocalIPv4Addresses();

// The addresses joined with ";": no spaces, nothing before the first or after the last;
// the empty string for an empty list.
std::u16string JoinAddressList(const std::vector<std::u16string>& addresses);

// One IPv4 address, given as its four bytes in network order, in dotted decimal form.
std::u16string DottedQuad(const unsigned char (&bytes)[4]);

}  // namespace zrkq
