// The behaviour of the RAS double, without any platform type: the connections it knows,
// the scripted answers, and the text forms of its state file and call record. The
// rasapi32.dll double (rasapi32_double.cpp) persists this state in a file between calls
// and processes; the host tests drive the same model through an in-process fake.
//
// State file (UTF-8, one setting a line, "key value"; connections tab-separated):
//   dial_result N          RasDialW answers N (0: the connection is made)
//   refused_handle 1       a refused dial still returns a handle, of a connection that
//                          RAS keeps (listed, status 0) until it is hung up
//   dial_sleep_ms N        RasDialW first blocks N ms, outside the double's lock (a dial
//                          in progress, for tests that end the dialling process meanwhile);
//                          it first makes the file <state file>.dialling
//   hangup_result N        RasHangUpW answers N (the hang-up goes ahead all the same)
//   gone_after_checks N    after a hang-up, N status checks answer 0 before one answers 6
//                          and the connection disappears; -1: never; 0: gone at once
//   enum_result N          RasEnumConnectionsW answers N (0: normal behaviour)
//   enum_603_forever 1     RasEnumConnectionsW answers 603 at every size
//   next_handle N          the handle of the next connection
//   dial_count N           dials so far (numbers the phonebook copies)
//   conn<TAB>HANDLE<TAB>CHECKS<TAB>ENTRY<TAB>PHONEBOOK
//                          CHECKS: "up" (connected) or the checks left after a hang-up
//                          (-1 never gone)
//
// Call record (UTF-8, one call a line): the function name, then TAB-separated key=value
// pairs; TAB, LF, CR and backslash in values are escaped as \t \n \r \\.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zrkq::rasdouble {

inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorBufferTooSmall = 603;

struct TConnection {
  uint64_t Handle = 0;
  std::string Entry;      // UTF-8
  std::string Phonebook;  // UTF-8
  bool Up = true;         // false after a hang-up
  int ChecksLeft = 0;     // after a hang-up: status checks answering 0 before 6; -1 never
};

struct TState {
  uint32_t DialResult = 0;
  bool RefusedHandle = false;
  uint32_t DialSleepMs = 0;
  uint32_t HangUpResult = 0;
  int GoneAfterChecks = 0;
  uint32_t EnumResult = 0;
  bool Enum603Forever = false;
  uint64_t NextHandle = 0x5A00;
  uint64_t DialCount = 0;
  std::vector<TConnection> Connections;

  TConnection* Find(uint64_t handle) {
    for (auto& c : Connections)
      if (c.Handle == handle) return &c;
    return nullptr;
  }
  void Remove(uint64_t handle) {
    for (auto it = Connections.begin(); it != Connections.end(); ++it)
      if (it->Handle == handle) {
        Connections.erase(it);
        return;
      }
  }

  // RasDialW after the argument checks: the scripted refusal, or a new connection.
  uint32_t Dial(const std::string& entry, const std::string& phonebook, uint64_t& handle) {
    handle = 0;
    if (DialResult != 0 && !RefusedHandle) return DialResult;
    // A refusal that returns a handle leaves its connection behind, as RAS does.
    handle = NextHandle++;
    Connections.push_back({handle, entry, phonebook, true, 0});
    return DialResult;
  }

  // RasEnumConnectionsW for a buffer of `capacity` elements: 603 with the needed count
  // when they do not fit.
  uint32_t Enumerate(size_t capacity, size_t& needed) {
    needed = Connections.size();
    if (EnumResult != 0) return EnumResult;
    if (Enum603Forever) {
      needed = capacity + 1;
      return kErrorBufferTooSmall;
    }
    return needed > capacity ? kErrorBufferTooSmall : 0;
  }

  uint32_t HangUp(uint64_t handle) {
    TConnection* c = Find(handle);
    if (c == nullptr) return kErrorInvalidHandle;
    if (GoneAfterChecks == 0) {
      Remove(handle);
    } else {
      c->Up = false;
      c->ChecksLeft = GoneAfterChecks;
    }
    return HangUpResult;
  }

  // RasGetConnectStatusW: 0 while the connection is known, 6 once it is gone.
  uint32_t Status(uint64_t handle) {
    TConnection* c = Find(handle);
    if (c == nullptr) return kErrorInvalidHandle;
    if (c->Up || c->ChecksLeft < 0) return 0;
    if (c->ChecksLeft == 0) {
      Remove(handle);
      return kErrorInvalidHandle;
    }
    --c->ChecksLeft;
    return 0;
  }
};

inline std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    const size_t p = s.find(sep, start);
    out.push_back(s.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
    if (p == std::string_view::npos) return out;
    start = p + 1;
  }
}

inline long long ToNumber(std::string_view s) {
  try {
    return std::stoll(std::string(s), nullptr, 0);
  } catch (...) {
    return 0;
  }
}

inline std::string Serialize(const TState& s) {
  std::string out;
  out += "dial_result " + std::to_string(s.DialResult) + "\n";
  out += "refused_handle " + std::to_string(s.RefusedHandle ? 1 : 0) + "\n";
  out += "dial_sleep_ms " + std::to_string(s.DialSleepMs) + "\n";
  out += "hangup_result " + std::to_string(s.HangUpResult) + "\n";
  out += "gone_after_checks " + std::to_string(s.GoneAfterChecks) + "\n";
  out += "enum_result " + std::to_string(s.EnumResult) + "\n";
  out += "enum_603_forever " + std::to_string(s.Enum603Forever ? 1 : 0) + "\n";
  out += "next_handle " + std::to_string(s.NextHandle) + "\n";
  out += "dial_count " + std::to_string(s.DialCount) + "\n";
  for (const auto& c : s.Connections)
    out += "conn\t" + std::to_string(c.Handle) + "\t" + (c.Up ? std::string("up") : std::to_string(c.ChecksLeft)) +
           "\t" + c.Entry + "\t" + c.Phonebook + "\n";
  return out;
}

inline TState Parse(std::string_view text) {
  TState s;
  for (std::string_view line : Split(text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    if (line.substr(0, 5) == "conn\t") {
      const auto f = Split(line, '\t');
      if (f.size() < 4) continue;
      TConnection c;
      c.Handle = static_cast<uint64_t>(ToNumber(f[1]));
      c.Up = f[2] == "up";
      c.ChecksLeft = c.Up ? 0 : static_cast<int>(ToNumber(f[2]));
      c.Entry = std::string(f[3]);
      if (f.size() > 4) c.Phonebook = std::string(f[4]);
      s.Connections.push_back(c);
      continue;
    }
    const size_t sp = line.find(' ');
    if (sp == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, sp);
    const long long v = ToNumber(line.substr(sp + 1));
    if (key == "dial_result") s.DialResult = static_cast<uint32_t>(v);
    else if (key == "refused_handle")
      s.RefusedHandle = v != 0;
    else if (key == "dial_sleep_ms")
      s.DialSleepMs = static_cast<uint32_t>(v);
    else if (key == "hangup_result")
      s.HangUpResult = static_cast<uint32_t>(v);
    else if (key == "gone_after_checks")
      s.GoneAfterChecks = static_cast<int>(v);
    else if (key == "enum_result")
      s.EnumResult = static_cast<uint32_t>(v);
    else if (key == "enum_603_forever")
      s.Enum603Forever = v != 0;
    else if (key == "next_handle")
      s.NextHandle = static_cast<uint64_t>(v);
    else if (key == "dial_count")
      s.DialCount = static_cast<uint64_t>(v);
  }
  return s;
}

// One recorded call.
struct TCall {
  std::string Function;
  std::map<std::string, std::string> Args;
  std::string operator[](const std::string& key) const {
    const auto it = Args.find(key);
    return it == Args.end() ? std::string() : it->second;
  }
  bool Has(const std::string& key) const { return Args.count(key) != 0; }
};

inline std::string Escape(std::string_view v) {
  std::string out;
  for (char c : v) {
    if (c == '\t') out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\\')
      out += "\\\\";
    else
      out += c;
  }
  return out;
}

inline std::string Unescape(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      const char n = v[++i];
      out += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    } else {
      out += v[i];
    }
  }
  return out;
}

inline std::string FormatCall(const std::string& function,
                              const std::vector<std::pair<std::string, std::string>>& args) {
  std::string line = function;
  for (const auto& [k, v] : args) line += "\t" + k + "=" + Escape(v);
  return line + "\n";
}

inline std::vector<TCall> ParseCalls(std::string_view text) {
  std::vector<TCall> calls;
  for (std::string_view line : Split(text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const auto f = Split(line, '\t');
    TCall call;
    call.Function = std::string(f[0]);
    for (size_t i = 1; i < f.size(); ++i) {
      const size_t eq = f[i].find('=');
      if (eq == std::string_view::npos) continue;
      call.Args[std::string(f[i].substr(0, eq))] = Unescape(f[i].substr(eq + 1));
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

}  // namespace zrkq::rasdouble
