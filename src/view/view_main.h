// lumitor-view: shows on Linux what lumitor published in a BBS folder, and what a run would publish
// now. It reads and never writes, so it takes no lock. Its subcommands come from one table.
#pragma once

#include <string>
#include <vector>

namespace view {

// What a start printed and its exit code: 0, 1 for a file that cannot be read (or a run that
// would fail), 2 for a command line that is no use of the program.
struct ViewResult {
  int code = 0;
  std::string out;  // UTF-8, for stdout
  std::string err;  // one line, for stderr
};

// Runs one start with these arguments (without the program name). Files are read through the Env
// in use; `terminal` says whether stdout is a terminal, where colours are kept unless --plain.
ViewResult ViewMain(const std::vector<std::string>& args, bool terminal);

}  // namespace view
