// Time and waiting. Everything that depends on the local time (timestamps, the
// minute-keyed parameter key) or waits (file-lock retries, hang-up polling) goes
// through TClock, so tests run it with a fixed or stepped clock and without real waits.
#pragma once

#include <cstdint>
#include <string>

namespace zrkq {

struct TLocalTime {
  int Year = 0;
  int Month = 0;   // 1..12
  int Day = 0;     // 1..31
  int Hour = 0;    // 0..23
  int Minute = 0;  // 0..59
  int Second = 0;  // 0..59
  int Millisecond = 0;
  bool operator==(const TLocalTime&) const = default;
};

class TClock {
 public:
  virtual ~TClock() = default;
  // The machine's local date and time.
  virtual TLocalTime Now() = 0;
  // A monotonic millisecond count, for time-outs.
  virtual uint64_t TickCount() = 0;
  // Waits ms milliseconds, handling pending window messages meanwhile where the
  // program has a user interface.
  virtual void Sleep(uint32_t ms) = 0;
  // Waits ms milliseconds without handling any window message, for waits in the middle
  // of an operation that the program's own handlers must not interrupt (the hang-up's
  // status checks).
  virtual void SleepBlocking(uint32_t ms) = 0;
  // Handles the pending window messages (no waiting).
  virtual void ProcessMessages() = 0;
};

// The real clock of the machine.
TClock& SystemClock();

// The time moved by the given minutes (negative: back), with the date rolling over
// month, year and leap-day boundaries. Seconds and milliseconds are kept.
TLocalTime AddMinutes(const TLocalTime& t, int minutes);

// "yyyy/mm/dd hh:mm:ss", zero-padded, 24-hour clock.
std::u16string FormatTimestamp(const TLocalTime& t);

// A clock for tests: time only moves when told to, or by Sleep.
class TManualClock : public TClock {
 public:
  explicit TManualClock(TLocalTime start) : FNow(start) {}
  TLocalTime Now() override { return FNow; }
  uint64_t TickCount() override { return FTicks; }
  void Sleep(uint32_t ms) override;  // handles messages once (MessagePumps)
  void SleepBlocking(uint32_t ms) override { Advance(ms); }
  void ProcessMessages() override { ++MessagePumps; }
  void Set(const TLocalTime& t) { FNow = t; }
  uint64_t SleptMs = 0;
  int MessagePumps = 0;

 private:
  void Advance(uint32_t ms);
  TLocalTime FNow;
  uint64_t FTicks = 0;
};

}  // namespace zrkq
