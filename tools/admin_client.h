// zrkqadmin commands for the cloud web service client: client-settings (write or read an
// encrypted Settings_Client.xml) and service-check (one harmless call to the service,
// with the server's clock compared to ours). Same conventions as RunAdmin
// (tools/admin.h): never throws, messages on the error sink, exit code 1 on failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/admin.h"

namespace zrkq::admin {

// When args[0] names one of these commands, runs it (its --help included) and returns
// the exit code; otherwise returns nullopt and writes nothing.
std::optional<int> RunClientCommand(const std::vector<std::u16string>& args, TAdminIO& io);

// An HTTP date in the preferred format (IMF-fixdate, "Sun, 06 Nov 1994 08:49:37 GMT") as
// seconds since 1970-01-01 00:00:00 UTC; nullopt for anything else.
std::optional<int64_t> ParseImfFixdate(std::u16string_view text);

// The check that client-settings --out makes of a base address: empty when it is an
// absolute http:// or https:// address that ends in "/", otherwise why it is not.
std::string CheckBaseAddress(std::u16string_view url);

}  // namespace zrkq::admin
