// zrkq_bench_spawn RESULT-FILE PROGRAM [ARGUMENT...]
//
// Runs PROGRAM as a child and writes "exit=<code> wall_s=<seconds> peak_rss_kib=<KiB>"
// to RESULT-FILE: the wall time from fork to the child's end, and the child's peak
// resident set from wait4(). A small launcher of its own, because a child forked from
// a large process (the Python driver) inherits that process's resident set as the
// starting point of its peak. The child's standard streams are this program's.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: zrkq_bench_spawn RESULT-FILE PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  timespec start{}, end{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("zrkq_bench_spawn: fork");
    return 2;
  }
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    std::perror("zrkq_bench_spawn: exec");
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) {
    std::perror("zrkq_bench_spawn: wait4");
    return 2;
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  const double seconds = static_cast<double>(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) * 1e-9;
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror("zrkq_bench_spawn: result file");
    return 2;
  }
  std::fprintf(out, "exit=%d wall_s=%.6f peak_rss_kib=%ld\n", code, seconds, usage.ru_maxrss);
  return std::fclose(out) == 0 ? 0 : 2;
}
