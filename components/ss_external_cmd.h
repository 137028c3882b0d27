// TssExternalCmd: starts another program (or opens a document with the program
// associated with it) and by default waits until it has ended, processing the pending
// window messages every 100 ms meanwhile so that the tool's windows stay responsive.
//
// The tool's two uses:
// - the route repair runs the command interpreter for each command. The tool runs
//   elevated, so it names the interpreter by its full system path and runs it in the
//   system folder (CommandInterpreterPath(), SystemFolder()): a "cmd.exe" found by name
//   in the current folder or along PATH would run with the tool's rights.
// - the dial through the helper runs the helper program with Execute and reads ExitCode.
//
// Error convention: Execute, ShellExecuteEx and ShellExecute never throw for a failure
// to start. They set ErrCode (161 nothing named, 87 both window options or no program
// for a document, 3 browser not registered, 33 the shell answered 0, 206 a program path
// over 260 or a command line over 780 characters, otherwise the system's or the shell's
// code), report it (OnError when set, else a warning message box when isDspErrDlg), and
// return false. ExitCode stays 0 after a failure to start. A run that waited for its
// process but could not read its exit code (the wait or GetExitCodeProcess failed) also
// returns false, with ErrCode the system's code and ExitCode 0, without a message box:
// the program did start, and 0 must not be taken for its answer. Each run clears ErrCode and
// ExitCode first. ExeName, ParamFile and Param hold what the caller set after every run
// (the shell variants always restore them; Execute restores them, and DefDir, after
// following a shortcut).
//
// Windows: CreateProcessW / ShellExecuteExW / ShellExecuteW with the start-up information,
// taskbar identity (Windows 7 on), priority classes, shortcut following (IShellLinkW),
// file associations, the special handling of PDF, text and web documents and the wait
// for Office 2013 document windows (Windows 8 on).
//
// Host (Linux): what portable callers need, over posix_spawn: Execute, ShellExecuteEx and
// ShellExecute run ExeName (quotes removed; without a folder part it is looked up along
// PATH, ':'-separated) with Param split into arguments by the Windows command-line rules
// (SplitCommandLine), in DefDir; the waits and ExitCode work as on Windows (a process
// ended by a signal reads 128 + the signal number). Left out on the host: documents and
// associations (ParamFile alone, or a shortcut, fails with ErrCode 50), window options,
// taskbar identity, priority classes, the owner window and the return to the front, the
// input-idle wait of SetTimeOut (a run without Wait returns at once), and the message box
// (the report goes to the presenter set with SetErrorBoxPresenter, else to stderr).
// CommandInterpreterPath() is "/bin/sh", which takes POSIX shell syntax, not cmd.exe's.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "components/ss_message_dialog.h"
#include "platform/clock.h"

// <shellapi.h> defines ShellExecute and ShellExecuteEx as macros for its W functions;
// they would rename this component's operations in files that include both.
#ifdef ShellExecute
#undef ShellExecute
#endif
#ifdef ShellExecuteEx
#undef ShellExecuteEx
#endif

namespace zrkq {

// ecHide starts the program without showing its window (a console program's console
// included); it goes with neither of the other two.
enum class TssExtCmdOption : int { ecMaximize, ecMinimize, ecHide };

// A set of TssExtCmdOption.
class TssExtCmdOptions {
 public:
  constexpr TssExtCmdOptions() = default;
  constexpr TssExtCmdOptions(std::initializer_list<TssExtCmdOption> options) {
    for (TssExtCmdOption o : options) Include(o);
  }
  constexpr bool Contains(TssExtCmdOption o) const { return (FBits & Bit(o)) != 0; }
  constexpr void Include(TssExtCmdOption o) { FBits |= Bit(o); }
  constexpr void Exclude(TssExtCmdOption o) { FBits &= static_cast<uint8_t>(~Bit(o)); }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr bool operator==(const TssExtCmdOptions&) const = default;

 private:
  static constexpr uint8_t Bit(TssExtCmdOption o) { return static_cast<uint8_t>(1u << static_cast<int>(o)); }
  uint8_t FBits = 0;
};

enum class TssPriority : int { prIdle, prNormal, prHigh, prRealTime };

// Target, working folder and arguments read from a shortcut.
struct TShellOptions {
  std::u16string FileName;
  std::u16string WorkPath;
  std::u16string Option;
};

// The program and arguments chosen by the special handling of a document type.
struct TssExtensionProcessing {
  bool IsProcessing = false;
  std::u16string ModuleName;
  std::u16string Param;
};

class TssExternalCmd {
 public:
  using TNotifyEvent = std::function<void(TssExternalCmd& sender)>;

  // owner: the window (form or control) the component belongs to, 0 for none. The owner
  // is disabled during a wait, parents the shell's windows and the error box, and (a
  // form) gets the focus back after the wait. Not owned.
  explicit TssExternalCmd(TWindowHandle owner = 0);
  ~TssExternalCmd();
  TssExternalCmd(const TssExternalCmd&) = delete;
  TssExternalCmd& operator=(const TssExternalCmd&) = delete;

  std::u16string ExeName;    // program to start; may be quoted, a shortcut or a document
  std::u16string Param;      // command-line arguments
  std::u16string ParamFile;  // document to open when ExeName is empty
  bool Wait = true;          // wait until the started process has ended
  std::u16string DefDir;     // working folder; empty: the tool's current folder
  TssExtCmdOptions Options;  // window state of the started program
  bool ReturnToActive = true;
  TNotifyEvent OnError;  // called instead of the error box
  bool isDspErrDlg = true;
  bool EnableFileAssocProc = true;
  bool LegacyBehaviorForHtml = true;

  uint32_t ErrCode() const { return FErrCode; }
  uint32_t ExitCode() const { return FExitCode; }

  // Starts by process creation (the helper).
  bool Execute();
  // Starts through the shell with a process handle, so that it can wait (the commands).
  bool ShellExecuteEx();
  // Starts through the shell without a process handle; never waits.
  bool ShellExecute();
  // Milliseconds to wait for a new program to become idle for input when Wait is false
  // (0: do not wait).
  void SetTimeOut(uint32_t dwWaitTime) { FdwWaitTime = dwWaitTime; }

  // The priority class of programs started by Execute (normal unless changed; the tool
  // never changes it).
  void SetPriority(TssPriority priority) { FPriority = priority; }
  // The clock whose ProcessMessages/Sleep the waits use (tests pass a manual clock).
  void SetClock(TClock& clock) { FClock = &clock; }

  // The error box of the report: a warning box, system-modal, caption "エラー", OK only.
  struct TErrorBox {
    TWindowHandle Parent = 0;
    std::u16string Text;
    std::u16string Caption;
  };
  using TErrorBoxPresenter = std::function<void(const TErrorBox&)>;
  // Replaces the box for the whole process (tests); returns the previous presenter.
  // An empty presenter restores the platform's box.
  static TErrorBoxPresenter SetErrorBoxPresenter(TErrorBoxPresenter presenter);

  // The system folder (GetSystemDirectoryW) and the command interpreter in it.
  static std::u16string SystemFolder();
  static std::u16string CommandInterpreterPath();

  // Portable rules, public so that they can be checked on their own.
  // A program file: ".EXE", ".COM", ".BAT" or ".PIF" anywhere in the name, any case (so a
  // folder named "x.exe.d" makes every path below it a program file, as it always has).
  static bool IsProgramFile(std::u16string_view name);
  // The text without one pair of enclosing double quotes.
  static std::u16string StripQuotes(std::u16string_view text);
  // `"program" param`: the program in double quotes unless it already begins with one,
  // a space (also when param is empty) and param.
  static std::u16string BuildCommandLine(std::u16string_view program, std::u16string_view param);
  // Looks name up in a PATH value: each entry up to the next separator, one trailing
  // delimiter dropped, and the first entry + delimiter + name that exists gives the
  // path; the text after the last separator is tried last, unchanged. Empty when none.
  static std::u16string SearchPathList(std::u16string_view name, std::u16string_view pathValue, char16_t separator,
                                       char16_t delimiter, const std::function<bool(const std::u16string&)>& exists);
  // Arguments of a command line by the rules of the Windows C runtime (white space
  // separates; double quotes group; 2n backslashes before a quote give n and the quote
  // groups, 2n+1 give n and a literal quote).
  static std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);
  // The text of the error box for the current failure.
  std::u16string ErrorMessageText() const;

 private:
  void BeginRun(bool doExecute);  // clears the results, copies the names
  bool CheckNames();              // 161 nothing named, 87 both window options
  void RestoreNames(bool withDefDir);
  bool ReportError();  // always false
  // The platform parts (ss_external_cmd_win32.cpp / _posix.cpp).
  bool PlatformExecute();
  bool PlatformShellExecute(bool withProcess);
  // HANDLE on Windows (closed here), pid on the host. False when the process's exit code
  // could not be read.
  bool WaitForProcess(uintptr_t process);
  // Tests wait through it with a process handle of their own making.
  friend struct TssExternalCmdTestAccess;
  void ShowErrorBox(const TErrorBox& box);
  TWindowHandle ErrorBoxParent() const;
  TssExtensionProcessing SpecialHandling(const std::u16string& document, const std::u16string& param,
                                         bool shellVariant);
  bool FollowShortcut();

  TWindowHandle FOwner;
  TClock* FClock;
  uint32_t FErrCode = 0;
  uint32_t FExitCode = 0;
  TssPriority FPriority = TssPriority::prNormal;
  uint32_t FdwWaitTime = 0;
  int FLNK_OP = 0;  // 0 no shortcut followed, 1 ExeName was one, 2 ParamFile was one
  std::u16string Sv_ExeName, Sv_ParamFile, Sv_Param, Sv_DefDir;
  bool FIENotFoundError = false;
  bool FDoExecute = false;
};

}  // namespace zrkq
