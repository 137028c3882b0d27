/*
 * Writes one event to the Windows Application log. The source is registered for this one call, the
 * event is reported with its type and insertion strings, and then the handle is released.
 */
#include <windows.h>

#include "platform/event_log.h"

namespace zrkq {

namespace {

// Information, and any value outside the enum, falls through to the information type.
WORD Win32Type(TEventType type) {
  switch (type) {
    case TEventType::Warning: return EVENTLOG_WARNING_TYPE;
    case TEventType::Error: return EVENTLOG_ERROR_TYPE;
    case TEventType::Information: break;
  }
  return EVENTLOG_INFORMATION_TYPE;
}

}  // namespace

bool ReportApplicationEvent(const std::u16string& source, uint32_t eventId, TEventType type,
                            const std::vector<std::u16string>& strings) noexcept {
  // Building the pointer vector can throw on allocation; the catch turns that into false, so the
  // noexcept promise holds.
  try {
    std::vector<const wchar_t*> pointers;
    pointers.reserve(strings.size());
    // Each pointer borrows from strings, which outlives the call; the cast works because wchar_t
    // is 16-bit UTF-16 on Windows, like char16_t.
    for (const std::u16string& s : strings) pointers.push_back(reinterpret_cast<const wchar_t*>(s.c_str()));
    // No registration is needed to write; a stopped Event Log service fails here.
    HANDLE log = RegisterEventSourceW(nullptr, reinterpret_cast<const wchar_t*>(source.c_str()));
    if (!log) return false;
    const BOOL written = ReportEventW(log, Win32Type(type), 0, eventId, nullptr, static_cast<WORD>(pointers.size()), 0,
                                      pointers.empty() ? nullptr : pointers.data(), nullptr);
    DeregisterEventSource(log);
    return written != FALSE;
  } catch (...) {
    return false;
  }
}

}  // namespace zrkq
