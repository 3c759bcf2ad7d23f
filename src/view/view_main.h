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
  bool page = false;  // a subcommand's output, which a terminal gets through the pager
};

// Where the output goes, as far as it matters to colours and the pager.
struct Surroundings {
  bool terminal = false;  // stdout is a terminal
  bool no_color = false;  // NO_COLOR is set to something
};

// Runs one start with these arguments (without the program name). Files are read through the Env
// in use. Colours are kept with --color=always, or with --color=auto (the default) on a terminal
// unless NO_COLOR is set; --plain is --color=never. --no-pager clears ViewResult::page.
ViewResult ViewMain(const std::vector<std::string>& args, const Surroundings& at);

}  // namespace view
