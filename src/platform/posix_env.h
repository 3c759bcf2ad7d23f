// The real platform: POSIX files, the local clock, stdout and stdin, and the program's own ELF file.
#pragma once

#include <memory>

#include "platform/env.h"

namespace plat {

// errno turned into a DOS code; the one place where that happens.
int DosCodeFromErrno(int err, bool writing);

std::unique_ptr<Env> MakePosixEnv();

}  // namespace plat
