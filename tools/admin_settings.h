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

// A stored Setting.ini value decoded as the tool decodes it (DecodeSettingValue).
struct TDecodedSetting {
  bool Ok = false;
  std::u16string Value;  // the payload, or what the tool reads when the check fails
  std::string Failure;   // why the check failed: "empty value", "does not decrypt with
                         // the settings key" or "hash text does not match"
};
TDecodedSetting DecodeStoredSetting(const std::u16string& stored, const std::u16string& key);

}  // namespace zrkq::admin
