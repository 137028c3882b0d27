// Setting.ini as settings-ini reads and checks it: a file that is no settings file is
// refused before its values are looked at, and a file is checked against the schema of
// its sections and keys (app/setting_schema.h).
#pragma once

#include <string>
#include <vector>

#include "platform/profile.h"

namespace zrkq::admin {

// A settings file is a few hundred bytes; anything past this is some other file.
inline constexpr int64_t kMaxSettingsFileSize = 1 << 20;

// The sections of the file as the tool's INI reader sees them. Raises CommandError for
// a missing or unreadable file, a folder, and a file that is no settings file: empty,
// larger than kMaxSettingsFileSize, holding NUL bytes (binary), or without a section.
std::vector<TProfileSection> ReadSettingsFile(const std::u16string& path);

}  // namespace zrkq::admin
