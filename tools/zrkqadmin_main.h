// The part of the zrkqadmin entry that is the same on every platform: the standard
// streams as the CLI's byte sinks, and the exit code.
#pragma once

#include <string>
#include <vector>

namespace zrkq::admin {

// Runs the CLI on stdin/stdout/stderr, which must already carry bytes unchanged.
int RunAdminOnStandardStreams(const std::vector<std::u16string>& args);

}  // namespace zrkq::admin
