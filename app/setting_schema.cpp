/*
 * Holds the Setting.ini schema as one table and checks decoded entries against it. FindSettingKey
 * and the section tests match names without regard to ASCII case. SettingValueProblem judges one
 * value by its key's type and range. SettingsProblems first reports unknown sections and keys,
 * then the missing product line. It then reads ZORA.IsCnsAccounting to decide which code key is
 * required, and finally walks the schema for missing and failing values.
 */
#include "app/setting_schema.h"

#include <limits>

#include "app/setting_value.h"
#include "platform/exceptions.h"
#include "platform/text.h"

namespace zrkq {
namespace {

// Kept as int64_t so that it compares directly with the result of IntegerOf. ConnectionTimeOut's
// range of 0 to this therefore rejects only negative values.
constexpr int64_t kIntMax = std::numeric_limits<int32_t>::max();

// In the order in which the recovery run reads them.
constexpr TSettingKey kSchema[] = {
    {u"Info", u"AoCode", TSettingType::Text, TSettingNeed::Required, true},
    // Read as an integer and not used otherwise: a count of seconds, never negative.
    {u"Info", u"ConnectionTimeOut", TSettingType::Integer, TSettingNeed::Required, false, 0, kIntMax},
    {u"ZORA", u"CpnyCode", TSettingType::Text, TSettingNeed::Optional, false},
    {u"ZORA", u"VpnName", TSettingType::Text, TSettingNeed::Required, true},
    {u"ZORA", u"CDProductSys", TSettingType::Text, TSettingNeed::Required, true},
    {u"ZORA", u"IsCnsAccounting", TSettingType::Integer, TSettingNeed::Required, false, 0, 1},
    {u"ZORA", u"CDProductCN", TSettingType::Text, TSettingNeed::WhenCnsAccounting, false},
    {u"ZORA", u"CDProductAC", TSettingType::Text, TSettingNeed::WhenNotCnsAccounting, false},
    {u"KQ", u"CpnyCode", TSettingType::Text, TSettingNeed::Optional, false},
    {u"KQ", u"VpnName", TSettingType::Text, TSettingNeed::Required, true},
    {u"KQ", u"CDProductSys", TSettingType::Text, TSettingNeed::Required, true},
    {u"KQ", u"CDProductKQ", TSettingType::Text, TSettingNeed::Optional, false},
};

std::string Name(const TSettingKey& k) { return Utf16ToUtf8(k.Section) + "." + Utf16ToUtf8(k.Key); }

// StrToInt's EConvertError becomes nullopt. Hex texts name the 32-bit pattern, so "$FFFFFFFF"
// yields -1 and then fails a 0-based range.
std::optional<int64_t> IntegerOf(const std::u16string& value) {
  try {
    return StrToInt(value);
  } catch (const EConvertError&) {
    return std::nullopt;
  }
}

}  // namespace

std::span<const TSettingKey> SettingSchema() { return kSchema; }

// The section decides between same-named keys: both ZORA and KQ have VpnName and CpnyCode.
const TSettingKey* FindSettingKey(std::u16string_view section, std::u16string_view key) {
  for (const TSettingKey& k : kSchema)
    if (SameTextAscii(section, k.Section) && SameTextAscii(key, k.Key)) return &k;
  return nullptr;
}

bool IsSettingsSection(std::u16string_view section) {
  return SameTextAscii(section, kSettingsInfoSection) || IsProductLineSection(section);
}

bool IsProductLineSection(std::u16string_view section) {
  return SameTextAscii(section, kSettingsZoraSection) || SameTextAscii(section, kSettingsKqSection);
}

// Emptiness is checked before the type. An empty integer value whose key allows emptiness reaches
// StrToInt, which rejects it as "is no integer".
std::optional<std::string> SettingValueProblem(const TSettingKey& key, const std::u16string& value) {
  if (key.NonEmpty && value.empty()) return "is empty";
  if (key.Type != TSettingType::Integer) return std::nullopt;
  const std::optional<int64_t> n = IntegerOf(value);
  if (!n) return "is no integer";
  if (*n < key.Min || *n > key.Max) return "is outside " + std::to_string(key.Min) + " to " + std::to_string(key.Max);
  return std::nullopt;
}

std::vector<std::string> SettingsProblems(const std::vector<TSettingEntry>& entries) {
  std::vector<std::string> problems;
  auto find = [&](const TSettingKey& k) -> const TSettingEntry* {
    for (const TSettingEntry& e : entries)
      if (SameTextAscii(e.Section, k.Section) && SameTextAscii(e.Key, k.Key)) return &e;
    return nullptr;
  };
  auto has = [&](const char16_t* section) {
    for (const TSettingEntry& e : entries)
      if (SameTextAscii(e.Section, section)) return true;
    return false;
  };
  // An entry in an unknown section gets only the section message. Its key is not also looked up.
  for (const TSettingEntry& e : entries) {
    const std::string name = Utf16ToUtf8(e.Section) + "." + Utf16ToUtf8(e.Key);
    if (!IsSettingsSection(e.Section)) problems.push_back(name + ": unknown section [" + Utf16ToUtf8(e.Section) + "]");
    else if (FindSettingKey(e.Section, e.Key) == nullptr)
      problems.push_back(name + ": unknown key");
  }
  if (!has(kSettingsZoraSection) && !has(kSettingsKqSection))
    problems.emplace_back("no product line: a [ZORA] or [KQ] section is needed");
  // ZORA's code key follows IsCnsAccounting; unknown while that is missing or wrong.
  std::optional<int64_t> cns;
  // cns is set only when ZORA.IsCnsAccounting is present, decoded and within 0 to 1, so it is then
  // 0 or 1.
  for (const TSettingKey& k : kSchema)
    if (SameTextAscii(k.Key, u"IsCnsAccounting"))
      if (const TSettingEntry* e = find(k); e && e->Decoded && !SettingValueProblem(k, e->Value))
        cns = IntegerOf(e->Value);
  for (const TSettingKey& k : kSchema) {
    // Info keys are always checked. A product line's keys are checked only when that section
    // appears in the entries.
    if (k.Section != std::u16string_view(kSettingsInfoSection) && !has(k.Section)) continue;
    const TSettingEntry* e = find(k);
    // With cns unknown, neither CDProductCN nor CDProductAC counts as needed, so only the
    // IsCnsAccounting problem is reported. Example: ZORA with IsCnsAccounting=1 and no CDProductCN
    // gives "ZORA.CDProductCN: missing".
    const bool needed = k.Need == TSettingNeed::Required ||
                        (k.Need == TSettingNeed::WhenCnsAccounting && cns && *cns == 1) ||
                        (k.Need == TSettingNeed::WhenNotCnsAccounting && cns && *cns != 1);
    if (e == nullptr) {
      if (needed) problems.push_back(Name(k) + ": missing");
    } else if (const std::optional<std::string> why = e->Decoded ? SettingValueProblem(k, e->Value) : std::nullopt) {
      problems.push_back(Name(k) + ": " + *why);
    }
  }
  return problems;
}

}  // namespace zrkq
