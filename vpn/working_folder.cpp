// The dial's working folder: the portable parts (see working_folder.h).
#include "vpn/working_folder.h"

#include <string>

#include "platform/file.h"
#include "platform/text.h"

namespace zrkq {

bool IsGuidName(std::u16string_view name) {
  // Brace, 36 characters, brace: a name of any other length, such as the 36 characters without
  // braces, is rejected at once.
  if (name.size() != 38 || name.front() != u'{' || name.back() != u'}') return false;
  for (size_t i = 1; i < 37; ++i) {
    const char16_t c = name[i];
    // Dashes at 9, 14, 19 and 24 split indexes 1..36 into groups of 8-4-4-4-12. Only upper-case
    // A-F count as digits, so a lower-case GUID name is not the tool's own.
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? c != u'-' : !((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))) return false;
  }
  return true;
}

bool IsWorkingFolderName(std::u16string_view name, std::u16string_view base) {
  if (!name.starts_with(base)) return false;
  name.remove_prefix(base.size());
  // With base "w": "w" and "w.{GUID}" match. "wx", "w." and "w.{guid}" in lower case do not.
  return name.empty() || (name.front() == u'.' && IsGuidName(name.substr(1)));
}

std::u16string WorkingFolderLinkMessage(const std::u16string& path) {
  return u"作業フォルダ " + path + u" はリンク（ジャンクションまたはシンボリックリンク）のため使用できません。";
}

std::u16string WorkingFolderForeignMessage(const std::u16string& path) {
  return u"作業フォルダ " + path + u" にツールが作成していないものがあるため使用できません。";
}

std::u16string WorkingFolderCreateMessage(const std::u16string& path, uint32_t error) {
  // The error number appears in decimal, converted to ASCII and then UTF-16.
  return u"作業フォルダ " + path + u" を作成できません。（エラー " + AsciiToUtf16(std::to_string(error)) + u"）";
}

std::u16string WorkingFolderProtectionMessage(const std::u16string& path) {
  return u"作業フォルダ " + path + u" を管理者専用にできないため使用できません。";
}

std::u16string WorkingFolderFoundMessage(const std::u16string& found, const std::u16string& used) {
  return u"作業フォルダ " + found +
         u" にツールが作成していないもの（ファイル、フォルダまたはリンク）があるため、そのまま残して " + used +
         u" を使用します。";
}

// Stops at one character, so a root "/" survives. For example, "a//" becomes "a", while an empty
// view stays empty.
std::u16string WithoutTrailingDelimiters(std::u16string_view path) {
  while (path.size() > 1 && IsPathDelimiter(path.back())) path.remove_suffix(1);
  return std::u16string(path);
}

}  // namespace zrkq
