// Windows: the version resources through version.dll, the Windows version from
// RtlGetVersion (GetVersionEx answers what the manifest lets a program see, and this
// program declares nothing) and the product name from the registry.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/handle_win32.h"
#include "platform/text.h"
#include "platform/wide_text.h"
#include "tools/support_platform.h"

namespace zrkq::admin {
namespace {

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

// A folder (or any file) opened for its attributes only, links followed.
HANDLE OpenForIdentity(const std::wstring& path, DWORD share) {
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                     nullptr);
}

struct TIdentity {
  DWORD Volume = 0, High = 0, Low = 0;
  bool operator==(const TIdentity&) const = default;
};

bool IdentityOf(HANDLE h, TIdentity& id) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return false;
  id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return true;
}

// The final path of an open handle ("\\?\C:\..." or "\\?\UNC\..."), empty on failure.
std::wstring FinalPathOf(HANDLE h) {
  std::wstring path(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD n = GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.assign(n + 1, L'\0');
  }
  return {};
}

// The length of the root of a final path, its last backslash included:
// "\\?\C:\" or "\\?\UNC\server\share\"; 0 for a form not known here.
size_t RootLength(const std::wstring& p) {
  if (p.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    const size_t server = p.find(L'\\', 8);
    if (server == std::wstring::npos) return 0;
    const size_t share = p.find(L'\\', server + 1);
    return share == std::wstring::npos ? p.size() : share + 1;
  }
  if (p.size() >= 7 && p.rfind(L"\\\\?\\", 0) == 0 && p[5] == L':' && p[6] == L'\\') return 7;
  return 0;
}

// The folder above a final path whose root is `root` characters long; empty at the root.
std::wstring FolderAbove(const std::wstring& path, size_t root) {
  std::wstring p = path;
  while (p.size() > root && p.back() == L'\\') p.pop_back();
  if (p.size() <= root) return {};
  const size_t slash = p.rfind(L'\\');
  if (slash < root) return p.substr(0, root);  // the root, with its backslash (without it: the volume)
  return p.substr(0, slash);
}

}  // namespace

TOutputFolder::TOutputFolder(const std::u16string& path) {
  const std::filesystem::path p(reinterpret_cast<const wchar_t*>(path.c_str()));
  const std::wstring folder = p.has_parent_path() ? p.parent_path().wstring() : std::wstring(L".");
  // No delete sharing: while it is held, nobody renames, moves or removes the folder.
  THandle h(OpenForIdentity(folder, FILE_SHARE_READ | FILE_SHARE_WRITE));
  if (!h.Valid()) {
    FError = GetLastError();
    return;
  }
  std::wstring final = FinalPathOf(h.Get());
  if (final.empty()) {
    FError = GetLastError();
    return;
  }
  FHandle = reinterpret_cast<uintptr_t>(h.Release());
  if (final.back() != L'\\') final += L'\\';
  final += p.filename().wstring();
  FFinalFilePath.assign(reinterpret_cast<const char16_t*>(final.c_str()), final.size());
}

TOutputFolder::~TOutputFolder() {
  // The value is handed to the handle owner, which closes it.
  const THandle closing(reinterpret_cast<HANDLE>(FHandle));
}

bool TOutputFolder::IsOpen() const { return FHandle != 0; }

TOutputFolder::TPlace TOutputFolder::PlaceAgainst(const std::u16string& folder, uint32_t& error) const {
  error = 0;
  if (!FHandle) {
    error = FError;
    return TPlace::Unknown;
  }
  TIdentity target;
  {
    const THandle t(OpenForIdentity(W(folder), FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
    if (!t.Valid()) {
      error = GetLastError();
      return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? (error = 0, TPlace::Outside)
                                                                            : TPlace::Unknown;
    }
    if (!IdentityOf(t.Get(), target)) {
      error = GetLastError();
      return TPlace::Unknown;
    }
  }
  // The opened folder itself, then each folder above its final path (which holds no
  // link), up to the root.
  TIdentity id;
  if (!IdentityOf(reinterpret_cast<HANDLE>(FHandle), id)) {
    error = GetLastError();
    return TPlace::Unknown;
  }
  if (id == target) return TPlace::Inside;
  const std::wstring final = FinalPathOf(reinterpret_cast<HANDLE>(FHandle));
  const size_t root = RootLength(final);
  if (root == 0) {
    error = final.empty() ? GetLastError() : ERROR_BAD_PATHNAME;
    return TPlace::Unknown;
  }
  std::wstring above = FolderAbove(final, root);
  for (int depth = 0; !above.empty() && depth < 4096; ++depth, above = FolderAbove(above, root)) {
    const THandle h(OpenForIdentity(above, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE));
    if (!h.Valid()) {
      error = GetLastError();
      return TPlace::Unknown;
    }
    if (!IdentityOf(h.Get(), id)) {
      error = GetLastError();
      return TPlace::Unknown;
    }
    if (id == target) return TPlace::Inside;
  }
  return TPlace::Outside;
}

uint32_t AnsiCodePage() { return GetACP(); }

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
  TRegKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                    KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.Put()) == ERROR_SUCCESS) {
    DWORD ubr = 0, size = sizeof ubr;
    if (RegGetValueW(key.Get(), nullptr, L"UBR", RRF_RT_REG_DWORD, nullptr, &ubr, &size) == ERROR_SUCCESS)
      text.append(".").append(std::to_string(ubr));
    std::string product = RegistryText(key.Get(), L"ProductName");
    std::string release = RegistryText(key.Get(), L"DisplayVersion");
    if (release.empty()) release = RegistryText(key.Get(), L"ReleaseId");
    key.Reset();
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
