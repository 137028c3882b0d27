// Windows: the version resources through version.dll, the Windows version from
// RtlGetVersion (GetVersionEx answers what the manifest lets a program see, and this
// program declares nothing) and the product name from the registry.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tools/support_platform.h"

namespace zrkq::admin {
namespace {

const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
std::string U8(const wchar_t* s) { return Utf16ToUtf8(reinterpret_cast<const char16_t*>(s)); }

std::string Dotted(DWORD ms, DWORD ls) {
  return std::to_string(HIWORD(ms)) + "." + std::to_string(LOWORD(ms)) + "." + std::to_string(HIWORD(ls)) + "." +
         std::to_string(LOWORD(ls));
}

// A string value of the version resource's first language block; empty when missing.
std::string StringValue(std::vector<char>& info, const wchar_t* name) {
  struct TTranslation {
    WORD Language, CodePage;
  }* translation = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) ||
      length < sizeof(TTranslation))
    return {};
  wchar_t query[96];
  std::swprintf(query, 96, L"\\StringFileInfo\\%04x%04x\\%ls", translation->Language, translation->CodePage, name);
  wchar_t* value = nullptr;
  if (!VerQueryValueW(info.data(), query, reinterpret_cast<void**>(&value), &length) || !value || length == 0)
    return {};
  return U8(value);
}

std::string RegistryText(HKEY key, const wchar_t* name) {
  wchar_t value[256] = {};
  DWORD size = sizeof value - sizeof(wchar_t);
  if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) return {};
  return U8(value);
}

}  // namespace

bool RunsWindowsChecks() { return true; }
const char* PlatformName() { return "windows"; }

std::string OperatingSystemText() {
  // ntdll is loaded in every process: GetModuleHandle finds it without any search.
  using TRtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  const auto rtlGetVersion = reinterpret_cast<TRtlGetVersion>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (!rtlGetVersion || rtlGetVersion(&v) != 0) return "Windows (version unknown)";
  std::string text = "Windows " + std::to_string(v.dwMajorVersion) + "." + std::to_string(v.dwMinorVersion) + "." +
                     std::to_string(v.dwBuildNumber);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                    KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS) {
    DWORD ubr = 0, size = sizeof ubr;
    if (RegGetValueW(key, nullptr, L"UBR", RRF_RT_REG_DWORD, nullptr, &ubr, &size) == ERROR_SUCCESS)
      text.append(".").append(std::to_string(ubr));
    std::string product = RegistryText(key, L"ProductName");
    std::string release = RegistryText(key, L"DisplayVersion");
    if (release.empty()) release = RegistryText(key, L"ReleaseId");
    RegCloseKey(key);
    // Appended piece by piece: GCC 12 sees a false overlap in "literal" + std::string
    // chains here (-Wrestrict).
    // The registry's name as it stands: Windows 11 still calls itself "Windows 10" there.
    if (!product.empty()) {
      text.append("; product name in the registry: ").append(product);
      if (!release.empty()) text.append(", release ").append(release);
    }
  }
  if (v.szCSDVersion[0]) text.append(" ").append(U8(v.szCSDVersion));
  return text;
}

std::string ProgramVersionText(const std::u16string& path) {
  if (GetFileAttributesW(W(path)) == INVALID_FILE_ATTRIBUTES) return "cannot be read (missing)";
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(W(path), &ignored);
  std::vector<char> info(size);
  if (size == 0 || !GetFileVersionInfoW(W(path), 0, size, info.data()))
    return "no version resource (error " + std::to_string(GetLastError()) + ")";
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  std::string text;
  if (VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed &&
      length >= sizeof(VS_FIXEDFILEINFO))
    text = "file " + Dotted(fixed->dwFileVersionMS, fixed->dwFileVersionLS) + ", product " +
           Dotted(fixed->dwProductVersionMS, fixed->dwProductVersionLS);
  for (const wchar_t* name : {L"ProductName", L"FileVersion", L"FileDescription"}) {
    const std::string value = StringValue(info, name);
    if (!value.empty()) text += (text.empty() ? "" : ", ") + U8(name) + " " + value;
  }
  return text.empty() ? "version resource without values" : text;
}

}  // namespace zrkq::admin
