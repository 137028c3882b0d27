// Host profile reader: parses the file as the Windows profile functions read the INI
// files of this system (see profile.h for what is covered).
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/file.h"
#include "platform/profile.h"
#include "platform/profile_names.h"
#include "platform/text.h"

namespace zrkq {
namespace {


struct TKey {
  std::u16string Name;
  std::optional<std::u16string> Value;  // none: a line without '='
};

struct TSection {
  std::u16string Name;
  std::vector<TKey> Keys;
};

std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && IsProfileBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsProfileBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The whole file, or nothing when it is missing or cannot be read. Opened as the
// profile functions open it: for reading, letting others read and write.
std::optional<std::string> ReadFileBytes(const std::u16string& fileName) {
  uint32_t error = 0;
  TFile file = TFile::Open(fileName, TFileAccess::Read, TFileShare::ReadWrite, TFileDisposition::OpenExisting, error);
  if (!file.IsOpen()) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  for (;;) {
    uint32_t got = 0;
    if (!file.Read(buffer, sizeof buffer, got)) return std::nullopt;
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  return bytes;
}

std::u16string DecodeText(const std::string& bytes) {
  // Windows takes a file as Unicode only when it starts with the UTF-16LE mark.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::u16string text;
    text.reserve((bytes.size() - 2) / 2);
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                    static_cast<unsigned char>(bytes[i + 1]) << 8);
    return text;
  }
  return AnsiToUtf16(bytes);
}

// Sections in file order; the first one is the nameless section of the lines before
// the first header.
std::vector<TSection> Parse(const std::u16string& text) {
  std::vector<TSection> sections(1);
  const std::u16string_view all(text);
  size_t next = 0;
  while (next < all.size()) {
    const size_t start = next;
    while (next < all.size() && all[next] != u'\n' && all[next] != u'\r') ++next;
    std::u16string_view line = Trim(all.substr(start, next - start));
    while (next < all.size() && (all[next] == u'\n' || all[next] == u'\r')) ++next;
    if (line.empty() || line.front() == u';') continue;
    if (line.front() == u'[') {
      const size_t close = line.find_last_of(u']');
      if (close != std::u16string_view::npos) {
        sections.push_back({std::u16string(line.substr(1, close - 1)), {}});
        continue;
      }
    }
    const size_t eq = line.find(u'=');
    if (eq == std::u16string_view::npos) {
      sections.back().Keys.push_back({std::u16string(line), std::nullopt});
    } else {
      sections.back().Keys.push_back(
          {std::u16string(Trim(line.substr(0, eq))), std::u16string(Trim(line.substr(eq + 1)))});
    }
  }
  return sections;
}

std::optional<std::vector<TSection>> Load(const std::u16string& fileName) {
  const std::optional<std::string> bytes = ReadFileBytes(fileName);
  if (!bytes) return std::nullopt;
  return Parse(DecodeText(*bytes));
}

// The first section of that name: later ones of the same name are never searched.
const TSection* FindSection(const std::vector<TSection>& sections, std::u16string_view name) {
  for (const TSection& s : sections)
    if (SameTextAscii(s.Name, name)) return &s;
  return nullptr;
}

std::u16string StripQuotes(const std::u16string& value) {
  if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

std::u16string ReadProfileString(const std::u16string& fileName, const std::u16string& section,
                                 const std::u16string& key, const std::u16string& defaultValue) {
  const auto sections = Load(fileName);
  if (!sections) return defaultValue;
  const TSection* s = FindSection(*sections, Trim(section));
  if (s == nullptr) return defaultValue;
  const std::u16string_view wanted = Trim(key);
  for (const TKey& k : s->Keys)
    if (SameTextAscii(k.Name, wanted)) return k.Value ? StripQuotes(*k.Value) : defaultValue;
  return defaultValue;
}

std::vector<std::u16string> ReadProfileSectionNames(const std::u16string& fileName) {
  std::vector<std::u16string> names;
  const auto sections = Load(fileName);
  if (!sections) return names;
  for (const TSection& s : *sections)
    if (!s.Name.empty()) names.push_back(s.Name);
  return profile_detail::WithoutRepeats(names);
}

std::vector<std::u16string> ReadProfileKeyNames(const std::u16string& fileName, const std::u16string& section) {
  std::vector<std::u16string> names;
  const auto sections = Load(fileName);
  if (!sections) return names;
  const TSection* s = FindSection(*sections, section);
  if (s == nullptr) return names;
  for (const TKey& k : s->Keys)
    if (!k.Name.empty() && k.Value) names.push_back(k.Name);
  return profile_detail::WithoutRepeats(names);
}

std::vector<TProfileSection> ReadProfileSections(const std::u16string& fileName) {
  std::vector<TProfileSection> out;
  const auto sections = Load(fileName);
  if (!sections) return out;
  // The first section of each name, and in it the first line of each key name: the ones
  // that FindSection and ReadProfileString find.
  std::unordered_map<std::u16string, const TSection*> firstSection;
  for (const TSection& s : *sections) firstSection.try_emplace(profile_detail::FoldedName(s.Name), &s);
  std::unordered_map<const TSection*, std::unordered_map<std::u16string, const TKey*>> firstKey;
  const auto keysOf = [&](const TSection* s) -> const std::unordered_map<std::u16string, const TKey*>& {
    auto [at, added] = firstKey.try_emplace(s);
    if (added)
      for (const TKey& k : s->Keys) at->second.try_emplace(profile_detail::FoldedName(k.Name), &k);
    return at->second;
  };
  std::unordered_set<std::u16string> listed;
  for (const TSection& s : *sections) {
    if (s.Name.empty() || !listed.insert(profile_detail::FoldedName(s.Name)).second) continue;
    TProfileSection section{s.Name, {}};
    // ReadProfileString looks the section up by its name with the blanks around it dropped,
    // which may be another section or none.
    const auto read = firstSection.find(profile_detail::FoldedName(Trim(s.Name)));
    std::unordered_set<std::u16string> keysListed;
    for (const TKey& k : s.Keys) {
      if (k.Name.empty() || !k.Value) continue;
      std::u16string folded = profile_detail::FoldedName(k.Name);
      if (!keysListed.insert(folded).second) continue;
      std::u16string value;
      if (read != firstSection.end()) {
        const auto& keys = keysOf(read->second);
        const auto found = keys.find(folded);  // key names are trimmed already
        if (found != keys.end() && found->second->Value) value = StripQuotes(*found->second->Value);
      }
      section.Values.emplace_back(k.Name, std::move(value));
    }
    out.push_back(std::move(section));
  }
  return out;
}

}  // namespace zrkq
