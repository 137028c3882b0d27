// Host profile reader: parses the file as the Windows profile functions read the INI
// files of this system (see profile.h for what is covered).
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file.h"
#include "platform/profile.h"
#include "platform/profile_names.h"
#include "platform/text.h"

namespace zrkq {
namespace {


// Views into the decoded text of the file (TParsed::Text).
struct TKey {
  std::u16string_view Name;
  std::optional<std::u16string_view> Value;  // none: a line without '='
};

struct TSection {
  std::u16string_view Name;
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
  int64_t size = 0;
  if (file.Size(size) && size > 0 && static_cast<uint64_t>(size) < bytes.max_size())
    bytes.reserve(static_cast<size_t>(size));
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
      text +=
          static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
    return text;
  }
  return AnsiToUtf16(bytes);
}

// A file's text and its sections in file order; the first one is the nameless section
// of the lines before the first header. Names and values are views into the text, which
// stays where it is: the object is held by pointer.
struct TParsed {
  std::u16string Text;
  std::vector<TSection> Sections;
};

void Parse(TParsed& parsed) {
  std::vector<TSection>& sections = parsed.Sections;
  const std::u16string_view all(parsed.Text);
  // Room for every line that may open a section, made at once.
  sections.reserve(1 + static_cast<size_t>(std::count(all.begin(), all.end(), u'[')));
  sections.resize(1);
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
        sections.push_back({line.substr(1, close - 1), {}});
        continue;
      }
    }
    const size_t eq = line.find(u'=');
    if (eq == std::u16string_view::npos) {
      sections.back().Keys.push_back({line, std::nullopt});
    } else {
      sections.back().Keys.push_back({Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))});
    }
  }
}

std::unique_ptr<const TParsed> Load(const std::u16string& fileName) {
  const std::optional<std::string> bytes = ReadFileBytes(fileName);
  if (!bytes) return nullptr;
  auto parsed = std::make_unique<TParsed>();
  parsed->Text = DecodeText(*bytes);
  Parse(*parsed);
  return parsed;
}

// The first section of that name: later ones of the same name are never searched.
const TSection* FindSection(const std::vector<TSection>& sections, std::u16string_view name) {
  for (const TSection& s : sections)
    if (SameTextAscii(s.Name, name)) return &s;
  return nullptr;
}

std::u16string StripQuotes(std::u16string_view value) {
  if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return std::u16string(value);
}

}  // namespace

std::u16string ReadProfileString(const std::u16string& fileName, const std::u16string& section,
                                 const std::u16string& key, const std::u16string& defaultValue) {
  const auto parsed = Load(fileName);
  if (!parsed) return defaultValue;
  const TSection* s = FindSection(parsed->Sections, Trim(section));
  if (s == nullptr) return defaultValue;
  const std::u16string_view wanted = Trim(key);
  for (const TKey& k : s->Keys)
    if (SameTextAscii(k.Name, wanted)) return k.Value ? StripQuotes(*k.Value) : defaultValue;
  return defaultValue;
}

std::vector<std::u16string> ReadProfileSectionNames(const std::u16string& fileName) {
  std::vector<std::u16string> names;
  const auto parsed = Load(fileName);
  if (!parsed) return names;
  profile_detail::TFoldedNameIndex seen(parsed->Sections.size());
  for (size_t i = 0; i < parsed->Sections.size(); ++i) {
    const std::u16string_view name = parsed->Sections[i].Name;
    if (!name.empty() && seen.Add(name, i) == i) names.emplace_back(name);
  }
  return names;
}

std::vector<std::u16string> ReadProfileKeyNames(const std::u16string& fileName, const std::u16string& section) {
  std::vector<std::u16string> names;
  const auto parsed = Load(fileName);
  if (!parsed) return names;
  const TSection* s = FindSection(parsed->Sections, section);
  if (s == nullptr) return names;
  names.reserve(s->Keys.size());
  profile_detail::TFoldedNameIndex seen(s->Keys.size());
  for (size_t i = 0; i < s->Keys.size(); ++i) {
    const TKey& k = s->Keys[i];
    if (!k.Name.empty() && k.Value && seen.Add(k.Name, i) == i) names.emplace_back(k.Name);
  }
  return names;
}

std::vector<TProfileSection> ReadProfileSections(const std::u16string& fileName) {
  std::vector<TProfileSection> out;
  const auto parsed = Load(fileName);
  if (!parsed) return out;
  const std::vector<TSection>& sections = parsed->Sections;
  // The first section of each name, and in it the first line of each key name: the ones
  // that FindSection and ReadProfileString find.
  profile_detail::TFoldedNameIndex firstSection(sections.size());
  for (size_t i = 0; i < sections.size(); ++i) firstSection.Add(sections[i].Name, i);
  std::unordered_map<size_t, profile_detail::TFoldedNameIndex> firstKey;  // by section
  const auto keysOf = [&](size_t section) -> const profile_detail::TFoldedNameIndex& {
    auto [at, added] = firstKey.try_emplace(section, sections[section].Keys.size());
    if (added)
      for (size_t i = 0; i < sections[section].Keys.size(); ++i) at->second.Add(sections[section].Keys[i].Name, i);
    return at->second;
  };
  out.reserve(sections.size());
  for (size_t i = 0; i < sections.size(); ++i) {
    const TSection& s = sections[i];
    // Each name once, at its first section.
    if (s.Name.empty() || firstSection.Find(s.Name) != i) continue;
    TProfileSection section{std::u16string(s.Name), {}};
    // ReadProfileString looks the section up by its name with the blanks around it dropped,
    // which may be another section or none.
    const std::u16string_view trimmed = Trim(s.Name);
    const size_t read = trimmed.size() == s.Name.size() ? i : firstSection.Find(trimmed);
    profile_detail::TFoldedNameIndex keysListed(s.Keys.size());
    for (size_t j = 0; j < s.Keys.size(); ++j) {
      const TKey& k = s.Keys[j];
      if (k.Name.empty() || !k.Value || keysListed.Add(k.Name, j) != j) continue;
      std::u16string value;
      if (read != profile_detail::TFoldedNameIndex::kNone) {
        const size_t found = keysOf(read).Find(k.Name);  // key names are trimmed already
        if (found != profile_detail::TFoldedNameIndex::kNone && sections[read].Keys[found].Value)
          value = StripQuotes(*sections[read].Keys[found].Value);
      }
      section.Values.emplace_back(std::u16string(k.Name), std::move(value));
    }
    out.push_back(std::move(section));
  }
  return out;
}

}  // namespace zrkq
