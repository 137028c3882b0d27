// What Setting.ini holds: its sections, their keys, which values are integers and in
// which range, and which a product line's run needs. Shared by zrkqadmin's settings-ini
// and diagnose; the recovery run reads the same keys (app/monitoring_run.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zrkq {

inline constexpr char16_t kSettingsInfoSection[] = u"Info";
inline constexpr char16_t kSettingsZoraSection[] = u"ZORA";  // the two product lines
inline constexpr char16_t kSettingsKqSection[] = u"KQ";

enum class TSettingType { Text, Integer };

// When a product line's run needs the value: always, or only for one reading of
// ZORA.IsCnsAccounting (1 reads CDProductCN, any other integer CDProductAC).
enum class TSettingNeed { Required, Optional, WhenCnsAccounting, WhenNotCnsAccounting };

struct TSettingKey {
  const char16_t* Section;
  const char16_t* Key;
  TSettingType Type;
  TSettingNeed Need;
  bool NonEmpty;             // an empty value fails the run (the VPN entry, the password codes)
  int64_t Min = 0, Max = 0;  // of an integer
};

std::span<const TSettingKey> SettingSchema();

// The key of a name, without regard to case as the INI reader compares; nullptr when
// the tool reads no such key.
const TSettingKey* FindSettingKey(std::u16string_view section, std::u16string_view key);
bool IsSettingsSection(std::u16string_view section);
bool IsProductLineSection(std::u16string_view section);

// Why the value does not fit its key's type ("is no integer", "is outside 0 to 1"), or
// nothing. The value itself is never part of the text.
std::optional<std::string> SettingValueProblem(const TSettingKey& key, const std::u16string& value);

// One value of a settings file, decoded.
struct TSettingEntry {
  std::u16string Section, Key, Value;
  bool Decoded = true;  // false: the value failed its check and is not looked at
};

// Every way the entries differ from the schema, one line each naming SECTION.KEY
// (UTF-8, without the values): unknown sections and keys, missing required keys (Info,
// and those of each product line whose section is there; one product line at least),
// empty essential values, values that fail their type.
std::vector<std::string> SettingsProblems(const std::vector<TSettingEntry>& entries);

}  // namespace zrkq
