// Runs a program's start-up step for closed standard descriptors in a child process, started with
// some of descriptors 0, 1 and 2 closed, and tells what the child found afterwards. Header only, and
// free of the programs' own code, so that lumitor's and picshow's tests both use it.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "exit_code.h"

namespace fixture {

// 0 when every descriptor that was closed is /dev/null, 0 for reading and 1 and 2 for writing, the
// others are untouched, and the next file opened gets descriptor 3 or above; else a code naming the
// fault: 10 + fd not /dev/null, 20 + fd closed, 30 + fd the wrong mode, 40 the next file.
inline int ReopenInChild(const std::vector<int>& closed, void (*reopen)()) {
  pid_t pid = fork();
  if (pid < 0) return -2;
  if (pid == 0) {
    for (int fd : closed) close(fd);
    reopen();
    for (int fd = 0; fd <= 2; ++fd) {
      int flags = fcntl(fd, F_GETFL);
      if (flags < 0) _exit(20 + fd);
      if (std::find(closed.begin(), closed.end(), fd) == closed.end()) continue;
      char target[64] = {};
      ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
      if (n != 9 || std::strcmp(target, "/dev/null") != 0) _exit(10 + fd);
      if ((flags & O_ACCMODE) != (fd == 0 ? O_RDONLY : O_WRONLY)) _exit(30 + fd);
    }
    int next = open("/dev/null", O_RDONLY);
    _exit(next >= 3 ? 0 : 40);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -3;
  return ExitCodeOf(status);
}

inline const std::vector<std::vector<int>> kClosedDescriptorCases = {{}, {0}, {1}, {2}, {1, 2}, {0, 2}, {0, 1, 2}};

}  // namespace fixture
