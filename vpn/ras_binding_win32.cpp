#include <windows.h>

#include <memory>

#include "platform/handle_win32.h"
#include "platform/wide_text.h"
#include "vpn/ras_binding.h"

namespace zrkq::ras {
namespace {


// rasapi32.dll from the system folder and nowhere else. LOAD_LIBRARY_SEARCH_SYSTEM32
// needs KB2533623 on Windows 7; where the flag is unknown (ERROR_INVALID_PARAMETER) the
// full path of the system folder is given instead, which is just as narrow.
TModule LoadRasLibrary() {
  HMODULE m = LoadLibraryExW(L"rasapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (m == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) {
    wchar_t path[MAX_PATH + 16];
    const UINT n = GetSystemDirectoryW(path, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
      lstrcatW(path, L"\\rasapi32.dll");
      m = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
  }
  return TModule(m);
}

// Loads the library, calls the named function with the arguments unchanged and frees
// the library again (also when the call throws). 9999 when either cannot be used.
template <class Fn, class... Args>
uint32_t CallRas(const char* name, Args... args) {
  const TModule library = LoadRasLibrary();
  if (!library) return kRasUnavailable;
  const auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library.Get(), name)));
  if (fn == nullptr) return kRasUnavailable;
  return fn(args...);
}

using TRasDialW = DWORD(WINAPI*)(RASDIALEXTENSIONS*, LPCWSTR, RASDIALPARAMSW*, DWORD, LPVOID, HRasConn*);
using TRasEnumConnectionsW = DWORD(WINAPI*)(RASCONNW*, LPDWORD, LPDWORD);
using TRasHangUpW = DWORD(WINAPI*)(HRasConn);
using TRasGetConnectStatusW = DWORD(WINAPI*)(HRasConn, RASCONNSTATUSW*);

static_assert(sizeof(DWORD) == sizeof(uint32_t));
static_assert(sizeof(HRasConn) == sizeof(HANDLE));
static_assert(sizeof(void*) == sizeof(HWND));

class TSystemRasApi : public TRasApi {
 public:
  uint32_t RasDialW(RASDIALEXTENSIONS* extensions, const char16_t* phonebook, RASDIALPARAMSW* params,
                    uint32_t notifierType, void* notifier, HRasConn* connection) override {
    return CallRas<TRasDialW>("RasDialW", extensions, W(phonebook), params, static_cast<DWORD>(notifierType), notifier,
                              connection);
  }
  uint32_t RasEnumConnectionsW(RASCONNW* connections, uint32_t* cb, uint32_t* count) override {
    DWORD bytes = *cb;
    DWORD n = *count;
    const uint32_t r = CallRas<TRasEnumConnectionsW>("RasEnumConnectionsW", connections, &bytes, &n);
    *cb = bytes;
    *count = n;
    return r;
  }
  uint32_t RasHangUpW(HRasConn connection) override { return CallRas<TRasHangUpW>("RasHangUpW", connection); }
  uint32_t RasGetConnectStatusW(HRasConn connection, RASCONNSTATUSW* status) override {
    return CallRas<TRasGetConnectStatusW>("RasGetConnectStatusW", connection, status);
  }
};

}  // namespace

TRasApi& SystemRasApi() {
  static TSystemRasApi api;
  return api;
}

bool SameEntryName(std::u16string_view a, std::u16string_view b) {
  if (a.size() > 0x7FFFFFFF || b.size() > 0x7FFFFFFF) return false;
  return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, reinterpret_cast<const wchar_t*>(a.data()),
                        static_cast<int>(a.size()), reinterpret_cast<const wchar_t*>(b.data()),
                        static_cast<int>(b.size())) == CSTR_EQUAL;
}

}  // namespace zrkq::ras
