// What the system tells about a file that cannot be opened, and about who holds a folder's lock:
// for the line that follows a refusal, so that the sysop sees the cause and not only the failure.
#pragma once

#include <optional>
#include <string>

#include "os/env.h"

namespace plat {

// As Env::OpenCause promises it, for the host's own files.
std::string HostOpenCause(const std::string& path, bool write);

// As Env::LockHolderOf promises it: the kernel's table of locks (/proc/locks) names the process
// that holds a flock on the file's device and inode, and /proc/PID/cmdline its command.
std::optional<LockHolder> HostLockHolder(const std::string& path);

}  // namespace plat
