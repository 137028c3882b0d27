/*
 * Windows side of the profile reader: every call goes through GetPrivateProfileStringW by way of
 * Query, which grows the buffer until the answer fits. A value comes back as the characters
 * counted. Section and key lists come back as null-separated names, which SplitList cuts apart and
 * passes through WithoutRepeats. ReadProfileSections is built from the three calls, so it reads
 * the file once for the section list, once per section for its keys, and once per key.
 */
#include <windows.h>

#include <utility>
#include <vector>

#include "platform/profile.h"
#include "platform/profile_names.h"
#include "platform/wide_text.h"

namespace zrkq {
namespace {

// GetPrivateProfileStringW does not say how long a value is: when it does not fit, the
// call fills the buffer and answers size - 1 for a value, size - 2 for a list of names.
// So the buffer grows until the answer stays below that mark.
std::vector<wchar_t> Query(const wchar_t* section, const wchar_t* key, const std::u16string& defaultValue,
                           const std::u16string& fileName, DWORD& length) {
  // key is null only when a list of names is asked for (section names, or the keys of a section),
  // so the margin is 2 there.
  const DWORD full = key != nullptr ? 1 : 2;
  std::vector<wchar_t> buffer(1024);
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    length = GetPrivateProfileStringW(section, key, W(defaultValue), buffer.data(), size, W(fileName));
    // From 1024 characters, a value answer of 1023 means it may be cut, so the buffer becomes
    // 4096, then 16384, and so on. At 1 << 30 characters it stops growing and returns what it
    // holds.
    if (length < size - full || buffer.size() >= (1u << 30)) return buffer;
    // The old contents are dropped, because the next call fills the buffer anew.
    buffer.assign(buffer.size() * 4, L'\0');
  }
}

std::vector<std::u16string> SplitList(const std::vector<wchar_t>& buffer, DWORD length) {
  std::vector<std::u16string> names;
  size_t start = 0;
  // Cuts at each null within length and skips empty pieces: "A\0B\0" with length 4 gives A and B.
  for (size_t i = 0; i < length; ++i) {
    if (buffer[i] != L'\0') continue;
    if (i > start) names.emplace_back(reinterpret_cast<const char16_t*>(buffer.data() + start), i - start);
    start = i + 1;
  }
  // A last name with no null before length is still kept.
  if (start < length) names.emplace_back(reinterpret_cast<const char16_t*>(buffer.data() + start), length - start);
  return profile_detail::WithoutRepeats(names);
}

}  // namespace

std::u16string ReadProfileString(const std::u16string& fileName, const std::u16string& section,
                                 const std::u16string& key, const std::u16string& defaultValue) {
  DWORD length = 0;
  const std::vector<wchar_t> buffer = Query(W(section), W(key), defaultValue, fileName, length);
  // length counts the characters without the terminating null; for a missing key the call copies
  // defaultValue, which is what comes back.
  return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), length);
}

std::vector<std::u16string> ReadProfileSectionNames(const std::u16string& fileName) {
  DWORD length = 0;
  const std::vector<wchar_t> buffer = Query(nullptr, nullptr, u"", fileName, length);
  return SplitList(buffer, length);
}

std::vector<std::u16string> ReadProfileKeyNames(const std::u16string& fileName, const std::u16string& section) {
  DWORD length = 0;
  // A null key asks for the key names of the section.
  const std::vector<wchar_t> buffer = Query(W(section), nullptr, u"", fileName, length);
  return SplitList(buffer, length);
}

std::vector<TProfileSection> ReadProfileSections(const std::u16string& fileName) {
  std::vector<TProfileSection> sections;
  for (std::u16string& name : ReadProfileSectionNames(fileName)) {
    TProfileSection section{std::move(name), {}};
    for (std::u16string& key : ReadProfileKeyNames(fileName, section.Name)) {
      // The default is empty, so a listed key whose value cannot be read comes back empty.
      std::u16string value = ReadProfileString(fileName, section.Name, key, u"");
      section.Values.emplace_back(std::move(key), std::move(value));
    }
    sections.push_back(std::move(section));
  }
  return sections;
}

}  // namespace zrkq
