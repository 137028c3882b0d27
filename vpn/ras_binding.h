// The four Remote Access Service functions the system uses, and the RAS structures they
// take, declared here by hand so that no header of ours pulls in <windows.h> or <ras.h>.
//
// The size member of each structure selects the structure version RAS reads; RAS refuses
// a size it does not know (ERROR_INVALID_SIZE), so the layouts below are a contract with
// the platform and are pinned with static_asserts for both architectures we build:
//   i686   (the tool):    RASCONNW 1,340  RASCONNSTATUSW 564  RASDIALPARAMSW 2,104  RASDIALEXTENSIONS 28
//   x86_64 (the helper, and the tool's test build):
//                          RASCONNW 1,344  RASCONNSTATUSW 564  RASDIALPARAMSW 2,108  RASDIALEXTENSIONS 44
// The platform's RAS header packs its structures to 4 bytes, so on x86_64 the 8-byte
// members (handles, ULONG_PTR, pointers) are not naturally aligned; that is why the
// 64-bit sizes are 1,344, 2,108 and 44 rather than 1,352, 2,112 and 48.
//
// Portable code calls RAS only through TRasApi, so the host tests run the connection
// logic (vpn/ras_connection.h) over a fake. SystemRasApi() is the product binding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zrkq::ras {

// A connection handle (HRASCONN). Only compared and passed back to RAS.
using HRasConn = void*;

inline constexpr int kMaxEntryName = 256;       // RAS_MaxEntryName
inline constexpr int kMaxDeviceType = 16;       // RAS_MaxDeviceType
inline constexpr int kMaxDeviceName = 128;      // RAS_MaxDeviceName
inline constexpr int kMaxPhoneNumber = 128;     // RAS_MaxPhoneNumber
inline constexpr int kMaxCallbackNumber = 128;  // RAS_MaxCallbackNumber
inline constexpr int kMaxPath = 260;            // MAX_PATH
inline constexpr int kUnLen = 256;              // UNLEN
inline constexpr int kPwLen = 256;              // PWLEN
inline constexpr int kDnLen = 15;               // DNLEN

// Results the system relies on.
inline constexpr uint32_t kRasSuccess = 0;
inline constexpr uint32_t kErrorInvalidHandle = 6;     // ERROR_INVALID_HANDLE: the handle names no connection
inline constexpr uint32_t kErrorBufferTooSmall = 603;  // ERROR_BUFFER_TOO_SMALL: needed size written back
inline constexpr uint32_t kErrorInvalidSize = 632;     // ERROR_INVALID_SIZE: unknown dwSize
// The system's own code for "rasapi32.dll or the function could not be used".
inline constexpr uint32_t kRasUnavailable = 9999;

#pragma pack(push, 4)

// One element of the enumeration buffer (the version that ends with dwSubEntry).
struct RASCONNW {
  uint32_t dwSize;
  HRasConn hrasconn;
  char16_t szEntryName[kMaxEntryName + 1];
  char16_t szDeviceType[kMaxDeviceType + 1];
  char16_t szDeviceName[kMaxDeviceName + 1];
  char16_t szPhonebook[kMaxPath];
  uint32_t dwSubEntry;
};

// The version that ends with szPhoneNumber. Only a receiving buffer for the status query.
struct RASCONNSTATUSW {
  uint32_t dwSize;
  int32_t rasconnstate;  // RASCONNSTATE (an enum, 32 bits)
  uint32_t dwError;
  char16_t szDeviceType[kMaxDeviceType + 1];
  char16_t szDeviceName[kMaxDeviceName + 1];
  char16_t szPhoneNumber[kMaxPhoneNumber + 1];
};

// The version that ends with dwCallbackId (no dwIfIndex, no szEncPassword).
struct RASDIALPARAMSW {
  uint32_t dwSize;
  char16_t szEntryName[kMaxEntryName + 1];
  char16_t szPhoneNumber[kMaxPhoneNumber + 1];
  char16_t szCallbackNumber[kMaxCallbackNumber + 1];
  char16_t szUserName[kUnLen + 1];
  char16_t szPassword[kPwLen + 1];
  char16_t szDomain[kDnLen + 1];
  uint32_t dwSubEntry;
  uintptr_t dwCallbackId;  // ULONG_PTR
};

struct RASEAPINFO {
  uint32_t dwSizeofEapInfo;
  uint8_t* pbEapInfo;
};

// The version that ends with RasEapInfo (no fSkipPppAuth, no RasDevSpecificInfo).
struct RASDIALEXTENSIONS {
  uint32_t dwSize;
  uint32_t dwfOptions;
  void* hwndParent;    // HWND
  uintptr_t reserved;  // ULONG_PTR
  uintptr_t reserved1;
  RASEAPINFO RasEapInfo;
};

#pragma pack(pop)

static_assert(sizeof(char16_t) == 2);
static_assert(offsetof(RASDIALPARAMSW, szEntryName) == 4);
static_assert(offsetof(RASDIALPARAMSW, szPhoneNumber) == 518);
static_assert(offsetof(RASDIALPARAMSW, szCallbackNumber) == 776);
static_assert(offsetof(RASDIALPARAMSW, szUserName) == 1034);
static_assert(offsetof(RASDIALPARAMSW, szPassword) == 1548);
static_assert(offsetof(RASDIALPARAMSW, szDomain) == 2062);  // string arrays end at 2,094
static_assert(offsetof(RASDIALPARAMSW, dwSubEntry) == 2096);
static_assert(offsetof(RASDIALPARAMSW, dwCallbackId) == 2100);
static_assert(sizeof(RASCONNSTATUSW) == 564);
static_assert(offsetof(RASCONNSTATUSW, szPhoneNumber) == 304);
static_assert(offsetof(RASDIALEXTENSIONS, dwfOptions) == 4);
static_assert(offsetof(RASDIALEXTENSIONS, hwndParent) == 8);

#if UINTPTR_MAX == 0xFFFFFFFFu
// i686: the sizes of the 32-bit tool.
static_assert(sizeof(void*) == 4);
static_assert(sizeof(RASCONNW) == 1340);
static_assert(offsetof(RASCONNW, hrasconn) == 4);
static_assert(offsetof(RASCONNW, szEntryName) == 8);
static_assert(offsetof(RASCONNW, szPhonebook) == 814);
static_assert(offsetof(RASCONNW, dwSubEntry) == 1336);
static_assert(sizeof(RASDIALPARAMSW) == 2104);
static_assert(sizeof(RASEAPINFO) == 8);
static_assert(sizeof(RASDIALEXTENSIONS) == 28);
static_assert(offsetof(RASDIALEXTENSIONS, reserved) == 12);
static_assert(offsetof(RASDIALEXTENSIONS, reserved1) == 16);
static_assert(offsetof(RASDIALEXTENSIONS, RasEapInfo) == 20);
static_assert(offsetof(RASDIALEXTENSIONS, RasEapInfo.pbEapInfo) == 24);
#else
// x86_64: packed to 4, so the handle follows dwSize at offset 4.
static_assert(sizeof(void*) == 8);
static_assert(sizeof(RASCONNW) == 1344);
static_assert(offsetof(RASCONNW, hrasconn) == 4);
static_assert(offsetof(RASCONNW, szEntryName) == 12);
static_assert(offsetof(RASCONNW, szPhonebook) == 818);
static_assert(offsetof(RASCONNW, dwSubEntry) == 1340);
static_assert(sizeof(RASDIALPARAMSW) == 2108);
static_assert(sizeof(RASEAPINFO) == 12);
static_assert(sizeof(RASDIALEXTENSIONS) == 44);
static_assert(offsetof(RASDIALEXTENSIONS, reserved) == 16);
static_assert(offsetof(RASDIALEXTENSIONS, reserved1) == 24);
static_assert(offsetof(RASDIALEXTENSIONS, RasEapInfo) == 32);
static_assert(offsetof(RASDIALEXTENSIONS, RasEapInfo.pbEapInfo) == 36);
#endif

// The four RAS functions with the platform's parameter lists. Each returns the RAS
// result, or kRasUnavailable when the library or the function cannot be used.
class TRasApi {
 public:
  virtual ~TRasApi() = default;
  virtual uint32_t RasDialW(RASDIALEXTENSIONS* extensions, const char16_t* phonebook, RASDIALPARAMSW* params,
                            uint32_t notifierType, void* notifier, HRasConn* connection) = 0;
  virtual uint32_t RasEnumConnectionsW(RASCONNW* connections, uint32_t* cb, uint32_t* count) = 0;
  virtual uint32_t RasHangUpW(HRasConn connection) = 0;
  virtual uint32_t RasGetConnectStatusW(HRasConn connection, RASCONNSTATUSW* status) = 0;
};

// The product binding. On Windows every call loads rasapi32.dll from the system folder
// only (never by the DLL search order: the tool runs elevated, and a rasapi32.dll planted
// beside it or in the current folder would run with its rights), looks the function up,
// calls it and frees the library again, so a machine without RAS still starts the
// program. On the host there is no RAS: every call answers kRasUnavailable.
TRasApi& SystemRasApi();

// Whether two entry names are the same entry: compared without regard to case under
// the user's locale (CompareStringW with LOCALE_USER_DEFAULT and NORM_IGNORECASE on
// Windows). The host folds ASCII, Latin-1 and the full-width Latin letters only.
bool SameEntryName(std::u16string_view a, std::u16string_view b);

}  // namespace zrkq::ras
