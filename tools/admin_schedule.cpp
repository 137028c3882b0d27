// zrkqadmin schedule: the command line, the task it makes and the judgement of a task
// read back.
#include "tools/admin_schedule.h"

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/folder_trust.h"
#include "platform/text.h"
#include "tools/admin_cli.h"
#include "tools/schedule_platform.h"

namespace zrkq::admin {
namespace {

// Help text handed to RunFromTable through the command table at the end of this file.
constexpr char kScheduleHelp[] =
    "Usage: zrkqadmin schedule --install DIR --line zora|qv [--at-logon] [--at-startup]\n"
    "                          [--on-network-change] [--daily HH:MM]\n"
    "       zrkqadmin schedule --remove [--line zora|qv]\n"
    "       zrkqadmin schedule --show [--line zora|qv]\n"
    "\n"
    "Scheduled self-repair (Windows, as an administrator): one Task Scheduler task per\n"
    "product line, named \"ZRKQConfirmConnect zora\" or \"ZRKQConfirmConnect qv\", that runs\n"
    "  \"DIR\\ZRKQConfirmConnect.exe\" /line:LINE /quiet /ifneeded\n"
    "as SYSTEM with the highest privileges. A start while the task still runs is\n"
    "ignored.\n"
    "\n"
    "  --install DIR        register the task for the install folder DIR: it must hold\n"
    "                       ZRKQConfirmConnect.exe and ZRCON64\\ZRCON64.exe, and nobody\n"
    "                       but administrators may be able to change it. A task of the\n"
    "                       line that exists is replaced (and the output says so)\n"
    "  --line zora|qv       the product line (ZORA3 cloud or QV3 cloud)\n"
    "  --at-logon           when any user logs on\n"
    "  --at-startup         when the system starts\n"
    "  --on-network-change  when a network connects (NetworkProfile event 10000)\n"
    "  --daily HH:MM        every day at that local time, with a random delay of up\n"
    "                       to 5 minutes at each start\n"
    "                       (at least one trigger is required; the logon, startup and\n"
    "                       network triggers wait a delay of 1 to 5 minutes drawn once\n"
    "                       per machine, so that a fleet does not start at one second)\n"
    "  --remove             remove the task of the line, or of both lines without\n"
    "                       --line; a task that is not there is no error\n"
    "  --show               print the tasks (or the line's), and whether one was\n"
    "                       changed since zrkqadmin made it\n"
    "\n"
    "Exits with 0 on success; 1 for bad arguments, a folder that is no install folder,\n"
    "no rights, and on systems without the Task Scheduler.\n";

// The two product lines, in the order Remove and Show walk them; KnownLine accepts exactly these
// two.
const char16_t* const kLines[] = {u"zora", u"qv"};

bool KnownLine(const std::u16string& line) { return line == kLines[0] || line == kLines[1]; }

// Formats minutes after midnight as HH:MM: hours and minutes each give two digits and a colon, and
// the last colon is dropped, so 545 gives "09:05:" and then "09:05".
std::u16string Clock(int minute) {
  std::u16string text;
  for (int v : {minute / 60, minute % 60}) {
    text += static_cast<char16_t>(u'0' + v / 10);
    text += static_cast<char16_t>(u'0' + v % 10);
    text += u':';
  }
  text.pop_back();
  return text;
}

// An ISO 8601 duration of whole minutes, the form the Task Scheduler takes for delays: 3 gives
// "PT3M".
std::u16string Minutes(int n) { return u"PT" + Utf8ToUtf16(std::to_string(n)) + u"M"; }

std::optional<int> Number(const std::u16string& text) {
  const std::optional<uint32_t> n = DecimalArgument(text, 4);
  if (!n) return std::nullopt;
  return static_cast<int>(*n);
}

// These words are written into the record's triggers= line as well as into printed texts;
// RequestOfRecord parses the same four words back, so a record written with other words would no
// longer be recognised.
const char* KindName(TTriggerKind kind) {
  switch (kind) {
    case TTriggerKind::Logon: return "logon";
    case TTriggerKind::Startup: return "startup";
    case TTriggerKind::NetworkConnected: return "network";
    case TTriggerKind::Daily: return "daily";
  }
  return "?";
}

// One trigger as a short text: a daily trigger at 450 minutes with a random delay of PT5M gives
// "daily at 07:30, random delay PT5M", and the network query is named only when it is not the
// standard one.
std::string TriggerText(const TTaskTrigger& t) {
  std::string text = KindName(t.Kind);
  if (t.Kind == TTriggerKind::Daily) text += " at " + U8(Clock(t.DailyMinute));
  if (!t.Delay.empty()) text += ", delay " + U8(t.Delay);
  if (!t.RandomDelay.empty()) text += ", random delay " + U8(t.RandomDelay);
  if (t.Kind == TTriggerKind::NetworkConnected && t.Query != kNetworkConnectedQuery)
    text += ", on another event: " + U8(t.Query);
  return text;
}

std::string Quoted(const std::u16string& s) {
  std::string text(1, '\'');
  text.append(U8(s)).push_back('\'');
  return text;
}

// Accepts only a drive letter, a colon and a backslash at the start ("C:\..."); relative paths,
// "C:folder" and UNC paths are refused.
bool IsDriveAbsolute(const std::u16string& path) {
  return path.size() >= 3 && ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z')) &&
         path[1] == u':' && path[2] == u'\\';
}

// Any nonzero result of GetAttributesOf counts as not a file, as does a path whose attributes mark
// a folder.
bool IsFile(const std::u16string& path) {
  uint32_t attributes = 0;
  return GetAttributesOf(path, attributes) == 0 && (attributes & kFileAttributeDirectory) == 0;
}

// --line, checked; empty when not given.
std::u16string LineOf(const TParsedArgs& p) {
  const std::u16string* line = p.Value(u"--line");
  if (!line) return {};
  if (!KnownLine(*line)) Usage(p, "unknown product line '" + U8(*line) + "' (zora or qv)");
  return *line;
}

// Install, Remove and Show call this only after their arguments are checked, so bad arguments are
// reported as usage errors on every system.
void RequireScheduler() {
  if (!HasTaskScheduler())
    throw CommandError{"schedule needs Windows: the scheduled self-repair is a task of the Windows Task Scheduler"};
}

// Checks the arguments first, then the folder, and only then touches the Task Scheduler; each
// failure throws before anything is registered.
int Install(const TParsedArgs& p, TAdminIO& io) {
  TScheduleRequest request;
  request.Line = LineOf(p);
  if (request.Line.empty()) Usage(p, "--install needs --line zora|qv");
  request.AtLogon = p.Has(u"--at-logon");
  request.AtStartup = p.Has(u"--at-startup");
  request.OnNetworkChange = p.Has(u"--on-network-change");
  if (const std::u16string* daily = p.Value(u"--daily")) {
    request.DailyMinute = ParseClockTime(*daily);
    if (!request.DailyMinute) Usage(p, "bad --daily '" + U8(*daily) + "' (HH:MM, 00:00 to 23:59)");
  }
  if (!request.AtLogon && !request.AtStartup && !request.OnNetworkChange && !request.DailyMinute)
    Usage(p, "no trigger given (--at-logon, --at-startup, --on-network-change or --daily HH:MM)");
  // Install runs only when --install has a value, so the pointer is not null here; the folder is
  // trimmed before every check, so "C:\Tools\" and "C:\Tools" make the same task.
  request.InstallFolder = TrimInstallFolder(*p.Value(u"--install"));
  RequireScheduler();

  const std::u16string& folder = request.InstallFolder;
  // The task runs as SYSTEM, so the folder must be an absolute drive path, and both program files
  // checked next must exist there as files, not folders.
  if (!IsDriveAbsolute(folder))
    throw CommandError{"\"" + U8(folder) + "\" is not an install folder: give its full path (C:\\...)"};
  for (const char16_t* file : {u"ZRKQConfirmConnect.exe", u"ZRCON64\\ZRCON64.exe"}) {
    if (!IsFile(folder + u"\\" + file))
      throw CommandError{"\"" + U8(folder) + "\" is not an install folder: " + U8(file) + " is missing"};
  }
  // Any verdict of JudgeFolderTrust other than Trusted is refused, and its text is given as the
  // reason.
  const TFolderTrust trust = JudgeFolderTrust(folder);
  if (trust != TFolderTrust::Trusted)
    throw CommandError{"\"" + U8(folder) + "\" is not an install folder that a task of SYSTEM may start from: " +
                       U8(FolderTrustText(trust))};

  // The fixed delay of the logon, startup and network triggers is drawn once per install in
  // 1..kMaxDelayMinutes and kept in the record, so that Show can rebuild the same task.
  std::random_device random;
  request.DelayMinutes = std::uniform_int_distribution<int>(1, kMaxDelayMinutes)(random);
  const std::u16string name = TaskName(request.Line);
  std::vector<std::string> unreadable;
  // The task is read before registering only to tell "replaced" from "registered" in the output;
  // the list of unreadable parts is not used here.
  const bool existed = ReadTask(name, unreadable).has_value();
  const TTaskState task = TaskOf(request);
  // RegisterTask returns the parts that the system's scheduler did not take; the task is
  // registered without them, and each is named as a warning after the description.
  const std::vector<std::string> missing = RegisterTask(name, task);
  io.WriteOut(std::string(existed ? "replaced the existing task \"" : "registered the task \"") + U8(name) + "\"\n");
  io.WriteOut(DescribeTask(task));
  for (const std::string& part : missing)
    io.WriteErr(MessagePrefix(p.Command) + "warning: this system's task scheduler does not take " + part +
                "; the task is registered without it\n");
  return 0;
}

// Without --line both lines are handled; the result of DeleteTask only chooses the message, so a
// missing task still ends with 0.
int Remove(const TParsedArgs& p, TAdminIO& io) {
  const std::u16string line = LineOf(p);
  RequireScheduler();
  for (const char16_t* each : kLines) {
    if (!line.empty() && line != each) continue;
    const std::u16string name = TaskName(each);
    io.WriteOut((DeleteTask(name) ? "removed the task \"" : "no task \"") + U8(name) + "\"\n");
  }
  return 0;
}

// Each task read back is compared with the task its own record describes. Parts that could not be
// read are listed first, and a record that does not parse goes ahead of them, since there is then
// nothing to compare.
int Show(const TParsedArgs& p, TAdminIO& io) {
  const std::u16string line = LineOf(p);
  RequireScheduler();
  for (const char16_t* each : kLines) {
    if (!line.empty() && line != each) continue;
    const std::u16string name = TaskName(each);
    std::vector<std::string> unreadable;
    const std::optional<TTaskState> task = ReadTask(name, unreadable);
    if (!task) {
      io.WriteOut("task \"" + U8(name) + "\": none\n");
      continue;
    }
    io.WriteOut("task \"" + U8(name) + "\":\n" + DescribeTask(*task));
    std::vector<std::string> changes = unreadable;
    const std::optional<TScheduleRequest> request = RequestOfRecord(task->Record);
    if (!request) {
      changes.insert(changes.begin(), "its record is not one that zrkqadmin wrote");
    } else {
      // TaskOf rebuilds the whole expected state from the request, including the same drawn delay,
      // and TaskDifferences names each field that differs.
      for (std::string& d : TaskDifferences(TaskOf(*request), *task)) changes.push_back(std::move(d));
    }
    if (changes.empty()) {
      io.WriteOut("  as zrkqadmin made it\n");
    } else {
      io.WriteOut("  CHANGED since zrkqadmin made it (by hand or by another program):\n");
      for (const std::string& c : changes) io.WriteOut("    " + c + "\n");
    }
  }
  return 0;
}

// Exactly one of the three modes must be given; the trigger options are refused outside --install
// rather than ignored.
int ScheduleCommand(const TParsedArgs& p, TAdminIO& io) {
  const bool install = p.Value(u"--install") != nullptr;
  const int modes = int{install} + int{p.Has(u"--remove")} + int{p.Has(u"--show")};
  if (modes != 1) Usage(p, "give one of --install DIR, --remove and --show");
  if (!install) {
    for (const char16_t* option : {u"--at-logon", u"--at-startup", u"--on-network-change"})
      if (p.Has(option)) Usage(p, U8(option) + " belongs to --install");
    if (p.Value(u"--daily")) Usage(p, "--daily belongs to --install");
  }
  if (install) return Install(p, io);
  return p.Has(u"--remove") ? Remove(p, io) : Show(p, io);
}

}  // namespace

std::optional<int> RunScheduleCommand(const std::vector<std::u16string>& args, TAdminIO& io) {
  // Built once, on first use; each option pair gives the option's name and whether it takes a
  // value.
  static const std::vector<TCommand> commands = {
      {"schedule",
       {{u"--install", true},
        {u"--line", true},
        {u"--at-logon", false},
        {u"--at-startup", false},
        {u"--on-network-change", false},
        {u"--daily", true},
        {u"--remove", false},
        {u"--show", false}},
       0,
       0,
       "",
       kScheduleHelp,
       &ScheduleCommand},
  };
  return RunFromTable(commands, args, io);
}

// The name under which Install registers the task and Remove and Show look it up; the line is not
// checked here.
std::u16string TaskName(const std::u16string& line) { return u"ZRKQConfirmConnect " + line; }

// Needs exactly five characters with a colon in the middle: "7:30" and "07:5" are refused, and
// "07:30" gives 450.
std::optional<int> ParseClockTime(const std::u16string& text) {
  if (text.size() != 5 || text[2] != u':') return std::nullopt;
  const std::optional<int> h = Number(text.substr(0, 2)), m = Number(text.substr(3, 2));
  if (!h || !m || *h > 23 || *m > 59) return std::nullopt;
  return *h * 60 + *m;
}

// Takes off a trailing "\." or delimiter one character at a time while more than three remain:
// "C:\Tools\." loses ".", then "\", and gives "C:\Tools", while "C:\." stops at "C:\", so a drive
// root is kept.
std::u16string TrimInstallFolder(std::u16string folder) {
  for (;;) {
    if (folder.size() > 3 && (folder.ends_with(u"\\.") || folder.back() == u'\\' || folder.back() == u'/')) {
      folder.pop_back();
    } else {
      return folder;
    }
  }
}

// Triggers are added in the fixed order logon, startup, network, daily, whatever the order of the
// arguments, so the same request always gives the same trigger list and record.
TTaskState TaskOf(const TScheduleRequest& r) {
  TTaskState task;
  // The program path is quoted, so an install folder with spaces still names one program.
  task.Command = u"\"" + r.InstallFolder + u"\\ZRKQConfirmConnect.exe\"";
  task.Arguments = u"/line:" + r.Line + u" /quiet /ifneeded";
  task.WorkingDirectory = r.InstallFolder;
  task.UserId = kSystemSid;
  const std::u16string delay = Minutes(r.DelayMinutes);
  if (r.AtLogon) task.Triggers.push_back({TTriggerKind::Logon, 0, delay, {}, {}});
  if (r.AtStartup) task.Triggers.push_back({TTriggerKind::Startup, 0, delay, {}, {}});
  if (r.OnNetworkChange)
    task.Triggers.push_back({TTriggerKind::NetworkConnected, 0, delay, {}, kNetworkConnectedQuery});
  // The daily trigger has no fixed delay; it gets a random delay of up to kMaxDelayMinutes, drawn
  // by the scheduler at each start.
  if (r.DailyMinute) task.Triggers.push_back({TTriggerKind::Daily, *r.DailyMinute, {}, Minutes(kMaxDelayMinutes), {}});
  // One "key=value" a line; the folder is last, so that it may hold any character but
  // a line break (which no Windows path holds).
  std::u16string triggers;
  for (const TTaskTrigger& t : task.Triggers) {
    if (!triggers.empty()) triggers.push_back(u',');
    triggers.append(Utf8ToUtf16(KindName(t.Kind)));
  }
  std::u16string& record = task.Record;
  // For line qv, triggers logon and daily at 07:30, delay 3 and folder C:\T, the record reads
  // "zrkqadmin schedule 1\nline=qv\ntriggers=logon,daily\ndaily=07:30\ndelay=3\ninstall=C:\T";
  // daily= stays empty when there is no daily trigger.
  record.append(u"zrkqadmin schedule 1\nline=").append(r.Line);
  record.append(u"\ntriggers=").append(triggers);
  record.append(u"\ndaily=").append(r.DailyMinute ? Clock(*r.DailyMinute) : u"");
  record.append(u"\ndelay=").append(Utf8ToUtf16(std::to_string(r.DelayMinutes)));
  record.append(u"\ninstall=").append(r.InstallFolder);
  return task;
}

// Parses strictly the six-line layout that TaskOf writes; a record with a trailing line break
// gives a seventh, empty line and is refused.
std::optional<TScheduleRequest> RequestOfRecord(const std::u16string& record) {
  std::vector<std::u16string> lines;
  size_t start = 0;
  for (size_t end; (end = record.find(u'\n', start)) != std::u16string::npos; start = end + 1)
    lines.push_back(record.substr(start, end - start));
  lines.push_back(record.substr(start));
  if (lines.size() != 6 || lines[0] != u"zrkqadmin schedule 1") return std::nullopt;
  const char16_t* keys[] = {u"line=", u"triggers=", u"daily=", u"delay=", u"install="};
  std::u16string values[5];
  for (int i = 0; i < 5; ++i) {
    if (!lines[i + 1].starts_with(keys[i])) return std::nullopt;
    values[i] = lines[i + 1].substr(std::char_traits<char16_t>::length(keys[i]));
  }
  TScheduleRequest r;
  r.Line = values[0];
  if (!KnownLine(r.Line)) return std::nullopt;
  // A comma is appended so that every item, including the last, ends at a comma; an empty
  // triggers= value gives one empty item, which is refused.
  std::u16string kinds = values[1] + u",";
  std::u16string expected;
  for (size_t s = 0, e; (e = kinds.find(u',', s)) != std::u16string::npos; s = e + 1) {
    const std::u16string kind = kinds.substr(s, e - s);
    if (kind == u"logon") {
      r.AtLogon = true;
    } else if (kind == u"startup") {
      r.AtStartup = true;
    } else if (kind == u"network") {
      r.OnNetworkChange = true;
    } else if (kind == u"daily") {
      // daily= is read only when daily is listed; a daily= value without it is caught by the round
      // trip below.
      r.DailyMinute = ParseClockTime(values[2]);
      if (!r.DailyMinute) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  const std::optional<int> delay = Number(values[3]);
  // The stored delay must lie in 1..kMaxDelayMinutes, the range Install draws from.
  if (!delay || *delay < 1 || *delay > kMaxDelayMinutes) return std::nullopt;
  r.DelayMinutes = *delay;
  r.InstallFolder = values[4];
  if (!IsDriveAbsolute(r.InstallFolder)) return std::nullopt;
  // The record must be the one this request writes (no reordered or repeated parts).
  if (TaskOf(r).Record != record) return std::nullopt;
  return r;
}

// Compares field by field, leaving out the record. Each difference reads "what: 'read' (made as
// 'made')", and the triggers are compared as one ordered list.
std::vector<std::string> TaskDifferences(const TTaskState& made, const TTaskState& read) {
  std::vector<std::string> out;
  auto text = [&](const char* what, const std::u16string& m, const std::u16string& r) {
    if (m != r) out.push_back(std::string(what) + ": " + Quoted(r) + " (made as " + Quoted(m) + ")");
  };
  auto flag = [&](const char* what, bool m, bool r) {
    if (m != r) out.push_back(std::string(what) + ": " + (r ? "yes" : "no") + " (made as " + (m ? "yes" : "no") + ")");
  };
  if (read.Actions != made.Actions)
    out.push_back("actions: " + std::to_string(read.Actions) + " (made as " + std::to_string(made.Actions) + ")");
  text("the program", made.Command, read.Command);
  text("the arguments", made.Arguments, read.Arguments);
  text("the working folder", made.WorkingDirectory, read.WorkingDirectory);
  text("the user", made.UserId, read.UserId);
  flag("highest privileges", made.HighestRunLevel, read.HighestRunLevel);
  flag("the service account logon", made.ServiceAccountLogon, read.ServiceAccountLogon);
  flag("ignore a new start while running", made.IgnoreNew, read.IgnoreNew);
  flag("enabled", made.Enabled, read.Enabled);
  if (made.Triggers != read.Triggers) {
    auto list = [](const std::vector<TTaskTrigger>& triggers) {
      std::string s;
      for (const TTaskTrigger& t : triggers) s += (s.empty() ? "" : "; ") + TriggerText(t);
      return s.empty() ? std::string("none") : s;
    };
    out.push_back("the triggers: " + list(read.Triggers) + " (made as " + list(made.Triggers) + ")");
  }
  return out;
}

// Returns lines indented by two spaces; the SYSTEM SID is marked, and a trigger line is printed
// even when there are none.
std::string DescribeTask(const TTaskState& task) {
  std::string s;
  s += "  runs     " + U8(task.Command) + " " + U8(task.Arguments) + "\n";
  s += "  in       " + U8(task.WorkingDirectory) + "\n";
  s += "  as       " + U8(task.UserId) + (task.UserId == kSystemSid ? " (SYSTEM)" : "") +
       (task.HighestRunLevel ? ", highest privileges" : ", limited privileges") + "\n";
  s += std::string("  runs     ") + (task.IgnoreNew ? "never twice at once" : "also while a start still runs") +
       (task.Enabled ? "" : "; DISABLED") + "\n";
  for (const TTaskTrigger& t : task.Triggers) s += "  trigger  " + TriggerText(t) + "\n";
  if (task.Triggers.empty()) s += "  trigger  none\n";
  return s;
}

}  // namespace zrkq::admin
