// The Task Scheduler as zrkqadmin schedule uses it: tasks of the root folder, by name.
// Windows: schedule_platform_win32.cpp (Task Scheduler 2.0, ITaskService, loaded only
// when the command runs); the host has no task scheduler (schedule_platform_posix.cpp).
//
// Errors are raised as CommandError with a message that names the step and the cause
// (for example no rights: "run zrkqadmin as an administrator").
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/admin_schedule.h"

namespace zrkq::admin {

// Whether this build can reach a task scheduler at all.
bool HasTaskScheduler();

// Registers the task under name (root folder), replacing one of that name. Returns the
// parts of the principal and settings that the task service does not implement and
// that were therefore left out (none on Windows; wine's service lacks some).
std::vector<std::string> RegisterTask(const std::u16string& name, const TTaskState& task);

// The task of that name as the scheduler holds it; nullopt when there is none. Parts
// that cannot be read are reported in unreadable (one text each).
std::optional<TTaskState> ReadTask(const std::u16string& name, std::vector<std::string>& unreadable);

// Deletes the task; false when there was none.
bool DeleteTask(const std::u16string& name);

}  // namespace zrkq::admin
