/*
 * Starts helper test programs and waits on them. TestProgramPath finds them beside the test
 * binary, WaitForFile polls for a marker a child writes, and TChildProcess starts a child with
 * UTF-16 arguments. Wait gives its exit code or -1; the destructor kills a child still running.
 */
#include "unit/test_process.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/file.h"
#include "platform/text.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/handle_win32.h"
#include "wine_start_win32.h"
#else
#include <signal.h>  // NOLINT(modernize-deprecated-headers): kill() is POSIX, <csignal> does not declare it
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// Passed to posix_spawn so the child gets this process's environment.
extern char** environ;
#endif

namespace zrkq::test {

std::u16string TestProgramPath(const std::u16string& name) {
#ifdef _WIN32
  return ExecutableFolder() + kPathDelim + name + u".exe";
#else
  return ExecutableFolder() + kPathDelim + name;
#endif
}

bool WaitForFile(const std::u16string& path, unsigned timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The check comes before the deadline test, so a file already there returns true even with a
  // timeout of 0.
  while (!FileExists(path)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

#ifdef _WIN32
struct TChildProcess::Impl {
  THandle process, thread;
};

namespace {
// Wraps in double quotes and puts a backslash before each embedded quote; backslashes are left as
// they are.
std::u16string Quote(const std::u16string& a) {
  std::u16string q = u"\"";
  for (char16_t c : a) {
    if (c == u'"') q += u'\\';
    q += c;
  }
  return q + u"\"";
}
}  // namespace

TChildProcess::TChildProcess(const std::u16string& program, const std::vector<std::u16string>& args) : FImpl(new Impl) {
  std::u16string cmd = Quote(program);
  for (const auto& a : args) {
    cmd += u' ';
    cmd += Quote(a);
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!test::StartProcess(reinterpret_cast<const wchar_t*>(program.c_str()), reinterpret_cast<wchar_t*>(cmd.data()),
                          FALSE, 0, &si, &pi))
    throw std::runtime_error("cannot start " + Utf16ToUtf8(program));
  FImpl->process.Reset(pi.hProcess);
  FImpl->thread.Reset(pi.hThread);
}

TChildProcess::~TChildProcess() {
  // WAIT_TIMEOUT after 0 ms means still running: it is terminated with code 1 and waited for up to
  // 5 s.
  if (WaitForSingleObject(FImpl->process.Get(), 0) == WAIT_TIMEOUT) {
    TerminateProcess(FImpl->process.Get(), 1);
    WaitForSingleObject(FImpl->process.Get(), 5000);
  }
}

int TChildProcess::Wait(unsigned timeoutMs) {
  if (WaitForSingleObject(FImpl->process.Get(), timeoutMs) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(FImpl->process.Get(), &code);
  return static_cast<int>(code);
}
#else
struct TChildProcess::Impl {
  pid_t pid = -1;
  bool reaped = false;
  int status = 0;
};

TChildProcess::TChildProcess(const std::u16string& program, const std::vector<std::u16string>& args) : FImpl(new Impl) {
  std::vector<std::string> strings{Utf16ToUtf8(program)};
  for (const auto& a : args) strings.push_back(Utf16ToUtf8(a));
  std::vector<char*> argv;
  argv.reserve(strings.size() + 1);
  for (auto& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  if (posix_spawn(&FImpl->pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("cannot start " + strings[0]);
}

TChildProcess::~TChildProcess() {
  // A child Wait already reaped is neither killed nor waited again, since its pid may by then
  // belong to another process.
  if (!FImpl->reaped) {
    kill(FImpl->pid, SIGKILL);
    waitpid(FImpl->pid, nullptr, 0);
  }
}

int TChildProcess::Wait(unsigned timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!FImpl->reaped) {
    // WNOHANG returns 0 while the child runs; polled every 10 ms until the deadline.
    const pid_t r = waitpid(FImpl->pid, &FImpl->status, WNOHANG);
    if (r == FImpl->pid) {
      FImpl->reaped = true;
      break;
    }
    if (std::chrono::steady_clock::now() > end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A child ended by a signal gives -1, the same as a timeout.
  return WIFEXITED(FImpl->status) ? WEXITSTATUS(FImpl->status) : -1;
}
#endif

}  // namespace zrkq::test
