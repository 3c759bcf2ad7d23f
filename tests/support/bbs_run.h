// End-to-end runs of the real lumitor binary: a temporary BBS folder with a copy of the binary
// (lumitor writes its settings and its last run date into its own executable, so every test
// patches and runs its own copy), run at a fixed date under libfaketime, output and exit code kept.
#pragma once

#include <string>
#include <vector>

namespace fixture {

struct RunResult {
  int exit_code = -1;
  std::string output;  // stdout and stderr, as the terminal would get them (UTF-8)
};

class TempBbs {
 public:
  // Creates a fresh folder under $TMPDIR (or /tmp) and copies `lumitor_bin` into it as "lumitor".
  explicit TempBbs(const std::string& lumitor_bin);
  ~TempBbs();
  TempBbs(const TempBbs&) = delete;
  TempBbs& operator=(const TempBbs&) = delete;

  // Sets a setting in the copied executable (names as in stored_area_file.h).
  void Set(const std::string& name, const std::string& value);
  // Runs the copy in the folder (or in `cwd`, relative to it) with the clock at `when`
  // ("YYYY-MM-DD hh:mm:ss"), stdin from /dev/null. `env` holds extra NAME=VALUE assignments;
  // every LUMITOR_DRIVE_ variable of the test's own environment is removed first.
  RunResult Run(const std::vector<std::string>& args, const std::string& when = "2024-03-05 10:00:00",
                const std::vector<std::string>& env = {}, const std::string& cwd = "") const;

  std::string Path(const std::string& relative) const { return dir + "/" + relative; }
  std::string Read(const std::string& relative) const;
  void Write(const std::string& relative, const std::string& bytes) const;

  std::string dir;
  std::string exe;
};

// The text in single quotes for sh.
std::string ShellQuote(const std::string& text);

// A shell command prefix that runs the next command with the clock starting at `when`
// ("YYYY-MM-DD hh:mm:ss", local time), by preloading libfaketime; it ends with a blank. The
// command keeps the process id of the shell that starts it.
std::string FakeTimeCommand(const std::string& when);

}  // namespace fixture
