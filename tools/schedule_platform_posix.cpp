// The host has no task scheduler: schedule says that it needs Windows.
#include "tools/admin_cli.h"
#include "tools/schedule_platform.h"

namespace zrkq::admin {
namespace {

[[noreturn]] void NoScheduler() { throw CommandError{"schedule needs Windows"}; }

}  // namespace

bool HasTaskScheduler() { return false; }
std::vector<std::string> RegisterTask(const std::u16string&, const TTaskState&) { NoScheduler(); }
std::optional<TTaskState> ReadTask(const std::u16string&, std::vector<std::string>&) { NoScheduler(); }
bool DeleteTask(const std::u16string&) { NoScheduler(); }

}  // namespace zrkq::admin
