// Connection queries over the RAS binding: the enumeration procedure, the search for an
// entry's active connection, DisconnectVPN, and the dial request that both the tool's
// direct dial and the helper fill from the same values.
//
// Error convention: results are RAS numbers (0 success, 600 and above RAS errors) or the
// system's codes (-1 no connection of that entry, -2 still present after the hang-up
// wait). A binding answer of 9999 from the enumeration or the hang-up is raised as
// ERasUnavailable with the text kRasApiFailedMessage; callers catch and log it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/exceptions.h"
#include "vpn/ras_binding.h"

namespace zrkq {

inline constexpr char16_t kRasApiFailedMessage[] = u"RasApi32.dllの呼び出しに失敗しました。";

inline constexpr int kVpnNoConnection = -1;      // no active connection bears the entry name
inline constexpr int kVpnStillConnected = -2;    // hung up, but still known after the last check
inline constexpr int kVpnRasUnavailable = 9999;  // rasapi32.dll or a function could not be used

// Status checks after a hang-up: one at once, then up to this many more, each after
// kHangUpCheckIntervalMs (5 seconds of waiting at most).
inline constexpr int kHangUpRechecks = 10;
inline constexpr uint32_t kHangUpCheckIntervalMs = 500;

// The RAS library or one of its functions could not be used.
class ERasUnavailable : public Exception {
 public:
  ERasUnavailable() : Exception(kRasApiFailedMessage) {}
};

// The result of the enumeration procedure: Result is the RAS answer (0, a RAS error, or
// 9999); on 0, Connections holds the active connections in the order RAS gave them.
struct TRasConnections {
  uint32_t Result = ras::kRasSuccess;
  std::vector<ras::RASCONNW> Connections;
};

// Enumerates the active connections, starting with a buffer of one element and growing
// it to the size RAS asks for while it answers 603. A RAS that keeps answering 603 (more
// than 32 times, or for more than 4,096 elements) ends the procedure with 603, so a
// broken RAS cannot hold the caller in a loop.
TRasConnections EnumerateConnections(ras::TRasApi& api);

// The entry name of an element, up to its terminating zero (at most 257 units).
std::u16string_view EntryNameOf(const ras::RASCONNW& connection);

// Finds the first active connection whose entry name equals entryName without regard to
// case (user's locale). Returns 0 and sets *handle when found, -1 when not, or the
// enumeration's RAS error. Raises ERasUnavailable when the enumeration answers 9999.
int FindActiveConnection(ras::TRasApi& api, std::u16string_view entryName, ras::HRasConn* handle = nullptr);

// Hangs up the first active connection of entryName and waits until RAS no longer knows
// its handle: a status check at once, then up to 10 more, 500 ms apart, waiting through
// clock.SleepBlocking: no window message is handled meanwhile, so the tool's handlers
// never run in the middle of a hang-up. Returns the hang-up result when the connection is gone (0 normally),
// -1 when there was no such connection, -2 when it was still there after the last
// check, or the enumeration's RAS error. Raises ERasUnavailable when the enumeration or
// the hang-up answers 9999 (a 9999 from the status query only makes the connection look
// present).
int DisconnectVPN(ras::TRasApi& api, TClock& clock, std::u16string_view entryName);
// Hangs the handle up and checks its status as DisconnectVPN does: the hang-up result
// once RAS no longer knows the handle, -2 when it is still known after the last check.
// Raises ERasUnavailable when the hang-up answers 9999.
int HangUpAndWait(ras::TRasApi& api, TClock& clock, ras::HRasConn handle);
// The product form: the system binding and the system clock.
int DisconnectVPN(std::u16string_view entryName);

// The dial request: RASDIALEXTENSIONS and RASDIALPARAMSW filled from the four values,
// with the sizes of this build (28/2,104 on i686, 44/2,108 on x86_64). Values longer
// than their arrays (256 units for the entry, user and password, 128 for the server) are
// refused with an Exception that names the field, never its value. The structures live
// on the heap and are overwritten with zeros when the request goes, so the password does
// not linger in freed memory.
class TRasDialRequest {
 public:
  TRasDialRequest(std::u16string_view entryName, std::u16string_view server, std::u16string_view userName,
                  std::u16string_view password);
  ~TRasDialRequest();
  TRasDialRequest(const TRasDialRequest&) = delete;
  TRasDialRequest& operator=(const TRasDialRequest&) = delete;

  ras::RASDIALEXTENSIONS& Extensions();
  ras::RASDIALPARAMSW& Params();

  // RasDialW with the extensions, the phonebook file, the parameters, notifier type 0
  // and no notifier (a synchronous dial). The handle of a connection that is up is not
  // kept: the connection outlives the caller and is found again by its entry name. A
  // refused dial that still returned a handle has it hung up (RAS requires that of the
  // caller, or the half-made connection stays behind) and waited for as DisconnectVPN
  // waits, through clock.SleepBlocking; the result stays the dial's.
  uint32_t Dial(ras::TRasApi& api, const std::u16string& phonebookPath, TClock& clock = SystemClock());

 private:
  struct Data;
  std::unique_ptr<Data> FData;
};

}  // namespace zrkq
