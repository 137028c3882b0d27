/*
 * The host has no event log, so each report writes nothing and returns false.
 */
#include "platform/event_log.h"

namespace zrkq {

bool ReportApplicationEvent(const std::u16string&, uint32_t, TEventType, const std::vector<std::u16string>&) noexcept {
  return false;
}

}  // namespace zrkq
