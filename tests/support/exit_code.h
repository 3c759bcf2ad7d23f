// The exit code of a finished child as a shell reports it. Header only, so that every test folder
// can use it without the fixture library.
#pragma once

#include <sys/wait.h>

namespace fixture {

// A wait status as an exit code: the code of a normal end, 128 + the signal of a killed process,
// -1 for anything else (a stopped process).
inline int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace fixture
