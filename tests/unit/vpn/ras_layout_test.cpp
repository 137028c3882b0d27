// Our hand-made RAS structures against the platform's own header (Windows builds only;
// compiled for i686 and x86_64). The platform header declares later structure versions
// too, so where a version adds members the check is that ours ends where they begin.
// <ras.h> defines the structure names as macros ("#define RASCONNW struct tagRASCONNW"),
// so ours are named through aliases made before it is included, and its by their tags.
#ifdef _WIN32
#include <cstddef>

#include "vpn/ras_binding.h"

namespace {
using OurConn = zrkq::ras::RASCONNW;
using OurStatus = zrkq::ras::RASCONNSTATUSW;
using OurParams = zrkq::ras::RASDIALPARAMSW;
using OurEap = zrkq::ras::RASEAPINFO;
using OurExtensions = zrkq::ras::RASDIALEXTENSIONS;
}  // namespace

#include <windows.h>
// windows.h first: ras.h needs its types.
#include <ras.h>

namespace {

static_assert(sizeof(OurConn) == offsetof(::tagRASCONNW, guidEntry));
static_assert(offsetof(OurConn, hrasconn) == offsetof(::tagRASCONNW, hrasconn));
static_assert(offsetof(OurConn, szEntryName) == offsetof(::tagRASCONNW, szEntryName));
static_assert(offsetof(OurConn, szDeviceType) == offsetof(::tagRASCONNW, szDeviceType));
static_assert(offsetof(OurConn, szDeviceName) == offsetof(::tagRASCONNW, szDeviceName));
static_assert(offsetof(OurConn, szPhonebook) == offsetof(::tagRASCONNW, szPhonebook));
static_assert(offsetof(OurConn, dwSubEntry) == offsetof(::tagRASCONNW, dwSubEntry));

static_assert(sizeof(OurStatus) == sizeof(::tagRASCONNSTATUSW));
static_assert(offsetof(OurStatus, rasconnstate) == offsetof(::tagRASCONNSTATUSW, rasconnstate));
static_assert(offsetof(OurStatus, dwError) == offsetof(::tagRASCONNSTATUSW, dwError));
static_assert(offsetof(OurStatus, szPhoneNumber) == offsetof(::tagRASCONNSTATUSW, szPhoneNumber));

#if _WIN32_WINNT >= 0x0601
static_assert(sizeof(OurParams) == offsetof(::tagRASDIALPARAMSW, dwIfIndex));
#else
static_assert(sizeof(OurParams) == sizeof(::tagRASDIALPARAMSW));
#endif
static_assert(offsetof(OurParams, szEntryName) == offsetof(::tagRASDIALPARAMSW, szEntryName));
static_assert(offsetof(OurParams, szPhoneNumber) == offsetof(::tagRASDIALPARAMSW, szPhoneNumber));
static_assert(offsetof(OurParams, szCallbackNumber) == offsetof(::tagRASDIALPARAMSW, szCallbackNumber));
static_assert(offsetof(OurParams, szUserName) == offsetof(::tagRASDIALPARAMSW, szUserName));
static_assert(offsetof(OurParams, szPassword) == offsetof(::tagRASDIALPARAMSW, szPassword));
static_assert(offsetof(OurParams, szDomain) == offsetof(::tagRASDIALPARAMSW, szDomain));
static_assert(offsetof(OurParams, dwSubEntry) == offsetof(::tagRASDIALPARAMSW, dwSubEntry));
static_assert(offsetof(OurParams, dwCallbackId) == offsetof(::tagRASDIALPARAMSW, dwCallbackId));

static_assert(sizeof(OurEap) == sizeof(::tagRASEAPINFO));
static_assert(sizeof(OurExtensions) == sizeof(::tagRASDIALEXTENSIONS));
static_assert(offsetof(OurExtensions, hwndParent) == offsetof(::tagRASDIALEXTENSIONS, hwndParent));
static_assert(offsetof(OurExtensions, reserved) == offsetof(::tagRASDIALEXTENSIONS, reserved));
static_assert(offsetof(OurExtensions, reserved1) == offsetof(::tagRASDIALEXTENSIONS, reserved1));
static_assert(offsetof(OurExtensions, RasEapInfo) == offsetof(::tagRASDIALEXTENSIONS, RasEapInfo));

}  // namespace
#endif
