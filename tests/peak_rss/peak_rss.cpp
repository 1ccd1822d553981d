// SPDX-License-Identifier: MIT
// Runs a program and prints the largest resident set it had, in KiB:
//
//   sm2-peak-rss PROGRAM [ARGUMENT...]
//
// The exit status is the program's, or 2 where it could not be run or did
// not exit. A process's peak counts that of the process it was forked from
// as it was at the fork: a test that spawns the program itself measures
// the test. This one is small when it forks, so the peak is the program's.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  pid_t pid = ::fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    ::execv(argv[1], argv + 1);
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) return 2;
  std::printf("%ld\n", usage.ru_maxrss);
  return WEXITSTATUS(status);
}
