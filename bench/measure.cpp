// Starts a program and tells how long it ran and the most memory it held. The most memory that the
// system reports for a process counts what its parent held when it started it, so a large bench
// cannot measure its programs itself: this small process starts them in its place.
//
//   lumitor_measure REPORT PROGRAM [ARG]...
//
// REPORT gets "SECONDS KIB\n"; the exit code is the program's, 127 when it could not be started,
// 128 + the signal's number when a signal ended it.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: lumitor_measure REPORT PROGRAM [ARG]...\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) return 127;
  if (pid == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  struct rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return 127;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (FILE* out = std::fopen(argv[1], "w")) {
    std::fprintf(out, "%.6f %ld\n", seconds, usage.ru_maxrss);
    std::fclose(out);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
