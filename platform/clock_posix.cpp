/*
 * The machine clock on POSIX hosts. Local time comes from CLOCK_REALTIME through localtime_r,
 * ticks from CLOCK_MONOTONIC, and sleeps from nanosleep. SystemClock hands out one shared
 * instance.
 */
#include <time.h>

#include "platform/clock.h"

namespace zrkq {
namespace {

class TSystemClock : public TClock {
 public:
  TLocalTime Now() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    return {local.tm_year + 1900,
            local.tm_mon + 1,
            local.tm_mday,
            local.tm_hour,
            local.tm_min,
            local.tm_sec,
            static_cast<int>(ts.tv_nsec / 1000000)};
  }
  uint64_t TickCount() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
  }
  void Sleep(uint32_t ms) override {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    // When a signal cuts the sleep short, nanosleep writes the time left into ts, so each retry
    // waits only for the remainder.
    while (nanosleep(&ts, &ts) != 0) {
    }
  }
  // The host programs have no window messages.
  void SleepBlocking(uint32_t ms) override { Sleep(ms); }
  void ProcessMessages() override {}
};

}  // namespace

TClock& SystemClock() {
  static TSystemClock clock;
  return clock;
}

}  // namespace zrkq
