// Host: no RAS, no route repair, no Windows. The fixed part of a version resource
// (VS_FIXEDFILEINFO) is found in the program's bytes by its signature, right after the
// "VS_VERSION_INFO" key.
#include <sys/utsname.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/support_platform.h"

namespace zrkq::admin {
namespace {

uint32_t Le32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

std::string Dotted(uint32_t ms, uint32_t ls) {
  return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) + "." +
         std::to_string(ls & 0xFFFF);
}

}  // namespace

bool RunsWindowsChecks() { return false; }
const char* PlatformName() { return "host"; }

std::string OperatingSystemText() {
  utsname u{};
  std::string system = uname(&u) == 0 ? std::string(u.sysname) + " " + u.release + " " + u.machine : "unknown";
  return "not Windows (this is the host build of zrkqadmin, on " + system + ")";
}

std::string ProgramVersionText(const std::u16string& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  if (!in) return "cannot be read (missing or not a file)";
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // "VS_VERSION_INFO" in UTF-16LE, then padding to 32 bits, then the fixed part.
  static const std::string kKey = [] {
    std::string k;
    for (char c : std::string("VS_VERSION_INFO")) k += {c, '\0'};
    return k;
  }();
  constexpr uint32_t kSignature = 0xFEEF04BD;
  for (size_t at = bytes.find(kKey); at != std::string::npos; at = bytes.find(kKey, at + 1)) {
    size_t fixed = at + kKey.size() + 2;  // the terminating zero
    fixed = (fixed + 3) & ~size_t{3};     // aligned as in the resource (which starts aligned)
    if (fixed + 52 > bytes.size() || Le32(&bytes[fixed]) != kSignature) continue;
    return "file " + Dotted(Le32(&bytes[fixed + 8]), Le32(&bytes[fixed + 12])) + ", product " +
           Dotted(Le32(&bytes[fixed + 16]), Le32(&bytes[fixed + 20])) + " (read from the file's bytes)";
  }
  return bytes.empty() ? "empty file" : "no version resource";
}

}  // namespace zrkq::admin
