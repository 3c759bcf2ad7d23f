// The week as it stands: what a weekly run started now would publish, found by running the real
// run, forced, on an in-memory copy of everything it reads. The BBS folder is only read.
#pragma once

#include <string>

namespace view {

struct PreviewResult {
  int code = 0;        // 0, or 1 when a file cannot be read or the run would fail
  std::string text;    // UTF-8, for stdout
  std::string error;   // one line when a file cannot be read
};

// Reads the BBS folder through the Env in use, which must be a view::FolderEnv, and runs the week
// on a copy of it in memory. The bulletins keep their colours with `colours`.
PreviewResult Preview(bool colours);

}  // namespace view
