// The Windows Event Log: one event written to the Application log under an event source.
// The source's messages (its message table) are registered by the installer; writing
// needs no registration, and an unregistered source's events still carry their strings.
// Hosts without an event log (the posix build) write nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zrkq {

enum class TEventType { Information, Warning, Error };

// Writes one event: the source's message eventId with the insertion strings (%1, %2, …).
// True when the event was handed to the log. Never raises.
bool ReportApplicationEvent(const std::u16string& source, uint32_t eventId, TEventType type,
                            const std::vector<std::u16string>& strings) noexcept;

}  // namespace zrkq
