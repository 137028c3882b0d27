// The Event Log entry of a run: every recovery run (dialog or unattended) and the
// unattended run that found nothing to do write one event to the Application log under
// the source "ZRKQConfirmConnect", so that management software sees each run. The event
// ID is the run's exit code (app/unattended_run.h; also for dialog runs, which always
// end with 0) and the type follows from it; kEventNothingNeeded is the run that found
// nothing to do (exit code 0). The messages are the tool's message table
// (app/win32/run_events.mc), registered as the source's EventMessageFile by the MSI:
// %1 the product line, %2 the plain texts of the run's application log entries.
//
// Writing the event never changes the run: a failure is ignored, as for the
// application log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/unattended_run.h"
#include "platform/event_log.h"

namespace zrkq {

class TFMZRKQMonitoringMain;

inline constexpr char16_t kEventSource[] = u"ZRKQConfirmConnect";
// The unattended run that found the entry connected and the cloud network's route
// through it: nothing was done, exit code 0. An ID of its own, so that it is told from a
// repair.
inline constexpr uint32_t kEventNothingNeeded = 1;
// The longest text of the entries in an event (the Event Log takes 31,839 characters
// per string); a longer one is cut and ends with kEventTextCut.
inline constexpr size_t kEventEntriesLimit = 30000;
inline constexpr char16_t kEventTextCut[] = u"…";

struct TRunEvent {
  uint32_t Id = 0;
  TEventType Type = TEventType::Information;
  std::vector<std::u16string> Strings;  // %1 the product line, %2 the entries
};

// The event ID of a run that ended with this outcome: its exit code, or
// kEventNothingNeeded.
uint32_t EventIdOf(TRunOutcome outcome);
// Information for 0 and kEventNothingNeeded, a warning for a repair whose route could
// not be confirmed (19), an error for every other code.
TEventType EventTypeOf(uint32_t eventId);
// The event of a run of the line that ended with eventId and wrote these log texts (one
// line each, in order; "-" when there were none).
TRunEvent MakeRunEvent(uint32_t eventId, bool isZora, const std::vector<std::u16string>& entries);
// Writes the event; a failure is ignored. Never raises.
void ReportRunEvent(const TRunEvent& event) noexcept;

// Reports the run of the form when it goes out of scope, with the form's outcome and the
// log texts of the run: held for the length of TFMZRKQMonitoringMain::Execute.
class TRunEventOnExit {
 public:
  explicit TRunEventOnExit(const TFMZRKQMonitoringMain& form) : FForm(form) {}
  ~TRunEventOnExit();
  TRunEventOnExit(const TRunEventOnExit&) = delete;
  TRunEventOnExit& operator=(const TRunEventOnExit&) = delete;

 private:
  const TFMZRKQMonitoringMain& FForm;
};

}  // namespace zrkq
