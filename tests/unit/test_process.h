// Starting another program from a test (a second process that holds a file, say).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace zrkq::test {

// The folder of the running test binary; test programs are built beside it.
std::u16string TestProgramPath(const std::u16string& name);

class TChildProcess {
 public:
  // Starts program with args (no shell). Throws std::runtime_error when it cannot start.
  TChildProcess(const std::u16string& program, const std::vector<std::u16string>& args);
  ~TChildProcess();  // kills the process if it still runs
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;
  // Waits for the exit; returns the exit code, or -1 after timeoutMs.
  int Wait(unsigned timeoutMs);

 private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

// Polls until path exists (true) or timeoutMs passes (false).
bool WaitForFile(const std::u16string& path, unsigned timeoutMs);

}  // namespace zrkq::test
