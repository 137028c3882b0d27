// zrkqadmin schedule: the task it makes, the judgement of a task read back, and the
// command line. The registration in the Task Scheduler runs under wine in
// tests/support (schedule_e2e.py).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "tools/admin_schedule.h"
#include "unit/tools/admin_capture.h"

namespace zrkq {
namespace {

using admin::TScheduleRequest;
using admin::TTaskState;
using admin::TTriggerKind;

// Builds the reference request: all three event triggers plus a daily time. The install folder
// holds spaces and parentheses, so the quoting of the program path is tested too.
TScheduleRequest Everything() {
  TScheduleRequest r;
  r.InstallFolder = u"C:\\Program Files (x86)\\ZRKQConfirmConnect";
  r.Line = u"qv";
  r.AtLogon = r.AtStartup = r.OnNetworkChange = true;
  // 3 * 60 + 7 = 187 minutes after midnight. The task must carry it as DailyMinute 187, and the
  // record must hold it as "daily=03:07", which the refusal test searches for.
  r.DailyMinute = 3 * 60 + 7;
  // The task must render it as the duration "PT4M" on each event trigger, and the record as
  // "delay=4".
  r.DelayMinutes = 4;
  return r;
}

TEST(ScheduleTask, RunsTheToolUnattendedAsSystemWithEveryTrigger) {
  const TTaskState task = admin::TaskOf(Everything());
  // The program quoted: a folder with spaces must not start C:\Program.exe.
  EXPECT_EQ(task.Command, u"\"C:\\Program Files (x86)\\ZRKQConfirmConnect\\ZRKQConfirmConnect.exe\"");
  // The arguments pass the line as /line:qv and add /quiet and /ifneeded. The hand-change test
  // expects a missing /ifneeded to be reported together with the value the task was made with.
  EXPECT_EQ(task.Arguments, u"/line:qv /quiet /ifneeded");
  EXPECT_EQ(task.WorkingDirectory, u"C:\\Program Files (x86)\\ZRKQConfirmConnect");
  // S-1-5-18 is the well-known SID of the local system account, the "as system" in the test name.
  EXPECT_EQ(task.UserId, u"S-1-5-18");
  EXPECT_TRUE(task.HighestRunLevel && task.ServiceAccountLogon && task.IgnoreNew && task.Enabled);
  // The triggers come in a fixed order: logon, startup, network connected, then daily. The indexes
  // below depend on that order.
  ASSERT_EQ(task.Triggers.size(), 4u);
  EXPECT_EQ(task.Triggers[0].Kind, TTriggerKind::Logon);
  EXPECT_EQ(task.Triggers[1].Kind, TTriggerKind::Startup);
  EXPECT_EQ(task.Triggers[2].Kind, TTriggerKind::NetworkConnected);
  EXPECT_NE(task.Triggers[2].Query.find(u"Microsoft-Windows-NetworkProfile/Operational"), std::u16string::npos);
  EXPECT_NE(task.Triggers[2].Query.find(u"EventID=10000"), std::u16string::npos);
  // Only the three event triggers carry the request's DelayMinutes. The daily trigger gets a fixed
  // five-minute random delay instead, whatever the request says.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(task.Triggers[i].Delay, u"PT4M") << i;
  EXPECT_EQ(task.Triggers[3].Kind, TTriggerKind::Daily);
  EXPECT_EQ(task.Triggers[3].DailyMinute, 187);
  EXPECT_EQ(task.Triggers[3].RandomDelay, u"PT5M");
  EXPECT_EQ(admin::TaskName(u"qv"), u"ZRKQConfirmConnect qv");
}

// Runs for the full request and for one with only the daily trigger. Each task must survive a trip
// through its Record text and come back equal.
TEST(ScheduleTask, RecordGivesBackTheRequestAndATaskAsMadeHasNoDifference) {
  TScheduleRequest only = Everything();
  only.AtLogon = only.AtStartup = only.OnNetworkChange = false;
  for (const TScheduleRequest& request : {Everything(), only}) {
    const TTaskState task = admin::TaskOf(request);
    const auto back = admin::RequestOfRecord(task.Record);
    ASSERT_TRUE(back) << Utf16ToUtf8(task.Record);
    // The whole TTaskState is compared, so the record must hold every field that TaskOf reads from
    // a request.
    EXPECT_EQ(admin::TaskOf(*back), task);
    EXPECT_TRUE(admin::TaskDifferences(task, task).empty());
  }
}

TEST(ScheduleTask, RecordNotWrittenByTheCommandIsRefused) {
  const std::u16string good = admin::TaskOf(Everything()).Record;
  // Returns the good record with the first occurrence of `from` replaced by `to`. Each `from` must
  // occur in the record: if find returns npos, replace throws std::out_of_range.
  auto replaced = [&](const std::u16string& from, const std::u16string& to) {
    std::u16string r = good;
    r.replace(r.find(from), from.size(), to);
    return r;
  };
  // Each entry breaks one rule: an empty text, another header number, an unknown line, an unknown
  // trigger, hour 25, a delay of 0 and a delay of 60, a relative folder, a triggers line out of
  // its place, and a key after the last one.
  const std::vector<std::u16string> bad = {
      u"",
      replaced(u"zrkqadmin schedule 1", u"zrkqadmin schedule 2"),
      replaced(u"line=qv", u"line=kq"),
      replaced(u"triggers=logon", u"triggers=weekly"),
      replaced(u"daily=03:07", u"daily=25:00"),
      replaced(u"delay=4", u"delay=0"),
      replaced(u"delay=4", u"delay=60"),
      replaced(u"install=C:\\", u"install=relative\\"),
      replaced(u"\nline=qv\ntriggers=", u"\ntriggers=logon\nline=qv\ntriggers="),
      good + u"\nextra=1",
  };
  for (const std::u16string& record : bad) EXPECT_FALSE(admin::RequestOfRecord(record)) << Utf16ToUtf8(record);
}

TEST(ScheduleTask, EveryHandChangeIsNamed) {
  const TTaskState made = admin::TaskOf(Everything());
  // Expect is looked for in the single difference joined with DescribeTask of the changed task.
  // Change is a capture-less lambda, so it converts to this function pointer.
  struct TCase {
    const char* Expect;
    void (*Change)(TTaskState&);
  };
  // A removed trigger and a changed delay are both reported as "the triggers". Only a changed
  // event query gets its own wording, "another event".
  const TCase cases[] = {
      {"the program", [](TTaskState& t) { t.Command = u"C:\\Users\\Public\\evil.exe"; }},
      {"the arguments: '/line:qv /quiet' (made as '/line:qv /quiet /ifneeded')",
       [](TTaskState& t) { t.Arguments = u"/line:qv /quiet"; }},
      {"the working folder", [](TTaskState& t) { t.WorkingDirectory = u"C:\\Temp"; }},
      {"the user", [](TTaskState& t) { t.UserId = u"S-1-5-21-1-2-3-1001"; }},
      {"highest privileges: no (made as yes)", [](TTaskState& t) { t.HighestRunLevel = false; }},
      {"ignore a new start", [](TTaskState& t) { t.IgnoreNew = false; }},
      {"enabled", [](TTaskState& t) { t.Enabled = false; }},
      {"actions: 2", [](TTaskState& t) { t.Actions = 2; }},
      {"the triggers", [](TTaskState& t) { t.Triggers.pop_back(); }},
      {"the triggers", [](TTaskState& t) { t.Triggers[0].Delay = u"PT0M"; }},
      {"another event", [](TTaskState& t) { t.Triggers[2].Query = u"<QueryList/>"; }},
  };
  for (const TCase& c : cases) {
    TTaskState read = made;
    c.Change(read);
    const std::vector<std::string> differences = admin::TaskDifferences(made, read);
    // Each edit touches one field, so exactly one difference must come back; a second one would
    // mean that fields are compared together.
    ASSERT_EQ(differences.size(), 1u) << c.Expect;
    // Joining the two texts lets the expected words come from either the difference or the task's
    // description.
    EXPECT_NE((differences[0] + admin::DescribeTask(read)).find(c.Expect), std::string::npos) << differences[0];
  }
}

TEST(ScheduleTask, ClockTimesAndInstallFolders) {
  // ParseClockTime returns minutes since midnight, so "23:59" gives 23 * 60 + 59 = 1439.
  EXPECT_EQ(admin::ParseClockTime(u"00:00"), 0);
  EXPECT_EQ(admin::ParseClockTime(u"23:59"), 23 * 60 + 59);
  // The bad inputs show that it takes exactly two digits, a colon and two digits, with hours up to
  // 23 and minutes up to 59. It accepts no single-digit hour, no missing colon, no trailing space
  // and no sign.
  for (const char16_t* bad : {u"24:00", u"12:60", u"3:00", u"03:0", u"0300", u"03:00 ", u"-1:00", u"", u"ab:cd"})
    EXPECT_FALSE(admin::ParseClockTime(bad)) << Utf16ToUtf8(bad);

  // Trailing separators and "." parts are dropped and doubled separators are collapsed. A drive
  // root keeps its backslash, so "C:\." becomes "C:\", not "C:".
  const std::pair<const char16_t*, const char16_t*> folders[] = {
      {u"C:\\Program Files (x86)\\ZRKQConfirmConnect\\.", u"C:\\Program Files (x86)\\ZRKQConfirmConnect"},
      {u"C:\\Tool\\", u"C:\\Tool"},
      {u"C:\\Tool\\\\.\\", u"C:\\Tool"},
      {u"C:\\", u"C:\\"},
      {u"C:\\.", u"C:\\"},
  };
  for (const auto& [given, trimmed] : folders) EXPECT_EQ(admin::TrimInstallFolder(given), trimmed);
}

// Each bad line must exit 1, print nothing on standard output, and put its reason and a pointer to
// schedule's help on standard error.
TEST(ScheduleCommand, BadCommandLinesAreRefusedBeforeTheSchedulerIsReached) {
  struct TCase {
    std::vector<std::u16string> Args;
    const char* Expect;
  };
  // Line names are case-sensitive: "zora" passes but "ZORA" and "kq" are refused. --at-logon and
  // --daily belong to --install only.
  const TCase cases[] = {
      {{u"schedule"}, "give one of --install DIR, --remove and --show"},
      {{u"schedule", u"--show", u"--remove"}, "give one of"},
      {{u"schedule", u"--install", u"C:\\T", u"--line", u"kq", u"--at-logon"}, "unknown product line 'kq'"},
      {{u"schedule", u"--install", u"C:\\T", u"--at-logon"}, "--install needs --line"},
      {{u"schedule", u"--install", u"C:\\T", u"--line", u"zora"}, "no trigger given"},
      {{u"schedule", u"--install", u"C:\\T", u"--line", u"zora", u"--daily", u"7:00"}, "bad --daily '7:00'"},
      {{u"schedule", u"--show", u"--at-logon"}, "--at-logon belongs to --install"},
      {{u"schedule", u"--remove", u"--daily", u"03:00"}, "--daily belongs to --install"},
      {{u"schedule", u"--remove", u"--line", u"ZORA"}, "unknown product line 'ZORA'"},
  };
  for (const TCase& c : cases) {
    // test::Admin runs the tool in-process and captures its exit code and both output streams.
    const test::TAdminRun run = test::Admin(c.Args);
    EXPECT_EQ(run.Code, 1) << c.Expect;
    EXPECT_EQ(run.Out, "");
    EXPECT_NE(run.Err.find(c.Expect), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("zrkqadmin schedule --help"), std::string::npos) << run.Err;
  }
}

#ifndef _WIN32
TEST(ScheduleCommand, SaysThatItNeedsWindowsOnTheHost) {
  // Off Windows, every mode fails with "schedule needs Windows", and only once its command line
  // has passed the checks above.
  for (const std::vector<std::u16string>& args : std::vector<std::vector<std::u16string>>{
           {u"schedule", u"--install", u"/opt/zrkq", u"--line", u"zora", u"--at-startup"},
           {u"schedule", u"--show"},
           {u"schedule", u"--remove", u"--line", u"qv"}}) {
    const test::TAdminRun run = test::Admin(args);
    EXPECT_EQ(run.Code, 1);
    EXPECT_EQ(run.Out, "");
    EXPECT_NE(run.Err.find("schedule needs Windows"), std::string::npos) << run.Err;
  }
}
#endif

}  // namespace
}  // namespace zrkq
