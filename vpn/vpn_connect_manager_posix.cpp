// Phonebook preparation and the dial: the host's stand-ins for the process's environment.
#include "platform/file.h"
#include "vpn/vpn_connect_manager.h"

namespace zrkq {

bool IsWow64OrNative64() { return sizeof(void*) == 8; }

}  // namespace zrkq
