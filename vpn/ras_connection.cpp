/*
 * Carries out the RAS steps of the VPN logic over a TRasApi. EnumerateConnections retries with a
 * larger buffer while RAS reports it too small. FindActiveConnection searches that list by entry
 * name, and DisconnectVPN hangs up the handle it finds through HangUpAndWait, which polls the
 * status until RAS no longer knows the handle. TRasDialRequest keeps the dial structures on the
 * heap, fills them in its constructor and wipes them on a failed construction and in its
 * destructor. Dial passes them to RasDialW and hangs up any handle left behind by a failed dial.
 */
#include "vpn/ras_connection.h"

#include <algorithm>

#include "platform/secure_zero.h"
#include "platform/text.h"

namespace zrkq {

using namespace ras;

namespace {

// Bounds on retries and on buffer elements, so a RAS that keeps asking for more cannot loop or
// allocate without limit.
constexpr int kMaxEnumAttempts = 32;
constexpr size_t kMaxEnumElements = 4096;

// Copies value into a zero-terminated array of capacity units (capacity - 1 characters).
template <size_t N>
void CopyField(char16_t (&dest)[N], std::u16string_view value, const char16_t* field) {
  // szEntryName holds 257 units, so names of up to 256 characters fit; 257 throws with the field's
  // name.
  if (value.size() > N - 1)
    throw Exception(u"RASダイヤル値が長すぎます: " + std::u16string(field) + u"は" +
                    AsciiToUtf16(std::to_string(N - 1)) + u"文字までです。");
  std::copy(value.begin(), value.end(), dest);
  dest[value.size()] = 0;
}

}  // namespace

TRasConnections EnumerateConnections(TRasApi& api) {
  constexpr uint32_t kElement = sizeof(RASCONNW);
  TRasConnections out;
  std::vector<RASCONNW> buffer(1);
  // RAS reads the version from the first element's size member only.
  buffer[0].dwSize = kElement;
  uint32_t cb = kElement;
  uint32_t count = 0;
  uint32_t r = api.RasEnumConnectionsW(buffer.data(), &cb, &count);
  for (int attempt = 1; r == kErrorBufferTooSmall; ++attempt) {
    // Whole elements, and at least one more than before, so that a RAS that writes back
    // a size that does not grow cannot keep us at the same size.
    const size_t wanted = std::max<size_t>((static_cast<size_t>(cb) + kElement - 1) / kElement, buffer.size() + 1);
    if (attempt > kMaxEnumAttempts || wanted > kMaxEnumElements) {
      out.Result = kErrorBufferTooSmall;
      return out;
    }
    buffer.resize(wanted);
    cb = static_cast<uint32_t>(wanted * kElement);
    count = 0;
    r = api.RasEnumConnectionsW(buffer.data(), &cb, &count);
  }
  out.Result = r;
  if (r == kRasSuccess) {
    // A count above the buffer is clamped to the elements that actually exist.
    buffer.resize(std::min<size_t>(count, buffer.size()));
    out.Connections = std::move(buffer);
  }
  return out;
}

std::u16string_view EntryNameOf(const RASCONNW& connection) {
  const char16_t* begin = connection.szEntryName;
  // The search is bounded, so a name that fills the whole array without a terminator stops at the
  // array's end.
  const char16_t* end = std::find(begin, begin + std::size(connection.szEntryName), u'\0');
  return {begin, static_cast<size_t>(end - begin)};
}

int FindActiveConnection(TRasApi& api, std::u16string_view entryName, HRasConn* handle) {
  const TRasConnections list = EnumerateConnections(api);
  // Unavailable RAS throws; any other failure goes back as its code.
  if (list.Result == kRasUnavailable) throw ERasUnavailable();
  if (list.Result != kRasSuccess) return static_cast<int>(list.Result);
  for (const RASCONNW& c : list.Connections) {
    // The first connection whose name matches without regard to case wins.
    if (SameEntryName(EntryNameOf(c), entryName)) {
      if (handle != nullptr) *handle = c.hrasconn;
      return 0;
    }
  }
  return kVpnNoConnection;
}

int DisconnectVPN(TRasApi& api, TClock& clock, std::u16string_view entryName) {
  HRasConn handle = nullptr;
  const int found = FindActiveConnection(api, entryName, &handle);
  if (found != 0) return found;
  return HangUpAndWait(api, clock, handle);
}

int HangUpAndWait(TRasApi& api, TClock& clock, HRasConn handle) {
  const uint32_t hangUp = api.RasHangUpW(handle);
  if (hangUp == kRasUnavailable) throw ERasUnavailable();
  // A refused hang-up still goes through the checks: the connection may go anyway.
  for (int check = 0; check <= kHangUpRechecks; ++check) {
    if (check > 0) clock.SleepBlocking(kHangUpCheckIntervalMs);
    RASCONNSTATUSW status{};
    status.dwSize = sizeof status;
    // An invalid handle means the connection is gone, and the hang-up's own result is returned: 0,
    // or the refusal code.
    if (api.RasGetConnectStatusW(handle, &status) == kErrorInvalidHandle) return static_cast<int>(hangUp);
  }
  return kVpnStillConnected;
}

int DisconnectVPN(std::u16string_view entryName) { return DisconnectVPN(SystemRasApi(), SystemClock(), entryName); }

struct TRasDialRequest::Data {
  RASDIALEXTENSIONS Extensions{};
  RASDIALPARAMSW Params{};
};

TRasDialRequest::TRasDialRequest(std::u16string_view entryName, std::u16string_view server,
                                 std::u16string_view userName, std::u16string_view password)
    : FData(std::make_unique<Data>()) {
  RASDIALEXTENSIONS& e = FData->Extensions;
  e.dwSize = sizeof(RASDIALEXTENSIONS);
  e.dwfOptions = 0;
  e.hwndParent = nullptr;
  e.reserved = 0;
  e.reserved1 = 0;
  e.RasEapInfo.dwSizeofEapInfo = sizeof(RASEAPINFO);
  e.RasEapInfo.pbEapInfo = nullptr;

  RASDIALPARAMSW& p = FData->Params;
  p.dwSize = sizeof(RASDIALPARAMSW);
  try {
    CopyField(p.szEntryName, entryName, u"EntryName");
    CopyField(p.szPhoneNumber, server, u"PhoneNumber");
    CopyField(p.szUserName, userName, u"UserName");
    CopyField(p.szPassword, password, u"Password");
  } catch (...) {
    // A throwing constructor never reaches the destructor, so partly copied credentials are wiped
    // here before rethrowing.
    SecureZero(FData.get(), sizeof(Data));
    throw;
  }
  p.szCallbackNumber[0] = 0;
  p.szDomain[0] = 0;
  p.dwSubEntry = 0;
  p.dwCallbackId = 0;
}

// Wipes the credentials before the unique_ptr frees the memory.
TRasDialRequest::~TRasDialRequest() { SecureZero(FData.get(), sizeof(Data)); }

RASDIALEXTENSIONS& TRasDialRequest::Extensions() { return FData->Extensions; }
RASDIALPARAMSW& TRasDialRequest::Params() { return FData->Params; }

uint32_t TRasDialRequest::Dial(TRasApi& api, const std::u16string& phonebookPath, TClock& clock) {
  HRasConn connection = nullptr;
  const uint32_t result =
      api.RasDialW(&FData->Extensions, phonebookPath.c_str(), &FData->Params, 0, nullptr, &connection);
  // RAS may hand back a handle even when the dial fails.
  if (result != kRasSuccess && connection != nullptr) {
    // The refusal is the answer; the hang-up only releases what RAS made on the way.
    try {
      HangUpAndWait(api, clock, connection);
    } catch (const Exception&) {
    }
  }
  return result;
}

}  // namespace zrkq
