// The processors this process may run on, for work shared out over threads.
#pragma once

namespace zrkq {

// How many CPUs the process is allowed to use: on Linux those of its affinity mask
// (sched_getaffinity: a CPU set, taskset, a container's cpuset), on Windows those of the
// process affinity mask (a job object or start /affinity narrows it). At least 1; the
// machine's count when the system cannot say.
unsigned UsableCpuCount();

}  // namespace zrkq
