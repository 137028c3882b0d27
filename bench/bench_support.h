// What the benchmarks of zrkqadmin's commands share: an output sink that counts and
// drops what a command prints, and a scratch folder of the process, removed at exit.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "tools/admin.h"

namespace zrkq::bench {

struct TCountingAdminIO : admin::TAdminIO {
  size_t Out = 0, Err = 0;  // bytes written to each stream
  void WriteOut(std::string_view b) override { Out += b.size(); }
  void WriteErr(std::string_view b) override { Err += b.size(); }
  std::string ReadAllInput() override { return {}; }
};

inline const std::filesystem::path& WorkFolder() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "zrkq-bench.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return std::filesystem::path(pattern);
  }();
  // Registered once the path is made, so that it runs before the path's destructor.
  static const bool removedAtExit = std::atexit([] {
                                      std::error_code ec;
                                      std::filesystem::remove_all(WorkFolder(), ec);
                                    }) == 0;
  (void)removedAtExit;
  return folder;
}

}  // namespace zrkq::bench
