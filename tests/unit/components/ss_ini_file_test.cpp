#include "components/ss_ini_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/file.h"
#include "unit/test_process.h"
#include "unit/test_util.h"

using namespace zrkq;

namespace {

// A manual clock that records every wait; a hook may act on the n-th wait, and each wait
// may overshoot (a busy machine).
class TRecordingClock : public TManualClock {
 public:
  TRecordingClock() : TManualClock({2024, 5, 6, 7, 8, 9, 0}) {}
  void Sleep(uint32_t ms) override {
    Waits.push_back(ms);
    TManualClock::Sleep(ms + Overshoot);
    if (OnSleep) OnSleep(static_cast<int>(Waits.size()));
  }
  std::vector<uint32_t> Waits;
  uint32_t Overshoot = 0;
  std::function<void(int)> OnSleep;
};

// Another process that holds `path` open with the given share mode until it is killed.
std::unique_ptr<test::TChildProcess> Hold(const test::TempDir& dir, const std::u16string& path,
                                          const std::u16string& mode) {
  const std::u16string marker = dir.Path() + kPathDelim + u"held-" + mode;
  auto holder = std::make_unique<test::TChildProcess>(test::TestProgramPath(u"zrkq_test_holdfile"),
                                                      std::vector<std::u16string>{path, mode, marker, u"60000"});
  EXPECT_TRUE(test::WaitForFile(marker, 20000)) << "the holder did not start";
  return holder;
}

struct TIniFixture : ::testing::Test {
  test::TempDir dir;
  std::u16string path = dir.Path() + kPathDelim + u"Setting.ini";
  TRecordingClock clock;
};

}  // namespace

// Held without sharing: 200 ms waits (each handling window messages) until more than 30
// retries are made, then EssIniError 9000.
TEST_F(TIniFixture, FileHeldWithoutSharingFailsAfterTheRetries) {
  const auto holder = Hold(dir, path, u"none");
  auto e = test::Catch<EssIniError>([&] { TssIniFile ini(path, false, clock); });
  ASSERT_TRUE(e) << "the occupancy check passed";
  EXPECT_EQ(e->ErrorCode, 9000);
  EXPECT_EQ(e->Message(), u"他のプロセスで利用されています");
  EXPECT_EQ(clock.Waits, std::vector<uint32_t>(31, 200u));
  EXPECT_EQ(clock.MessagePumps, 31);
}

// The other limit: more than 6,000 ms since the first probe ends the wait even when far
// fewer than 30 retries were made.
TEST_F(TIniFixture, WaitEndsAfterSixSecondsOnASlowClock) {
  const auto holder = Hold(dir, path, u"none");
  clock.Overshoot = 1000;  // each 200 ms wait takes 1.2 s
  EXPECT_TRUE(test::Catch<EssIniError>([&] { TssIniFile ini(path, false, clock); }));
  EXPECT_EQ(clock.Waits.size(), 6u) << "6.0 s after 5 waits is not more than 6 s; 7.2 s after the 6th is";
}

TEST_F(TIniFixture, FileReleasedDuringTheWaitPasses) {
  auto holder = Hold(dir, path, u"none");
  clock.OnSleep = [&](int n) {
    if (n == 3) holder.reset();  // the other program ends
  };
  EXPECT_NO_THROW(TssIniFile ini(path, false, clock));
  EXPECT_EQ(clock.Waits.size(), 3u);
}

// A reader elsewhere does not make the file occupied; nor does a missing file.
TEST_F(TIniFixture, FileHeldForReadingOrMissingPassesAtOnce) {
  for (const std::u16string mode : {u"read", u"readwrite"}) {
    const auto holder = Hold(dir, path, mode);
    EXPECT_NO_THROW(TssIniFile ini(path, false, clock)) << Utf16ToUtf8(mode);
  }
  EXPECT_NO_THROW(TssIniFile ini(dir.Path() + kPathDelim + u"missing.ini", false, clock));
  EXPECT_TRUE(clock.Waits.empty());
  EXPECT_FALSE(FileExists(dir.Path() + kPathDelim + u"missing.ini")) << "the check creates nothing";
}
