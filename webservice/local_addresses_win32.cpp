// Windows: GetAdaptersAddresses in its own adapter order. The adapter list is asked for
// IPv4 only, without anycast, multicast and DNS server entries, which the selection
// drops anyway.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/text.h"
#include "webservice/local_addresses.h"

namespace zrkq {

std::vector<std::u16string> LocalIPv4Addresses() {
  constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  // 15 KB is what Microsoft suggests as a start. The list can grow between the calls
  // (an adapter comes up), so an overflow is retried a few times with the size the
  // last call asked for.
  ULONG size = 15 * 1024;
  std::vector<unsigned char> buffer;
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buffer.assign(size, 0);
    rc = GetAdaptersAddresses(AF_INET, kFlags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (rc == ERROR_NO_DATA) return {};
  if (rc != ERROR_SUCCESS)
    throw EOSError(u"GetAdaptersAddresses failed with error " + AsciiToUtf16(std::to_string(rc)), rc);

  std::vector<std::u16string> out;
  for (const IP_ADAPTER_ADDRESSES* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter;
       adapter = adapter->Next) {
    if (adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK || (adapter->Flags & IP_ADAPTER_RECEIVE_ONLY)) continue;
    for (const IP_ADAPTER_UNICAST_ADDRESS* u = adapter->FirstUnicastAddress; u; u = u->Next) {
      if (u->DadState != IpDadStatePreferred) continue;
      const SOCKADDR* sa = u->Address.lpSockaddr;
      if (!sa || sa->sa_family != AF_INET || u->Address.iSockaddrLength < static_cast<INT>(sizeof(sockaddr_in)))
        continue;
      sockaddr_in in;
      std::memcpy(&in, sa, sizeof in);
      unsigned char bytes[4];
      std::memcpy(bytes, &in.sin_addr, 4);
      out.push_back(DottedQuad(bytes));
    }
  }
  return out;
}

}  // namespace zrkq
