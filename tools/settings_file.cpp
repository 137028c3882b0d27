#include "tools/settings_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "tools/admin_cli.h"

namespace zrkq::admin {

std::vector<TProfileSection> ReadSettingsFile(const std::u16string& name) {
  // The Windows profile functions look for a name without a folder in the Windows folder.
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(name), ec);
  const std::u16string path = ec ? name : absolute.u16string();
  CheckReadable(name);
  const auto notSettings = [&](const std::string& why) {
    return CommandError{"\"" + U8(name) + "\" is not a settings file: " + why};
  };
  {
    const std::unique_ptr<TFileStream> in = OpenInput(path);
    const int64_t size = in->Size();
    if (size == 0) throw notSettings("it is empty");
    if (size > kMaxSettingsFileSize)
      throw notSettings("it has " + std::to_string(size) + " bytes, more than a settings file's " +
                        std::to_string(kMaxSettingsFileSize));
    // Looked through a piece at a time: the reader below reads the file itself.
    std::vector<char> piece(size_t{64} * 1024);
    for (int64_t left = size; left > 0;) {
      const auto n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(piece.size())));
      in->ReadBuffer(piece.data(), static_cast<int64_t>(n));
      if (std::memchr(piece.data(), '\0', n) != nullptr) throw notSettings("it holds NUL bytes (a binary file)");
      left -= static_cast<int64_t>(n);
    }
  }
  std::vector<TProfileSection> sections = ReadProfileSections(path);
  if (sections.empty()) throw notSettings("it has no [section] line");
  return sections;
}

}  // namespace zrkq::admin
