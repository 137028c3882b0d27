// Environment and file helpers for the tests that drive the system doubles (the RAS
// double and the route/netsh doubles read their paths from the environment).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/text.h"

namespace zrkq::test {

// Sets (or, with nullopt, removes) a variable of this process's environment, which the
// DLLs loaded here and the processes started from here see.
inline void SetEnv(const std::u16string& name, const std::optional<std::u16string>& value) {
#ifdef _WIN32
  SetEnvironmentVariableW(reinterpret_cast<const wchar_t*>(name.c_str()),
                          value ? reinterpret_cast<const wchar_t*>(value->c_str()) : nullptr);
#else
  if (value) ::setenv(Utf16ToUtf8(name).c_str(), Utf16ToUtf8(*value).c_str(), 1);
  else
    ::unsetenv(Utf16ToUtf8(name).c_str());
#endif
}

// Restores a variable when the scope ends.
class TEnvScope {
 public:
  TEnvScope(std::u16string name, const std::optional<std::u16string>& value) : FName(std::move(name)) {
#ifdef _WIN32
    wchar_t buf[32768];
    const DWORD n = GetEnvironmentVariableW(reinterpret_cast<const wchar_t*>(FName.c_str()), buf, 32768);
    if (n > 0 && n < 32768) FOld = std::u16string(reinterpret_cast<const char16_t*>(buf), n);
#else
    if (const char* v = std::getenv(Utf16ToUtf8(FName).c_str())) FOld = Utf8ToUtf16(v);
#endif
    SetEnv(FName, value);
  }
  ~TEnvScope() { SetEnv(FName, FOld); }
  TEnvScope(const TEnvScope&) = delete;
  TEnvScope& operator=(const TEnvScope&) = delete;

 private:
  std::u16string FName;
  std::optional<std::u16string> FOld;
};

// Which rasapi32 this test process was started with (ZRKQ_TEST_RAS, set by the CTest
// runs of tests/doubles): "native" (the double), "missing", "builtin" (wine's), or ""
// for the ordinary run. The host has no RAS at all, which is the "missing" case.
inline std::string RasMode() {
#ifdef _WIN32
  const char* m = std::getenv("ZRKQ_TEST_RAS");
  return m != nullptr ? m : "";
#else
  return "missing";
#endif
}

inline std::string ReadFileBytes(const std::u16string& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFileBytes(const std::u16string& path, const std::string& bytes) {
  std::ofstream out(std::filesystem::path(path), std::ios::binary);
  out << bytes;
}

}  // namespace zrkq::test
