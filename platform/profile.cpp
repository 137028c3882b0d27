/*
 * Folds ASCII names to upper case and indexes them in an open-addressing hash table, so that
 * repeated names (compared as SameTextAscii compares them) are found without pairwise comparison.
 * WithoutRepeats gives each name and its position to a TFoldedNameIndex. It keeps a name only when
 * Add answers with that same position. The index holds its entries in insertion order, plus a slot
 * array of entry numbers that Rehash rebuilds from the entries.
 */
#include "platform/profile.h"

#include "platform/profile_names.h"
#include "platform/text.h"

#include <cstdint>

namespace zrkq::profile_detail {

std::u16string FoldedName(std::u16string_view name) {
  std::u16string folded(name);
  for (char16_t& c : folded)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return folded;
}

std::vector<std::u16string> WithoutRepeats(const std::vector<std::u16string>& names) {
  std::vector<std::u16string> out;
  out.reserve(names.size());
  TFoldedNameIndex seen(names.size());
  for (size_t i = 0; i < names.size(); ++i)
    if (seen.Add(names[i], i) == i) out.push_back(names[i]);
  return out;
}

namespace {

char16_t Folded(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// FNV-1a over the folded characters, its bits then mixed (MurmurHash3's finaliser): the
// table takes the low bits, which FNV leaves alike for names that differ at the end
// (Key1, Key2, ...), and linear probing would run along the clusters.
size_t FoldedHash(std::u16string_view name) {
  uint64_t h = 14695981039346656037ull;
  for (const char16_t c : name) {
    h ^= Folded(c);
    h *= 1099511628211ull;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return static_cast<size_t>(h);
}

}  // namespace

TFoldedNameIndex::TFoldedNameIndex(size_t expected) {
  if (expected > 0) {
    FEntries.reserve(expected);
    size_t slots = 16;
    while (slots < 2 * expected) slots *= 2;
    Rehash(slots);
  }
}

size_t TFoldedNameIndex::Slot(std::u16string_view name) const {
  const size_t mask = FSlots.size() - 1;
  size_t i = FoldedHash(name) & mask;
  while (FSlots[i] != 0 && !SameTextAscii(FEntries[FSlots[i] - 1].Name, name)) i = (i + 1) & mask;
  return i;
}

size_t TFoldedNameIndex::Add(std::u16string_view name, size_t value) {
  // Grows before inserting, so that the new entry still leaves at most half the slots used. A
  // first Add on an index made with 0 starts at 16 slots.
  if (2 * (FEntries.size() + 1) > FSlots.size()) Rehash(FSlots.empty() ? 16 : 2 * FSlots.size());
  const size_t i = Slot(name);
  if (FSlots[i] != 0) return FEntries[FSlots[i] - 1].Value;
  FEntries.push_back({name, value});
  // Entry index plus one, so that 0 can mark an empty slot.
  FSlots[i] = static_cast<uint32_t>(FEntries.size());
  return value;
}

size_t TFoldedNameIndex::Find(std::u16string_view name) const {
  // Without this check, Slot would build its mask from the size of an empty slot array.
  if (FSlots.empty()) return kNone;
  const size_t i = Slot(name);
  return FSlots[i] == 0 ? kNone : FEntries[FSlots[i] - 1].Value;
}

void TFoldedNameIndex::Rehash(size_t slots) {
  // Entries keep their order and values; only their slot positions change under the new mask.
  FSlots.assign(slots, 0);
  const size_t mask = slots - 1;
  for (size_t e = 0; e < FEntries.size(); ++e) {
    size_t i = FoldedHash(FEntries[e].Name) & mask;
    while (FSlots[i] != 0) i = (i + 1) & mask;
    FSlots[i] = static_cast<uint32_t>(e + 1);
  }
}

}  // namespace zrkq::profile_detail
