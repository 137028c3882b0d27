// UsableCpuCount follows the CPUs the process is given (the affinity mask), not the
// machine's count.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/cpu_count.h"
#include "unit/platform/cpu_affinity.h"

using namespace zrkq;

TEST(UsableCpuCount, FollowsTheAffinityMask) {
  test::TCpuAffinityScope affinity;
  const unsigned available = affinity.Available();
  ASSERT_GE(available, 1u);
  EXPECT_EQ(UsableCpuCount(), available);
  EXPECT_LE(UsableCpuCount(), std::max(1u, std::thread::hardware_concurrency()));
  for (const unsigned count : {1u, 2u, 3u}) {
    if (count > available) break;
    SCOPED_TRACE(count);
    if (!affinity.Narrow(count)) GTEST_SKIP() << "this system does not narrow the affinity mask";
    EXPECT_EQ(UsableCpuCount(), count);
  }
}
