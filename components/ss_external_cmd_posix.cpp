// The host's runner: posix_spawn and waitpid (see the header for what it leaves out).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "components/ss_external_cmd.h"
#include "platform/file.h"
#include "platform/text.h"

// The process environment, passed unchanged to posix_spawn so the started program inherits the
// caller's variables.
extern char** environ;

namespace zrkq {
namespace {

// Length limits in UTF-16 code units, checked before spawning: a longer program path or command
// line fails with kErrorFilenameExcedRange and nothing starts.
constexpr size_t kMaxProgramPath = 260;
constexpr size_t kMaxCommandLine = 780;
constexpr uint32_t kErrorFilenameExcedRange = 206;

// errno of a failed start -> the Windows code the callers know.
uint32_t WindowsError(int error) {
  // The code comes from posix_spawn's return value; EACCES and EPERM share one code, and every
  // unlisted errno falls to the default.
  switch (error) {
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM: return kErrorAccessDenied;
    case ENOEXEC: return 193;  // ERROR_BAD_EXE_FORMAT
    case E2BIG: return kErrorFilenameExcedRange;
    case ENOMEM: return 8;  // ERROR_NOT_ENOUGH_MEMORY
    default: return 31;     // ERROR_GEN_FAILURE
  }
}

// Candidate test for the PATH search: the file must exist and be executable by this process, so a
// non-executable file of the same name is passed over.
bool IsExecutableFile(const std::u16string& path) {
  return FileExists(path) && ::access(Utf16ToUtf8(path).c_str(), X_OK) == 0;
}

// Upper-cases ASCII letters only and looks for ".LNK" anywhere, so "App.Lnk" and "x.lnk.txt" both
// count as shortcuts.
bool ContainsShortcut(const std::u16string& name) {
  std::u16string upper = name;
  for (char16_t& c : upper)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 0x20);
  return upper.find(u".LNK") != std::u16string::npos;
}

}  // namespace

std::u16string TssExternalCmd::SystemFolder() { return u"/bin"; }
std::u16string TssExternalCmd::CommandInterpreterPath() { return u"/bin/sh"; }

// The owner handle is returned as it is; ShowErrorBox below writes to stderr and does not use it.
TWindowHandle TssExternalCmd::ErrorBoxParent() const { return FOwner; }

// Carriage returns become newlines so multi-line text still breaks lines on a terminal, printed as
// "caption: text".
void TssExternalCmd::ShowErrorBox(const TErrorBox& box) {
  std::string text = Utf16ToUtf8(box.Text);
  for (char& c : text)
    if (c == '\r') c = '\n';
  std::fprintf(stderr, "%s: %s\n", Utf16ToUtf8(box.Caption).c_str(), text.c_str());
}

TssExtensionProcessing TssExternalCmd::SpecialHandling(const std::u16string&, const std::u16string&, bool) {
  return {};
}

bool TssExternalCmd::FollowShortcut() { return false; }

bool TssExternalCmd::PlatformExecute() {
  // Documents, associations and shortcuts have no host counterpart.
  if (ExeName.empty() || ContainsShortcut(ExeName)) {
    FErrCode = kErrorNotSupported;
    return ReportError();
  }
  // Quotes are stripped for the path, but commandLine serves only the length check; argv is built
  // from SplitCommandLine(Param).
  std::u16string program = StripQuotes(ExeName);
  const std::u16string commandLine = BuildCommandLine(ExeName, Param);
  // A bare name that is no file in the current folder is searched in PATH; if none is found the
  // name stays, and posix_spawn then fails, mapped through WindowsError.
  if (program.find(u'/') == std::u16string::npos && !FileExists(program)) {
    const std::u16string found = SearchPathList(program, GetEnvironmentValue(u"PATH"), u':', u'/', IsExecutableFile);
    if (!found.empty()) program = found;
  }
  // Example: a 300-character program path exceeds 260 and fails with code 206 before anything
  // starts.
  if (program.size() > kMaxProgramPath || commandLine.size() > kMaxCommandLine) {
    FErrCode = kErrorFilenameExcedRange;
    return ReportError();
  }

  // argv[0] is the resolved path; strings owns the buffers argv points into, so it must outlive
  // the posix_spawn call.
  std::vector<std::string> strings{Utf16ToUtf8(program)};
  for (const std::u16string& a : SplitCommandLine(Param)) strings.push_back(Utf16ToUtf8(a));
  std::vector<char*> argv;
  argv.reserve(strings.size() + 1);
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string directory = Utf16ToUtf8(StripQuotes(DefDir));
  // An empty DefDir leaves the child in the caller's current folder.
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  pid_t pid = -1;
  // posix_spawn returns the errno value itself rather than setting errno.
  const int error = posix_spawn(&pid, strings[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    FErrCode = WindowsError(error);
    return ReportError();
  }
  return WaitForProcess(static_cast<uintptr_t>(pid));
}

bool TssExternalCmd::PlatformShellExecute(bool withProcess) {
  // Without process tracking, Wait is cleared for the call and restored after it, and the names
  // are restored on failure.
  if (!withProcess) {
    const bool wait = Wait;
    Wait = false;
    const bool ok = PlatformExecute();
    Wait = wait;
    if (!ok) RestoreNames(false);
    return ok;
  }
  return PlatformExecute();
}

bool TssExternalCmd::WaitForProcess(uintptr_t process) {
  const auto pid = static_cast<pid_t>(process);
  if (!Wait) {
    // Nobody waits for it: reap it in the background so that it leaves no zombie.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return true;
  }
  int status = 0;
  for (;;) {
    // One 100 ms slice, polled finely so the end of the process is seen promptly.
    bool ended = false;
    // Twenty polls 5 ms apart make one slice of about 100 ms; between slices ProcessMessages runs.
    for (int step = 0; step < 20 && !ended; ++step) {
      const pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid) {
        ended = true;
      } else if (r < 0 && errno != EINTR) {
        // Not our child, or already reaped: no exit code to report, which is a failure
        // (ExitCode 0 would read as success).
        FErrCode = WindowsError(errno);
        return false;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    if (ended) break;
    FClock->ProcessMessages();
  }
  // A signal death gives 128 plus the signal number, e.g. signal 9 gives 137; any other status
  // leaves FExitCode unchanged.
  if (WIFEXITED(status)) FExitCode = static_cast<uint32_t>(WEXITSTATUS(status));
  else if (WIFSIGNALED(status))
    FExitCode = 128u + static_cast<uint32_t>(WTERMSIG(status));
  return true;
}

}  // namespace zrkq
