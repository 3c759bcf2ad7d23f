// The real platform: POSIX files, the local clock, stdout and stdin, and the program's own ELF file.
#pragma once

#include <memory>
#include <string>

#include "os/env.h"

namespace plat {

// errno turned into a DOS code; the one place where that happens.
int DosCodeFromErrno(int err, bool writing);

std::unique_ptr<Env> MakePosixEnv();

// Puts /dev/null on each of descriptors 0, 1 and 2 that is closed. A launcher may start the program
// with stdout closed; the next file opened would then take descriptor 1, and the console text would
// land in it. Called first thing in main, before any file is opened. Ends the program with code 1
// when /dev/null cannot be opened, since nothing would then keep the console out of the files.
void ReopenClosedStandardDescriptors();

// The lock of a BBS folder, for programs that do not run on an Env: an exclusive advisory lock on
// the file at `path`, as Env::LockFolderFile takes it. kOk with the descriptor that holds it until it
// is closed, kAccessDenied while another holds it, kWriteProtected when the file cannot be made.
int LockFile(const std::string& path, Handle* h);

}  // namespace plat
