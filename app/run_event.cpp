/*
 * Turns a finished run into one Application log event. EventIdOf picks the ID, EventTypeOf derives
 * the event type from that ID, and MakeRunEvent joins the log texts into the second string.
 * TRunEventOnExit's destructor then builds and writes the event when the form's run leaves scope.
 */
#include "app/run_event.h"

#include "app/monitoring_main.h"
#include "app/unattended_run.h"

namespace zrkq {

TEventType EventTypeOf(uint32_t eventId) {
  if (eventId == kExitSucceeded || eventId == kEventNothingNeeded) return TEventType::Information;
  if (eventId == kExitRouteNotVerified) return TEventType::Warning;
  return TEventType::Error;
}

TRunEvent MakeRunEvent(uint32_t eventId, bool isZora, const std::vector<std::u16string>& entries) {
  TRunEvent event;
  event.Id = eventId;
  event.Type = EventTypeOf(eventId);
  std::u16string text;
  for (const std::u16string& entry : entries) {
    if (!text.empty()) text += u"\r\n";
    text += entry;
  }
  // With no entries the joined text would be empty, so a single dash stands in and %2 is never
  // blank.
  if (text.empty()) text.push_back(u'-');
  // Example: a 30,005-unit text is cut to 30,000 units. If the last kept unit is a high surrogate
  // it goes too, leaving 29,999, and the cut mark is then appended.
  if (text.size() > kEventEntriesLimit) {
    text.resize(kEventEntriesLimit);
    // Never half a surrogate pair at the cut.
    if (text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
    text += kEventTextCut;
  }
  event.Strings = {isZora ? u"ＺＯＲＡ３クラウド" : u"ＱＶ３クラウド", text};
  return event;
}

void ReportRunEvent(const TRunEvent& event) noexcept {
  ReportApplicationEvent(kEventSource, event.Id, event.Type, event.Strings);
}

uint32_t EventIdOf(TRunOutcome outcome) {
  return outcome == TRunOutcome::NothingNeeded ? kEventNothingNeeded : static_cast<uint32_t>(ExitCodeOf(outcome));
}

// A destructor must not let an exception out, so any failure in building or writing the event is
// swallowed here.
TRunEventOnExit::~TRunEventOnExit() {
  try {
    ReportRunEvent(MakeRunEvent(EventIdOf(FForm.Outcome), FForm.IsZora, FForm.RunLogTexts));
  } catch (...) {
  }
}

}  // namespace zrkq
