// zrkqadmin schedule: the scheduled self-repair of one product line, a Task Scheduler
// task that runs the tool unattended ("/line:… /quiet /ifneeded") as SYSTEM.
//
// The task as this command makes it is described by TTaskState, portable, so that the
// definition and the judgement of a task read back ("changed by hand") are the same code
// on every build. The Task Scheduler itself is reached through schedule_platform.h
// (Windows: the Task Scheduler 2.0 COM interface; the host has none).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/admin.h"

namespace zrkq::admin {

// Runs "schedule ..." (args[0] is the command name); nullopt for another command.
std::optional<int> RunScheduleCommand(const std::vector<std::u16string>& args, TAdminIO& io);

enum class TTriggerKind { Logon, Startup, NetworkConnected, Daily };

struct TTaskTrigger {
  TTriggerKind Kind = TTriggerKind::Logon;
  int DailyMinute = 0;         // Daily: minutes after midnight, local time
  std::u16string Delay;        // Logon, Startup, NetworkConnected: "PTnM" (a fixed delay)
  std::u16string RandomDelay;  // Daily: "PTnM" (drawn at each start)
  std::u16string Query;        // NetworkConnected: the event query (kNetworkConnectedQuery)
  bool operator==(const TTaskTrigger&) const = default;
};

// What this command sets in a task, and what it reads back of one.
struct TTaskState {
  std::u16string Record;   // the registration's documentation: what the task was made from
  std::u16string Command;  // the program
  std::u16string Arguments;
  std::u16string WorkingDirectory;
  size_t Actions = 1;     // how many actions the task has (the command's is the only one)
  std::u16string UserId;  // "S-1-5-18" (SYSTEM)
  bool HighestRunLevel = true;
  bool ServiceAccountLogon = true;  // the logon type of a service account (SYSTEM)
  bool IgnoreNew = true;            // MultipleInstancesPolicy: a start while one runs is ignored
  bool Enabled = true;
  std::vector<TTaskTrigger> Triggers;
  bool operator==(const TTaskState&) const = default;
};

// What the command line asks for.
struct TScheduleRequest {
  std::u16string InstallFolder;  // absolute, without a trailing delimiter
  std::u16string Line;           // "zora" or "qv"
  bool AtLogon = false, AtStartup = false, OnNetworkChange = false;
  std::optional<int> DailyMinute;
  int DelayMinutes = 3;  // the fixed delay of the logon, startup and network triggers
};

constexpr int kMaxDelayMinutes = 5;  // the random delay of the daily trigger, and the
                                     // bound of the fixed delays drawn for the others
constexpr char16_t kSystemSid[] = u"S-1-5-18";
// The system's event when a network connects (NetworkProfile, Operational log).
constexpr char16_t kNetworkConnectedQuery[] =
    u"<QueryList><Query Id=\"0\" Path=\"Microsoft-Windows-NetworkProfile/Operational\">"
    u"<Select Path=\"Microsoft-Windows-NetworkProfile/Operational\">"
    u"*[System[Provider[@Name='Microsoft-Windows-NetworkProfile'] and EventID=10000]]"
    u"</Select></Query></QueryList>";

// "ZRKQConfirmConnect zora" / "ZRKQConfirmConnect qv": the task's name in the root folder.
std::u16string TaskName(const std::u16string& line);

// The task that the request describes. Its Record carries the request, so that a task
// read back can be compared with the task it was made as (ExpectedFromRecord).
TTaskState TaskOf(const TScheduleRequest& request);

// The request that a task's Record describes; nullopt when the record is not one of
// ours (a task of that name made by someone else, or a record edited by hand).
std::optional<TScheduleRequest> RequestOfRecord(const std::u16string& record);

// The differences between the task as made and as read back, one short English text
// each ("action arguments are '...', made as '...'"); empty when they agree.
std::vector<std::string> TaskDifferences(const TTaskState& made, const TTaskState& read);

// "HH:MM" (00:00 .. 23:59) as minutes after midnight.
std::optional<int> ParseClockTime(const std::u16string& text);

// The folder given on the command line as the task's command takes it: trailing
// delimiters and a trailing "\." (an installer's "[INSTALLDIR]." that keeps its
// closing quote) taken off, a root ("C:\") kept.
std::u16string TrimInstallFolder(std::u16string folder);

// One task as "schedule --show" prints it (UTF-8 lines).
std::string DescribeTask(const TTaskState& task);

}  // namespace zrkq::admin
