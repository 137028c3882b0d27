// zrkqadmin commands for Setting.ini: setting-encode, setting-decode and settings-ini.
// Same conventions as RunAdmin (tools/admin.h): never throws, messages on the error
// sink, exit code 1 on failure; keys never reach either sink.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/admin.h"

namespace zrkq::admin {

// When args[0] names one of these commands, runs it (its --help included) and returns
// the exit code; otherwise returns nullopt and writes nothing.
std::optional<int> RunSettingsCommand(const std::vector<std::u16string>& args, TAdminIO& io);

}  // namespace zrkq::admin
