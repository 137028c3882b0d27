// An in-process RAS for the connection logic: the RAS double's model
// (doubles/ras_double_core.h) behind TRasApi, with a log of the calls and a switch that
// makes single functions answer 9999 as an unusable library would.
#pragma once

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "doubles/ras_double_core.h"
#include "platform/text.h"
#include "vpn/ras_binding.h"

namespace zrkq::test {

// TCall rows are appended before the Unavailable check, so calls that answered 9999 still show in
// Calls and in Count and Of. Dial results, connections and status answers all come from State.
class TFakeRas : public ras::TRasApi {
 public:
  // One recorded call; a member the function has no argument for stays 0. For example, RasHangUpW
  // fills only Handle.
  struct TCall {
    std::string Function;
    uint32_t Size = 0;  // dwSize of the structure passed
    uint32_t Cb = 0;    // RasEnumConnectionsW: the byte count passed in
    uint64_t Handle = 0;
  };

  rasdouble::TState State;
  std::vector<TCall> Calls;
  std::set<std::string> Unavailable;  // functions that answer 9999

  // A connected entry; returns its handle.
  uint64_t AddConnection(const std::u16string& entry) {
    // Handles are taken from State.NextHandle, shared with State.Dial, so NextHandle - 1 is always
    // the most recently issued handle.
    const uint64_t h = State.NextHandle++;
    State.Connections.push_back({h, Utf16ToUtf8(entry), "C:\\pbk\\rasphone.pbk", true, 0});
    return h;
  }

  size_t Count(const std::string& function) const {
    return static_cast<size_t>(
        std::count_if(Calls.begin(), Calls.end(), [&](const TCall& c) { return c.Function == function; }));
  }
  std::vector<TCall> Of(const std::string& function) const {
    std::vector<TCall> out;
    for (const auto& c : Calls)
      if (c.Function == function) out.push_back(c);
    return out;
  }

  // The last dial's arguments.
  const char16_t* LastPhonebook = nullptr;
  // These defaults are values a dial would not pass (all ones and pointer 1), so a test that reads
  // 0 and nullptr knows the dial really set them.
  uint32_t LastNotifierType = 0xFFFFFFFF;
  void* LastNotifier = reinterpret_cast<void*>(1);
  ras::RASDIALEXTENSIONS LastExtensions{};
  ras::RASDIALPARAMSW LastParams{};

  uint32_t RasDialW(ras::RASDIALEXTENSIONS* extensions, const char16_t* phonebook, ras::RASDIALPARAMSW* params,
                    uint32_t notifierType, void* notifier, ras::HRasConn* connection) override {
    // Size is recorded as 0 when params is null.
    Calls.push_back({"RasDialW", params != nullptr ? params->dwSize : 0, 0, 0});
    if (Unavailable.count("RasDialW")) return ras::kRasUnavailable;
    LastPhonebook = phonebook;
    LastNotifierType = notifierType;
    LastNotifier = notifier;
    if (extensions != nullptr) LastExtensions = *extensions;
    if (params != nullptr) LastParams = *params;
    uint64_t h = 0;
    // *connection is written on every path past the availability check, and stays 0 unless
    // State.Dial set h. That lets a refused dial still hand back a handle.
    const uint32_t r = State.Dial(Utf16ToUtf8(params->szEntryName), Utf16ToUtf8(phonebook), h);
    *connection = reinterpret_cast<ras::HRasConn>(static_cast<uintptr_t>(h));
    return r;
  }

  uint32_t RasEnumConnectionsW(ras::RASCONNW* buffer, uint32_t* cb, uint32_t* count) override {
    // Only the first element's dwSize and the incoming byte count are recorded.
    Calls.push_back({"RasEnumConnectionsW", buffer->dwSize, *cb, 0});
    if (Unavailable.count("RasEnumConnectionsW")) return ras::kRasUnavailable;
    // Only buffer[0].dwSize is checked. A caller that leaves it unset gets kErrorInvalidSize, not
    // an enumeration.
    if (buffer->dwSize != sizeof(ras::RASCONNW)) return ras::kErrorInvalidSize;
    size_t needed = 0;
    // Capacity in elements is the byte count divided by the element size; for example, a cb of 3 *
    // sizeof(RASCONNW) offers three slots. When that is too small, cb and count come back with
    // what is needed so the caller can grow its buffer.
    const uint32_t r = State.Enumerate(*cb / sizeof(ras::RASCONNW), needed);
    if (r == ras::kErrorBufferTooSmall) {
      *cb = static_cast<uint32_t>(needed * sizeof(ras::RASCONNW));
      *count = static_cast<uint32_t>(needed);
      return r;
    }
    if (r != 0) return r;
    for (size_t i = 0; i < State.Connections.size(); ++i) {
      ras::RASCONNW& e = buffer[i];
      // Each element is zeroed first, so a copied name shorter than the array stays
      // zero-terminated.
      e = ras::RASCONNW{};
      e.dwSize = sizeof(ras::RASCONNW);
      e.hrasconn = reinterpret_cast<ras::HRasConn>(static_cast<uintptr_t>(State.Connections[i].Handle));
      const std::u16string name = Utf8ToUtf16(State.Connections[i].Entry);
      std::copy_n(name.begin(), std::min<size_t>(name.size(), ras::kMaxEntryName + 1), e.szEntryName);
    }
    *cb = static_cast<uint32_t>(State.Connections.size() * sizeof(ras::RASCONNW));
    *count = static_cast<uint32_t>(State.Connections.size());
    return 0;
  }

  uint32_t RasHangUpW(ras::HRasConn connection) override {
    // The pointer is turned back into the model's integer handle, the reverse of the cast RasDialW
    // and RasEnumConnectionsW make.
    const uint64_t h = reinterpret_cast<uintptr_t>(connection);
    Calls.push_back({"RasHangUpW", 0, 0, h});
    if (Unavailable.count("RasHangUpW")) return ras::kRasUnavailable;
    return State.HangUp(h);
  }

  uint32_t RasGetConnectStatusW(ras::HRasConn connection, ras::RASCONNSTATUSW* status) override {
    const uint64_t h = reinterpret_cast<uintptr_t>(connection);
    Calls.push_back({"RasGetConnectStatusW", status->dwSize, 0, h});
    if (Unavailable.count("RasGetConnectStatusW")) return ras::kRasUnavailable;
    // The status query has the same size rule as enumeration; otherwise State.Status(h) decides
    // whether the connection still looks present.
    if (status->dwSize != sizeof(ras::RASCONNSTATUSW)) return ras::kErrorInvalidSize;
    return State.Status(h);
  }
};

}  // namespace zrkq::test
