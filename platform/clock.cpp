/*
 * Calendar arithmetic and timestamp text used by every clock, plus the manual clock's stepping:
 * Advance carries milliseconds into seconds and whole minutes into AddMinutes, which rolls the
 * date.
 */
#include "platform/clock.h"

#include <cstdio>

#include "platform/text.h"

namespace zrkq {
namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

}  // namespace

TLocalTime AddMinutes(const TLocalTime& t, int minutes) {
  TLocalTime r = t;
  long total = static_cast<long>(r.Hour) * 60 + r.Minute + minutes;
  // Floor division, so a negative total lands on an earlier day: -30 gives dayShift -1 and total
  // 1410, that is 23:30.
  long dayShift = total >= 0 ? total / 1440 : -((-total + 1439) / 1440);
  total -= dayShift * 1440;
  r.Hour = static_cast<int>(total / 60);
  r.Minute = static_cast<int>(total % 60);
  // Days move one at a time, each checked against its month's length, so 2024/02/28 plus one day
  // gives 02/29.
  for (; dayShift > 0; --dayShift) {
    if (++r.Day > DaysInMonth(r.Year, r.Month)) {
      r.Day = 1;
      if (++r.Month > 12) r.Month = 1, ++r.Year;
    }
  }
  for (; dayShift < 0; ++dayShift) {
    if (--r.Day < 1) {
      if (--r.Month < 1) r.Month = 12, --r.Year;
      r.Day = DaysInMonth(r.Year, r.Month);
    }
  }
  return r;
}

std::u16string FormatTimestamp(const TLocalTime& t) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second);
  return AsciiToUtf16(buf);
}

void TManualClock::Sleep(uint32_t ms) {
  Advance(ms);
  ProcessMessages();
}

void TManualClock::Advance(uint32_t ms) {
  SleptMs += ms;
  FTicks += ms;
  // Seconds and milliseconds are carried here because AddMinutes keeps them: 59.500 s plus 700 ms
  // gives 0.200 s and one minute.
  const long totalMs = FNow.Millisecond + FNow.Second * 1000L + static_cast<long>(ms);
  const long seconds = totalMs / 1000;
  FNow.Millisecond = static_cast<int>(totalMs % 1000);
  FNow.Second = static_cast<int>(seconds % 60);
  FNow = AddMinutes(FNow, static_cast<int>(seconds / 60));
}

}  // namespace zrkq
