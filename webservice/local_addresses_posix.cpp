// Host build: getifaddrs lists every address of every interface, interface by interface
// in the kernel's order, which is the adapter-then-address order the service expects.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>

#include "platform/exceptions.h"
#include "platform/text.h"
#include "webservice/local_addresses.h"

namespace zrkq {

std::vector<std::u16string> LocalIPv4Addresses() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    const int error = errno;
    throw EOSError(u"the network interfaces cannot be listed: " + Utf8ToUtf16(std::strerror(error)),
                   static_cast<uint32_t>(error));
  }
  std::vector<std::u16string> out;
  try {
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
      if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
      if ((a->ifa_flags & IFF_LOOPBACK) || !(a->ifa_flags & IFF_UP)) continue;
      sockaddr_in in;
      std::memcpy(&in, a->ifa_addr, sizeof in);
      unsigned char bytes[4];
      std::memcpy(bytes, &in.sin_addr.s_addr, 4);
      out.push_back(DottedQuad(bytes));
    }
  } catch (...) {
    freeifaddrs(list);
    throw;
  }
  freeifaddrs(list);
  return out;
}

}  // namespace zrkq
