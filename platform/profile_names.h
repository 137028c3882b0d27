// Internal to the profile reader: name comparison and list clean-up shared by both
// platform parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zrkq::profile_detail {

// The name with its ASCII letters in upper case: two names are the same
// (SameTextAscii, platform/text.h) when their folded names are equal.
std::u16string FoldedName(std::u16string_view name);
// The names in order, each (as SameTextAscii sees it) once.
std::vector<std::u16string> WithoutRepeats(const std::vector<std::u16string>& names);

// Names (as SameTextAscii compares them) to the number first given with each: a hash
// table of views into text that outlives it, open addressing over a dense list, with no
// allocation per name, so that a file of many sections or keys is indexed in time and
// memory that grow with its size alone.
class TFoldedNameIndex {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  // expected: the names to be added, when known (room is made for them at once).
  explicit TFoldedNameIndex(size_t expected = 0);
  // The number of the name: value when it is new (and now added), otherwise the one it
  // was added with.
  size_t Add(std::u16string_view name, size_t value);
  // The number of the name, or kNone.
  size_t Find(std::u16string_view name) const;

 private:
  struct TEntry {
    std::u16string_view Name;
    size_t Value;
  };
  // The slot of the name: the one that holds it, or the empty one where it would go.
  size_t Slot(std::u16string_view name) const;
  void Rehash(size_t slots);
  std::vector<TEntry> FEntries;
  std::vector<uint32_t> FSlots;  // a power of two of them, at most half in use: 0 empty, else entry + 1
};

}  // namespace zrkq::profile_detail
