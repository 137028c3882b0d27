// The Event Log entry of a run: ID, type and strings from the outcome and the log texts.
// (Writing it is checked end to end under wine: tests/e2e.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/run_event.h"
#include "app/unattended_run.h"
#include "platform/text.h"

namespace zrkq {
namespace {

TEST(RunEvent, TypeFollowsTheOutcome) {
  const struct {
    uint32_t Id;
    TEventType Type;
  } cases[] = {
      {kExitSucceeded, TEventType::Information},    {kEventNothingNeeded, TEventType::Information},
      {kExitRouteNotVerified, TEventType::Warning}, {kExitSettingsUnreadable, TEventType::Error},
      {kExitLoginRefused, TEventType::Error},       {kExitHangUpFailed, TEventType::Error},
      {kExitRouteRepairFailed, TEventType::Error},
  };
  for (const auto& c : cases) EXPECT_EQ(EventTypeOf(c.Id), c.Type) << c.Id;
  // The run that found nothing to do has an ID of its own, which no exit code takes.
  for (int code :
       {kExitSucceeded, kExitSettingsUnreadable, kExitRouteNotVerified, kExitAlreadyRunning, kExitBadCommandLine})
    EXPECT_NE(kEventNothingNeeded, static_cast<uint32_t>(code));
  // The /ifneeded run that left a working line alone ends with 0 but reports its own ID.
  EXPECT_EQ(EventIdOf(TRunOutcome::NothingNeeded), kEventNothingNeeded);
  EXPECT_EQ(EventIdOf(TRunOutcome::Succeeded), static_cast<uint32_t>(kExitSucceeded));
  EXPECT_EQ(EventIdOf(TRunOutcome::LoginRefused), static_cast<uint32_t>(kExitLoginRefused));
}

TEST(RunEvent, StringsAreTheLineAndTheEntriesOneALine) {
  const TRunEvent failed = MakeRunEvent(kExitLoginRefused, true, {u"【A】one", u"【B】two"});
  EXPECT_EQ(failed.Id, 15u);
  EXPECT_EQ(failed.Type, TEventType::Error);
  EXPECT_EQ(failed.Strings, (std::vector<std::u16string>{u"ＺＯＲＡ３クラウド", u"【A】one\r\n【B】two"}));
  const TRunEvent clean = MakeRunEvent(kExitSucceeded, false, {});
  EXPECT_EQ(clean.Strings, (std::vector<std::u16string>{u"ＱＶ３クラウド", u"-"}));
}

// The Event Log takes at most 31,839 characters a string: long entries are cut, never
// inside a surrogate pair.
TEST(RunEvent, LongEntriesAreCut) {
  const std::u16string pair = u"😀";
  for (size_t before : {kEventEntriesLimit - 1, kEventEntriesLimit - 2}) {
    const std::u16string entry = std::u16string(before, u'x') + pair + std::u16string(100, u'y');
    const std::u16string text = MakeRunEvent(kExitDialFailed, true, {entry}).Strings.at(1);
    EXPECT_LE(text.size(), kEventEntriesLimit + 1);
    EXPECT_EQ(text.substr(text.size() - 1), kEventTextCut);
    EXPECT_EQ(entry.compare(0, text.size() - 1, text, 0, text.size() - 1), 0);
    const char16_t last = text[text.size() - 2];
    EXPECT_FALSE(last >= 0xD800 && last <= 0xDBFF) << "half a surrogate pair at the cut";
  }
}

}  // namespace
}  // namespace zrkq
