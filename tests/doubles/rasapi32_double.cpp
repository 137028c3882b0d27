// rasapi32.dll double: the four RAS functions the system calls, over a state file so
// that a connection one process dialled (the helper) is found by another (the tool)
// afterwards. Built for x86_64 (installed into the test prefix's system32) and for i686
// (its syswow64, where a 32-bit process under WoW64 finds its system DLLs); loaded with
// WINEDLLOVERRIDES=rasapi32=n. Both builds share the one state file and the one call
// record, under one machine-wide lock.
//
// Environment:
//   ZRKQ_RAS_STATE   the state file (format in ras_double_core.h). Without it the double
//                    has no connections and keeps nothing.
// Beside the state file it writes:
//   <state>.calls    one line per call with its arguments (never the password: only
//                    whether it was set and its length); the first field, build=, says
//                    which of the two builds took the call (i686 or x86_64)
//   <state>.pbk<N>   a copy of the phonebook file the N-th dial was given, taken during
//                    the dial (so tests can check the decrypted copy existed then)
//
// The structure layouts come from the platform's <ras.h>, not from the code under test,
// so a wrong size or offset on the caller's side shows up here as ERROR_INVALID_SIZE or
// as wrong values in the record.
#include <windows.h>
// windows.h first: ras.h needs its types.
#include <ras.h>

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "doubles/double_win32.h"
#include "doubles/ras_double_core.h"
#include "platform/text.h"

namespace {

using zrkq::THandle;
using zrkq::doubles::Env;
using zrkq::doubles::kBuild;
using zrkq::doubles::ReadAll;
using zrkq::doubles::Write;

using zrkq::rasdouble::TState;
using TArgs = std::vector<std::pair<std::string, std::string>>;

// The structure versions the system fills, as the platform lays them out for this
// build's architecture (the sizes Windows checks in dwSize).
constexpr DWORD kConnSize = offsetof(RASCONNW, guidEntry);
constexpr DWORD kStatusSize = sizeof(RASCONNSTATUSW);
constexpr DWORD kParamsSize = offsetof(RASDIALPARAMSW, dwIfIndex);
constexpr DWORD kExtensionsSize = sizeof(RASDIALEXTENSIONS);
#ifdef _WIN64
static_assert(kConnSize == 1344 && kStatusSize == 564 && kParamsSize == 2108 && kExtensionsSize == 44,
              "RAS structure sizes of x86_64");
#else
static_assert(kConnSize == 1340 && kStatusSize == 564 && kParamsSize == 2104 && kExtensionsSize == 28,
              "RAS structure sizes of i686");
#endif

constexpr DWORD kErrorCannotOpenPhonebook = 621;
constexpr DWORD kErrorCannotFindPhonebookEntry = 623;
constexpr DWORD kErrorInvalidSize = 632;

std::string U8(const wchar_t* s, size_t max) {
  if (s == nullptr) return "(null)";
  return zrkq::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(s), wcsnlen(s, max)));
}
std::string Num(unsigned long long v) { return std::to_string(v); }
std::string Ptr(const void* p) { return Num(reinterpret_cast<uintptr_t>(p)); }

// One call: holds the cross-process lock, loads the state, and on the way out saves it
// and appends the call's record.
class TCallScope {
 public:
  explicit TCallScope(const char* function) : FFunction(function) {
    Add("build", kBuild);
    FMutex.Reset(CreateMutexW(nullptr, FALSE, L"Local\\zrkq-rasapi32-double"));
    if (FMutex.Valid()) WaitForSingleObject(FMutex.Get(), 30000);
    FStatePath = Env(L"ZRKQ_RAS_STATE");
    std::string text;
    if (!FStatePath.empty() && ReadAll(FStatePath, text)) State = zrkq::rasdouble::Parse(text);
  }
  ~TCallScope() {
    if (!FStatePath.empty()) {
      Write(FStatePath, zrkq::rasdouble::Serialize(State), false);
      Write(FStatePath + L".calls", zrkq::rasdouble::FormatCall(FFunction, Args), true);
    }
    if (FMutex.Valid()) ReleaseMutex(FMutex.Get());
  }
  TCallScope(const TCallScope&) = delete;
  TCallScope& operator=(const TCallScope&) = delete;

  const std::wstring& StatePath() const { return FStatePath; }
  void Add(std::string key, std::string value) { Args.emplace_back(std::move(key), std::move(value)); }
  DWORD Result(DWORD r) {
    Add("result", Num(r));
    return r;
  }

  TState State;
  TArgs Args;

 private:
  const char* FFunction;
  THandle FMutex;
  std::wstring FStatePath;
};

// Whether the phonebook holds a section "[entry]": decoded by its byte order mark
// (UTF-16 LE, UTF-8) or as ANSI, as RAS reads it.
bool PhonebookHasEntry(const std::string& bytes, const wchar_t* entry) {
  std::wstring text;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    text.assign(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
  } else {
    UINT cp = CP_ACP;
    size_t skip = 0;
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) cp = CP_UTF8, skip = 3;
    const int n = MultiByteToWideChar(cp, 0, bytes.data() + skip, static_cast<int>(bytes.size() - skip), nullptr, 0);
    text.resize(static_cast<size_t>(n));
    MultiByteToWideChar(cp, 0, bytes.data() + skip, static_cast<int>(bytes.size() - skip), text.data(), n);
  }
  const std::wstring wanted = L"[" + std::wstring(entry) + L"]";
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == L'\r' || line.back() == L' ')) line.pop_back();
    if (CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, line.c_str(), static_cast<int>(line.size()), wanted.c_str(),
                       static_cast<int>(wanted.size())) == CSTR_EQUAL)
      return true;
    start = end + 1;
  }
  return false;
}

HRASCONN ToHandle(uint64_t h) { return reinterpret_cast<HRASCONN>(static_cast<uintptr_t>(h)); }
uint64_t FromHandle(HRASCONN h) { return reinterpret_cast<uintptr_t>(h); }

}  // namespace

extern "C" DWORD WINAPI RasDialW(LPRASDIALEXTENSIONS ext, LPCWSTR phonebook, LPRASDIALPARAMSW params,
                                 DWORD notifierType, LPVOID notifier, LPHRASCONN connection) {
  {
    // A dial that takes its time, without holding the lock (other processes' calls go on).
    std::string text;
    const std::wstring statePath = Env(L"ZRKQ_RAS_STATE");
    if (!statePath.empty() && ReadAll(statePath, text)) {
      const uint32_t sleepMs = zrkq::rasdouble::Parse(text).DialSleepMs;
      if (sleepMs != 0) {
        // Tells a test that the dial is under way (so the dialling process has started).
        {
          const THandle marker(CreateFileW((statePath + L".dialling").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
        }  // closed before the wait
        Sleep(sleepMs);
      }
    }
  }
  TCallScope call("RasDialW");
  const uint64_t dial = ++call.State.DialCount;
  call.Add("dial", Num(dial));
  if (ext == nullptr) {
    call.Add("ext", "null");
  } else {
    call.Add("ext.dwSize", Num(ext->dwSize));
    call.Add("ext.dwfOptions", Num(ext->dwfOptions));
    call.Add("ext.hwndParent", Ptr(ext->hwndParent));
    call.Add("ext.reserved", Num(ext->reserved));
    call.Add("ext.reserved1", Num(ext->reserved1));
    call.Add("ext.RasEapInfo.dwSizeofEapInfo", Num(ext->RasEapInfo.dwSizeofEapInfo));
    call.Add("ext.RasEapInfo.pbEapInfo", Ptr(ext->RasEapInfo.pbEapInfo));
  }
  call.Add("phonebook", U8(phonebook, MAX_PATH * 4));
  if (params == nullptr) {
    call.Add("params", "null");
  } else {
    call.Add("params.dwSize", Num(params->dwSize));
    call.Add("szEntryName", U8(params->szEntryName, RAS_MaxEntryName + 1));
    call.Add("szPhoneNumber", U8(params->szPhoneNumber, RAS_MaxPhoneNumber + 1));
    call.Add("szCallbackNumber", U8(params->szCallbackNumber, RAS_MaxCallbackNumber + 1));
    call.Add("szUserName", U8(params->szUserName, UNLEN + 1));
    const size_t passwordLength = wcsnlen(params->szPassword, PWLEN + 1);
    call.Add("szPassword.set", passwordLength > 0 ? "1" : "0");
    call.Add("szPassword.length", Num(passwordLength));
    call.Add("szDomain", U8(params->szDomain, DNLEN + 1));
    call.Add("dwSubEntry", Num(params->dwSubEntry));
    call.Add("dwCallbackId", Num(params->dwCallbackId));
  }
  call.Add("notifierType", Num(notifierType));
  call.Add("notifier", Ptr(notifier));
  // The dial helper's command line: the (encrypted) parameter string it read. Not that of
  // any other dialling program, which may carry a password in the clear.
  {
    wchar_t image[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, image, MAX_PATH);
    const wchar_t* name = n > 0 && n < MAX_PATH ? wcsrchr(image, L'\\') : nullptr;
    if (name != nullptr && lstrcmpiW(name + 1, L"ZRCON64.exe") == 0)
      call.Add("commandLine", U8(GetCommandLineW(), 32768));
  }

  // The phonebook as it was during the dial.
  std::string pbk;
  const bool havePhonebook = phonebook != nullptr && ReadAll(phonebook, pbk);
  call.Add("phonebook.exists", havePhonebook ? "1" : "0");
  if (havePhonebook && !call.StatePath().empty()) {
    const std::wstring copy = call.StatePath() + L".pbk" + std::to_wstring(dial);
    Write(copy, pbk, false);
    call.Add("phonebook.copy", zrkq::Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(copy.c_str()))));
  }

  if (connection != nullptr) *connection = nullptr;
  if (params == nullptr || connection == nullptr) return call.Result(ERROR_INVALID_PARAMETER);
  if (params->dwSize != kParamsSize || (ext != nullptr && ext->dwSize != kExtensionsSize))
    return call.Result(kErrorInvalidSize);
  if (!havePhonebook) return call.Result(kErrorCannotOpenPhonebook);
  if (!PhonebookHasEntry(pbk, params->szEntryName)) return call.Result(kErrorCannotFindPhonebookEntry);

  uint64_t handle = 0;
  const DWORD r = call.State.Dial(U8(params->szEntryName, RAS_MaxEntryName + 1), U8(phonebook, MAX_PATH * 4), handle);
  *connection = ToHandle(handle);
  call.Add("handle", Num(handle));
  return call.Result(r);
}

extern "C" DWORD WINAPI RasEnumConnectionsW(LPRASCONNW buffer, LPDWORD cb, LPDWORD count) {
  TCallScope call("RasEnumConnectionsW");
  call.Add("buffer", buffer == nullptr ? "null" : "set");
  if (buffer != nullptr) call.Add("dwSize", Num(buffer->dwSize));
  if (cb != nullptr) call.Add("cb", Num(*cb));
  if (cb == nullptr || count == nullptr) return call.Result(ERROR_INVALID_PARAMETER);
  if (buffer != nullptr && buffer->dwSize != kConnSize) return call.Result(kErrorInvalidSize);

  const size_t capacity = buffer == nullptr ? 0 : *cb / kConnSize;
  size_t needed = 0;
  const DWORD r = call.State.Enumerate(capacity, needed);
  if (r == zrkq::rasdouble::kErrorBufferTooSmall) {
    *cb = static_cast<DWORD>(needed * kConnSize);
    *count = static_cast<DWORD>(needed);
    call.Add("cb.out", Num(*cb));
    return call.Result(r);
  }
  if (r != 0) return call.Result(r);

  auto* bytes = reinterpret_cast<unsigned char*>(buffer);
  const auto& list = call.State.Connections;
  for (size_t i = 0; i < list.size(); ++i) {
    // Elements follow each other at the version's size; fields after dwSubEntry belong
    // to later versions and are not written.
    unsigned char* element = bytes + i * kConnSize;
    std::memset(element, 0, kConnSize);
    auto* e = reinterpret_cast<RASCONNW*>(element);
    e->dwSize = kConnSize;
    e->hrasconn = ToHandle(list[i].Handle);
    const std::u16string entry = zrkq::Utf8ToUtf16(list[i].Entry);
    const std::u16string pbk = zrkq::Utf8ToUtf16(list[i].Phonebook);
    wcsncpy(e->szEntryName, reinterpret_cast<const wchar_t*>(entry.c_str()), RAS_MaxEntryName);
    wcsncpy(e->szDeviceType, L"vpn", RAS_MaxDeviceType);
    wcsncpy(e->szDeviceName, L"WAN Miniport (IKEv2)", RAS_MaxDeviceName);
    wcsncpy(e->szPhonebook, reinterpret_cast<const wchar_t*>(pbk.c_str()), MAX_PATH - 1);
    e->dwSubEntry = 1;
  }
  *cb = static_cast<DWORD>(list.size() * kConnSize);
  *count = static_cast<DWORD>(list.size());
  call.Add("count", Num(*count));
  return call.Result(0);
}

extern "C" DWORD WINAPI RasHangUpW(HRASCONN connection) {
  TCallScope call("RasHangUpW");
  call.Add("handle", Num(FromHandle(connection)));
  return call.Result(call.State.HangUp(FromHandle(connection)));
}

extern "C" DWORD WINAPI RasGetConnectStatusW(HRASCONN connection, LPRASCONNSTATUSW status) {
  TCallScope call("RasGetConnectStatusW");
  call.Add("handle", Num(FromHandle(connection)));
  if (status != nullptr) call.Add("dwSize", Num(status->dwSize));
  if (status == nullptr) return call.Result(ERROR_INVALID_PARAMETER);
  if (status->dwSize != kStatusSize) return call.Result(kErrorInvalidSize);
  const zrkq::rasdouble::TConnection* c = call.State.Find(FromHandle(connection));
  const bool up = c != nullptr && c->Up;
  const DWORD r = call.State.Status(FromHandle(connection));
  if (r == 0) {
    status->rasconnstate = up ? RASCS_Connected : RASCS_Disconnected;
    status->dwError = 0;
    wcsncpy(status->szDeviceType, L"vpn", RAS_MaxDeviceType);
    wcsncpy(status->szDeviceName, L"WAN Miniport (IKEv2)", RAS_MaxDeviceName);
  }
  return call.Result(r);
}
