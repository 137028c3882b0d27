// Windows: the Task Scheduler 2.0 COM interface (ITaskService). The task is built as an
// object (ITaskDefinition and its parts) and registered as such: no text of the command
// line is ever put into task XML or a command string.
//
// ole32 and oleaut32 are loaded from the system folder when the command runs, not
// imported: the other commands of zrkqadmin start without them (its imports are the
// system libraries alone).
#include <windows.h>
#include <taskschd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tools/admin_cli.h"
#include "tools/schedule_platform.h"

// The trigger interfaces that MinGW-w64's taskschd.h does not declare, as the Task
// Scheduler 2.0 documents them (methods after ITrigger's, in order).
struct ZrkqLogonTrigger : public ITrigger {
  // The slots of these interfaces follow ITrigger's in the order they are declared here, so this
  // order must not change. A call through the wrong slot would reach a different method of the
  // service's object.
  virtual HRESULT STDMETHODCALLTYPE get_Delay(BSTR* delay) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Delay(BSTR delay) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_UserId(BSTR* user) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_UserId(BSTR user) = 0;
};
struct ZrkqBootTrigger : public ITrigger {
  virtual HRESULT STDMETHODCALLTYPE get_Delay(BSTR* delay) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Delay(BSTR delay) = 0;
};
struct ZrkqEventTrigger : public ITrigger {
  // Subscription comes before Delay in this interface's slots, unlike the other two triggers.
  // ValueQueries is typed with void* because only its slot position is used and it is never
  // called.
  virtual HRESULT STDMETHODCALLTYPE get_Subscription(BSTR* query) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Subscription(BSTR query) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Delay(BSTR* delay) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Delay(BSTR delay) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ValueQueries(void** queries) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ValueQueries(void* queries) = 0;
};
// This ties an interface ID to each struct so that __uuidof(U) in TRef::As can query the service's
// trigger object for these interfaces.
__CRT_UUID_DECL(ZrkqLogonTrigger, 0x72dade38, 0xfae4, 0x4b3e, 0xba, 0xf4, 0x5d, 0x00, 0x9a, 0xf0, 0x2b, 0x1c)
__CRT_UUID_DECL(ZrkqBootTrigger, 0x2a9c35da, 0xd357, 0x41f4, 0xbb, 0xc1, 0x20, 0x7a, 0xc1, 0xb1, 0xf3, 0xcb)
__CRT_UUID_DECL(ZrkqEventTrigger, 0xd45b0167, 0x9653, 0x4eef, 0xb9, 0x4f, 0x07, 0x32, 0xca, 0x7a, 0xf2, 0x51)

namespace zrkq::admin {
namespace {

// {0F87369F-A4E5-4CFC-BD3E-73E6154572DD}
constexpr CLSID kTaskSchedulerClass = {0x0f87369f, 0xa4e5, 0x4cfc, {0xbd, 0x3e, 0x73, 0xe6, 0x15, 0x45, 0x72, 0xdd}};

// Both casts rely on wchar_t being 16 bits of UTF-16 on Windows, the same layout as char16_t. A
// null BSTR reads back as an empty string, as COM treats it.
const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
std::u16string U16(const wchar_t* s) { return s ? std::u16string(reinterpret_cast<const char16_t*>(s)) : u""; }

// Prints the HRESULT as eight upper-case hex digits, for example E_NOTIMPL as 0x80004001. The ten
// characters and the terminator fit in the 16-byte buffer.
std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

// Turns a failed step into a CommandError. Access denied gets the administrator hint, E_NOTIMPL
// says the system cannot do it, and any other code is shown in hex after "failed".
[[noreturn]] void Fail(const std::string& step, HRESULT hr) {
  if (hr == E_ACCESSDENIED || hr == HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED))
    throw CommandError{step + ": no rights (run zrkqadmin as an administrator)"};
  if (hr == E_NOTIMPL) throw CommandError{step + ": this system's task scheduler cannot do it (" + Hex(hr) + ")"};
  throw CommandError{step + " failed (" + Hex(hr) + ")"};
}

void Check(HRESULT hr, const char* step) {
  if (FAILED(hr)) Fail(step, hr);
}

// The functions of ole32 and oleaut32 that this file uses.
struct TCom {
  // These pointer types follow the signatures of CoInitializeEx, CoUninitialize,
  // CoInitializeSecurity, CoCreateInstance, SysAllocString and SysFreeString. They are filled once
  // by Com() and never changed.
  HRESULT(WINAPI* InitializeEx)(void*, DWORD) = nullptr;
  void(WINAPI* Uninitialize)() = nullptr;
  HRESULT(WINAPI* InitializeSecurity)
  (PSECURITY_DESCRIPTOR, LONG, void*, void*, DWORD, DWORD, void*, DWORD, void*) = nullptr;
  HRESULT(WINAPI* CreateInstance)(REFCLSID, LPUNKNOWN, DWORD, REFIID, void**) = nullptr;
  BSTR(WINAPI* AllocString)(const OLECHAR*) = nullptr;
  void(WINAPI* FreeString)(BSTR) = nullptr;
};

// A module that failed to load comes in as null and gets the same error as a missing export, so
// the command stops with a CommandError instead of calling through a null pointer.
template <typename F>
void Bind(HMODULE module, const char* name, F& function) {
  FARPROC p = module ? GetProcAddress(module, name) : nullptr;
  if (!p) throw CommandError{std::string("the system's COM library has no ") + name};
  function = reinterpret_cast<F>(reinterpret_cast<void*>(p));
}

// The table is built on the first call only, which C++ makes thread-safe. If a Bind throws, the
// static stays unbuilt and the next call tries again. The libraries are not freed here.
const TCom& Com() {
  static const TCom com = [] {
    TCom c;
    // The search is limited to the system folder, so neither library is taken from the
    // application's folder or the current directory.
    const HMODULE ole = LoadLibraryExW(L"ole32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    const HMODULE aut = LoadLibraryExW(L"oleaut32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    Bind(ole, "CoInitializeEx", c.InitializeEx);
    Bind(ole, "CoUninitialize", c.Uninitialize);
    Bind(ole, "CoInitializeSecurity", c.InitializeSecurity);
    Bind(ole, "CoCreateInstance", c.CreateInstance);
    Bind(aut, "SysAllocString", c.AllocString);
    Bind(aut, "SysFreeString", c.FreeString);
    return c;
  }();
  return com;
}

// Owns one BSTR, freed with SysFreeString when it goes. Out() lets a COM getter store a new string
// here, which this object then owns and frees.
class TBstr {
 public:
  TBstr() = default;
  // SysAllocString copies up to the first NUL, so text after an embedded NUL is dropped. An empty
  // string still gives a non-null empty BSTR, so only an allocation failure throws.
  explicit TBstr(const std::u16string& s) : FText(Com().AllocString(W(s))) {
    if (!FText) throw CommandError{"out of memory"};
  }
  ~TBstr() {
    if (FText) Com().FreeString(FText);
  }
  TBstr(const TBstr&) = delete;
  TBstr& operator=(const TBstr&) = delete;
  operator BSTR() const { return FText; }
  BSTR* Out() { return &FText; }
  std::u16string Text() const { return U16(FText); }

 private:
  BSTR FText = nullptr;
};

// Holds one COM reference and releases it on destruction or Reset. Out() and Void() hand the slot
// to a call that stores a new reference there.
template <typename T>
class TRef {
 public:
  TRef() = default;
  ~TRef() {
    if (FPtr) FPtr->Release();
  }
  TRef(const TRef&) = delete;
  TRef& operator=(const TRef&) = delete;
  T* operator->() const { return FPtr; }
  T* Get() const { return FPtr; }
  void Reset() {
    if (FPtr) FPtr->Release();
    FPtr = nullptr;
  }
  T** Out() { return &FPtr; }
  void** Void() { return reinterpret_cast<void**>(&FPtr); }
  template <typename U>
  HRESULT As(TRef<U>& other) const {
    return FPtr->QueryInterface(__uuidof(U), other.Void());
  }

 private:
  T* FPtr = nullptr;
};

// A zeroed VT_EMPTY VARIANT stands for an argument left out, as in Connect and in the password of
// RegisterTaskDefinition.
VARIANT Empty() {
  VARIANT v;
  ZeroMemory(&v, sizeof v);
  v.vt = VT_EMPTY;
  return v;
}

// The VARIANT only points at s and is never cleared, so the BSTR stays owned by its TBstr, which
// must outlive the call that uses the VARIANT.
VARIANT Text(BSTR s) {
  VARIANT v = Empty();
  v.vt = VT_BSTR;
  v.bstrVal = s;
  return v;
}

// COM for this thread and a connected task service, both let go at the end.
class TService {
 public:
  // The steps must run in this order: COM for this thread, its security, the service object, the
  // connection, then the root folder. Each step throws at its first failure. An S_FALSE from
  // InitializeEx means COM was already started, which still counts as success and still gets its
  // Uninitialize.
  TService() {
    const HRESULT init = Com().InitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(init)) Fail("starting COM", init);
    FInitialized = true;
    // The task service impersonates the caller; an earlier set-up of the process wins.
    Com().InitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT_PRIVACY, RPC_C_IMP_LEVEL_IMPERSONATE,
                             nullptr, 0, nullptr);
    Check(Com().CreateInstance(kTaskSchedulerClass, nullptr, CLSCTX_INPROC_SERVER, __uuidof(ITaskService),
                               FService.Void()),
          "reaching the Task Scheduler");
    // Four empty arguments connect to the local task service as the calling user.
    Check(FService->Connect(Empty(), Empty(), Empty(), Empty()), "connecting to the Task Scheduler");
    const TBstr root(u"\\");
    Check(FService->GetFolder(root, FRoot.Out()), "opening the Task Scheduler's root folder");
  }
  ~TService() {
    FRoot.Reset();  // the interfaces go before COM does
    FService.Reset();
    if (FInitialized) Com().Uninitialize();
  }
  TService(const TService&) = delete;
  TService& operator=(const TService&) = delete;

  // Both pointers are borrowed and stay valid only while this TService lives.
  ITaskService* Service() const { return FService.Get(); }
  ITaskFolder* Root() const { return FRoot.Get(); }

 private:
  bool FInitialized = false;
  TRef<ITaskService> FService;
  TRef<ITaskFolder> FRoot;
};

// A failure names the part being set, as in "setting the program of the task failed (0x...)".
void Put(HRESULT hr, const char* what) {
  if (FAILED(hr)) Fail(std::string("setting ") + what + " of the task", hr);
}

// Create adds the new trigger to the collection at once. The trigger is then queried for its own
// interface, and its properties are set on that interface.
void AddTrigger(ITriggerCollection* triggers, const TTaskTrigger& t, std::vector<std::string>& missing) {
  TRef<ITrigger> trigger;
  // Any kind other than Logon, Startup or Daily becomes an event trigger, which is how
  // NetworkConnected is made.
  const TASK_TRIGGER_TYPE2 type = t.Kind == TTriggerKind::Logon     ? TASK_TRIGGER_LOGON
                                  : t.Kind == TTriggerKind::Startup ? TASK_TRIGGER_BOOT
                                  : t.Kind == TTriggerKind::Daily   ? TASK_TRIGGER_DAILY
                                                                    : TASK_TRIGGER_EVENT;
  // This array is indexed by the integer value of Kind, so its order must match that of
  // TTriggerKind.
  const char* names[] = {"the logon trigger", "the startup trigger", "the network trigger", "the daily trigger"};
  const char* name = names[static_cast<int>(t.Kind)];
  if (const HRESULT hr = triggers->Create(type, trigger.Out()); FAILED(hr)) Fail(std::string("making ") + name, hr);
  const TBstr delay(t.Delay);
  // A property that this system's task service does not implement (wine's) is left out
  // with a warning, as in RegisterTask; the trigger itself must be there.
  auto set = [&](HRESULT hr, const char* what) {
    if (hr == E_NOTIMPL) {
      missing.push_back(std::string(what) + " of " + name);
    } else {
      Put(hr, name);
    }
  };
  switch (t.Kind) {
    case TTriggerKind::Logon: {
      TRef<ZrkqLogonTrigger> logon;
      Put(trigger.As(logon), name);
      set(logon->put_Delay(delay), "the delay");
      break;
    }
    case TTriggerKind::Startup: {
      TRef<ZrkqBootTrigger> boot;
      Put(trigger.As(boot), name);
      set(boot->put_Delay(delay), "the delay");
      break;
    }
    case TTriggerKind::NetworkConnected: {
      TRef<ZrkqEventTrigger> event;
      Put(trigger.As(event), name);
      set(event->put_Subscription(TBstr(t.Query)), "the event");
      set(event->put_Delay(delay), "the delay");
      break;
    }
    case TTriggerKind::Daily: {
      TRef<IDailyTrigger> daily;
      Put(trigger.As(daily), name);
      char start[32];
      // DailyMinute counts minutes after midnight, so 390 gives 390 / 60 = 6 and 390 % 60 = 30,
      // which is "T06:30:00" after a fixed day. DaysInterval 1 then repeats the trigger every day
      // from there.
      std::snprintf(start, sizeof start, "2026-01-01T%02d:%02d:00", t.DailyMinute / 60, t.DailyMinute % 60);
      set(daily->put_StartBoundary(TBstr(Utf8ToUtf16(start))), "the time");
      set(daily->put_DaysInterval(1), "the interval");
      set(daily->put_RandomDelay(TBstr(t.RandomDelay)), "the random delay");
      break;
    }
  }
}

// Both Win32 not-found codes, wrapped as HRESULTs, count as "no such task". The callers turn this
// into nullopt or false instead of an error.
bool NotFound(HRESULT hr) {
  return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}

// The triggers of a task read back: those of the kinds this command makes; any other
// is noted.
void ReadTriggers(ITaskDefinition* definition, TTaskState& task, std::vector<std::string>& notes) {
  // If the collection or its count cannot be read, one note is added and the task keeps no
  // triggers. The hr declared in the if carries whichever of the two calls failed into the note.
  TRef<ITriggerCollection> triggers;
  LONG count = 0;
  if (HRESULT hr = definition->get_Triggers(triggers.Out()); FAILED(hr) || FAILED(hr = triggers->get_Count(&count))) {
    notes.push_back("its triggers cannot be read (" + Hex(hr) + ")");
    return;
  }
  // Task Scheduler collections start at 1, so i runs from 1 to count inclusive.
  for (LONG i = 1; i <= count; ++i) {
    TRef<ITrigger> trigger;
    // This is only a starting value. If the item or its type cannot be read, the trigger is noted
    // and skipped.
    TASK_TRIGGER_TYPE2 type = TASK_TRIGGER_EVENT;
    if (FAILED(triggers->get_Item(i, trigger.Out())) || FAILED(trigger->get_Type(&type))) {
      notes.push_back("trigger " + std::to_string(i) + " cannot be read");
      continue;
    }
    TTaskTrigger t;
    TBstr delay, extra, random;
    // Each known kind overwrites hr with the first failing call or with the last getter's result.
    // The E_NOINTERFACE starting value never reaches the check at the end of the loop.
    HRESULT hr = E_NOINTERFACE;
    if (type == TASK_TRIGGER_LOGON) {
      TRef<ZrkqLogonTrigger> logon;
      t.Kind = TTriggerKind::Logon;
      if (SUCCEEDED(hr = trigger.As(logon))) hr = logon->get_Delay(delay.Out());
    } else if (type == TASK_TRIGGER_BOOT) {
      TRef<ZrkqBootTrigger> boot;
      t.Kind = TTriggerKind::Startup;
      if (SUCCEEDED(hr = trigger.As(boot))) hr = boot->get_Delay(delay.Out());
    } else if (type == TASK_TRIGGER_EVENT) {
      TRef<ZrkqEventTrigger> event;
      t.Kind = TTriggerKind::NetworkConnected;
      if (SUCCEEDED(hr = trigger.As(event)) && SUCCEEDED(hr = event->get_Delay(delay.Out())))
        hr = event->get_Subscription(extra.Out());
      t.Query = extra.Text();
    } else if (type == TASK_TRIGGER_DAILY) {
      TRef<IDailyTrigger> daily;
      short interval = 0;
      t.Kind = TTriggerKind::Daily;
      if (SUCCEEDED(hr = trigger.As(daily)) && SUCCEEDED(hr = daily->get_StartBoundary(extra.Out())) &&
          SUCCEEDED(hr = daily->get_RandomDelay(random.Out())))
        hr = daily->get_DaysInterval(&interval);
      const std::u16string start = extra.Text();
      // A boundary of the form YYYY-MM-DDTHH:MM:SS holds HH:MM at offsets 11 to 15. A text shorter
      // than 16 characters, or one ParseClockTime rejects, leaves DailyMinute at -1.
      const std::optional<int> minute = start.size() >= 16 ? ParseClockTime(start.substr(11, 5)) : std::nullopt;
      t.DailyMinute = minute.value_or(-1);
      t.RandomDelay = random.Text();
      // A daily trigger read in full that does not repeat every day, or whose time cannot be
      // parsed, is still kept, and a note shows its start and interval.
      if (SUCCEEDED(hr) && (interval != 1 || !minute))
        notes.push_back("trigger " + std::to_string(i) + " starts " + U8(start) + " every " + std::to_string(interval) +
                        " days");
    } else {
      // Kinds this command never makes are only noted and do not appear in task.Triggers.
      notes.push_back("trigger " + std::to_string(i) + " is of a kind that zrkqadmin does not make (type " +
                      std::to_string(static_cast<int>(type)) + ")");
      continue;
    }
    // A trigger read in part is still kept with what was read, along with a note.
    if (FAILED(hr)) notes.push_back("trigger " + std::to_string(i) + " cannot be read (" + Hex(hr) + ")");
    // A daily trigger has no delay here, so its Delay stays as TTaskTrigger sets it.
    if (t.Kind != TTriggerKind::Daily) t.Delay = delay.Text();
    task.Triggers.push_back(std::move(t));
  }
}

// Actions gets the action count, and only the first action is read into Command, Arguments and
// WorkingDirectory. If the count cannot be read, Actions stays 0.
void ReadAction(ITaskDefinition* definition, TTaskState& task, std::vector<std::string>& notes) {
  TRef<IActionCollection> actions;
  LONG count = 0;
  task.Actions = 0;
  if (HRESULT hr = definition->get_Actions(actions.Out()); FAILED(hr) || FAILED(hr = actions->get_Count(&count))) {
    notes.push_back("its actions cannot be read (" + Hex(hr) + ")");
    return;
  }
  task.Actions = static_cast<size_t>(count);
  TRef<IAction> action;
  TRef<IExecAction> exec;
  // With no actions, or a first item that cannot be read, the command fields keep their defaults
  // and no note is added.
  if (count < 1 || FAILED(actions->get_Item(1, action.Out()))) return;
  if (FAILED(action.As(exec))) {
    notes.push_back("its action starts no program");
    return;
  }
  TBstr path, arguments, folder;
  if (FAILED(exec->get_Path(path.Out())) || FAILED(exec->get_Arguments(arguments.Out())) ||
      FAILED(exec->get_WorkingDirectory(folder.Out())))
    notes.push_back("its action cannot be read");
  task.Command = path.Text();
  task.Arguments = arguments.Text();
  task.WorkingDirectory = folder.Text();
}

}  // namespace

bool HasTaskScheduler() { return true; }

// The definition is built in full before RegisterTaskDefinition is called last. Any hard failure
// throws before anything is registered, and a task of that name already there is left as it was.
std::vector<std::string> RegisterTask(const std::u16string& name, const TTaskState& task) {
  TService service;
  TRef<ITaskDefinition> definition;
  Check(service.Service()->NewTask(0, definition.Out()), "making a task");

  TRef<IRegistrationInfo> info;
  Put(definition->get_RegistrationInfo(info.Out()), "the registration");
  Put(info->put_Author(TBstr(u"zrkqadmin")), "the author");
  Put(info->put_Description(TBstr(u"ZRKQConfirmConnect: repairs the VPN connection of the product line when it "
                                  u"does not work (scheduled self-repair)")),
      "the description");
  // The record goes into the Documentation field, where ReadTask reads it back into Record.
  Put(info->put_Documentation(TBstr(task.Record)), "the record");

  // The principal and the settings: a part that this system's task service does not
  // implement (wine's) is left out with a warning; Windows implements every one. The
  // user and the logon type also go to the registration itself.
  std::vector<std::string> missing;
  // A part this service does not implement is added to missing by its name and returned to the
  // caller. Any other failure throws through Put.
  auto soft = [&](HRESULT hr, const char* what) {
    if (hr == E_NOTIMPL) {
      missing.push_back(what);
    } else {
      Put(hr, what);
    }
  };
  TRef<IPrincipal> principal;
  Put(definition->get_Principal(principal.Out()), "the principal");
  soft(principal->put_UserId(TBstr(task.UserId)), "the user");
  soft(principal->put_LogonType(task.ServiceAccountLogon ? TASK_LOGON_SERVICE_ACCOUNT : TASK_LOGON_NONE),
       "the logon type");
  soft(principal->put_RunLevel(task.HighestRunLevel ? TASK_RUNLEVEL_HIGHEST : TASK_RUNLEVEL_LUA), "the run level");

  TRef<ITaskSettings> settings;
  Put(definition->get_Settings(settings.Out()), "the settings");
  soft(settings->put_MultipleInstances(task.IgnoreNew ? TASK_INSTANCES_IGNORE_NEW : TASK_INSTANCES_PARALLEL),
       "the instances policy");
  soft(settings->put_Enabled(task.Enabled ? VARIANT_TRUE : VARIANT_FALSE), "enabled");
  soft(settings->put_StartWhenAvailable(VARIANT_TRUE), "start when available");
  soft(settings->put_DisallowStartIfOnBatteries(VARIANT_FALSE), "start on batteries");
  soft(settings->put_StopIfGoingOnBatteries(VARIANT_FALSE), "keep running on batteries");
  // PT1H is a duration of one hour, the longest time a run may take.
  soft(settings->put_ExecutionTimeLimit(TBstr(u"PT1H")), "the time limit");

  TRef<ITriggerCollection> triggers;
  Put(definition->get_Triggers(triggers.Out()), "the triggers");
  for (const TTaskTrigger& t : task.Triggers) AddTrigger(triggers.Get(), t, missing);

  TRef<IActionCollection> actions;
  TRef<IAction> action;
  TRef<IExecAction> exec;
  Put(definition->get_Actions(actions.Out()), "the actions");
  Put(actions->Create(TASK_ACTION_EXEC, action.Out()), "the action");
  Put(action.As(exec), "the action");
  Put(exec->put_Path(TBstr(task.Command)), "the program");
  Put(exec->put_Arguments(TBstr(task.Arguments)), "the arguments");
  Put(exec->put_WorkingDirectory(TBstr(task.WorkingDirectory)), "the working folder");

  const TBstr taskName(name), user(task.UserId);
  TRef<IRegisteredTask> registered;
  // TASK_CREATE_OR_UPDATE replaces a task of that name. The user goes in as a BSTR VARIANT, with
  // no password and with the service-account logon type.
  Check(service.Root()->RegisterTaskDefinition(taskName, definition.Get(), TASK_CREATE_OR_UPDATE, Text(user), Empty(),
                                               TASK_LOGON_SERVICE_ACCOUNT, Empty(), registered.Out()),
        "registering the task");
  return missing;
}

// A missing task gives nullopt. Failing to open the task or its definition throws. Each part that
// cannot be read after that only adds a note, and the task is returned with that part's defaults.
std::optional<TTaskState> ReadTask(const std::u16string& name, std::vector<std::string>& notes) {
  TService service;
  TRef<IRegisteredTask> registered;
  const HRESULT found = service.Root()->GetTask(TBstr(name), registered.Out());
  if (NotFound(found)) return std::nullopt;
  Check(found, "reading the task");
  TRef<ITaskDefinition> definition;
  Check(registered->get_Definition(definition.Out()), "reading the task's definition");

  TTaskState task;
  TRef<IRegistrationInfo> info;
  TBstr record;
  if (FAILED(definition->get_RegistrationInfo(info.Out())) || FAILED(info->get_Documentation(record.Out())))
    notes.push_back("its registration cannot be read");
  task.Record = record.Text();

  TRef<IPrincipal> principal;
  TBstr user;
  TASK_LOGON_TYPE logon = TASK_LOGON_NONE;
  TASK_RUNLEVEL_TYPE level = TASK_RUNLEVEL_LUA;
  if (FAILED(definition->get_Principal(principal.Out())) || FAILED(principal->get_UserId(user.Out())) ||
      FAILED(principal->get_LogonType(&logon)) || FAILED(principal->get_RunLevel(&level)))
    notes.push_back("its principal cannot be read");
  task.UserId = user.Text();
  // The service gives SYSTEM back by its SID or its name, as it was given or as stored.
  if (task.UserId == u"SYSTEM" || task.UserId == u"NT AUTHORITY\\SYSTEM") task.UserId = kSystemSid;
  task.ServiceAccountLogon = logon == TASK_LOGON_SERVICE_ACCOUNT;
  task.HighestRunLevel = level == TASK_RUNLEVEL_HIGHEST;

  TRef<ITaskSettings> settings;
  TASK_INSTANCES_POLICY policy = TASK_INSTANCES_PARALLEL;
  VARIANT_BOOL enabled = VARIANT_FALSE;
  if (FAILED(definition->get_Settings(settings.Out())) || FAILED(settings->get_MultipleInstances(&policy)) ||
      FAILED(settings->get_Enabled(&enabled)))
    notes.push_back("its settings cannot be read");
  task.IgnoreNew = policy == TASK_INSTANCES_IGNORE_NEW;
  task.Enabled = enabled != VARIANT_FALSE;

  // The action notes come before the trigger notes in notes.
  ReadAction(definition.Get(), task, notes);
  ReadTriggers(definition.Get(), task, notes);
  return task;
}

// Opens its own TService just as RegisterTask and ReadTask do. A task that is not there gives
// false, and any other failure throws.
bool DeleteTask(const std::u16string& name) {
  TService service;
  const HRESULT hr = service.Root()->DeleteTask(TBstr(name), 0);
  if (NotFound(hr)) return false;
  Check(hr, "removing the task");
  return true;
}

}  // namespace zrkq::admin
