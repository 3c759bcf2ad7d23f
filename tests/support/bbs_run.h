// End-to-end runs of the real lumitor binary: a temporary BBS folder with a copy of the binary
// (lumitor writes its settings and its last run date into its own executable, so every test
// patches and runs its own copy), run at a fixed date under libfaketime, output and exit code kept.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "exit_code.h"

namespace fixture {

struct RunResult {
  int exit_code = -1;  // as ExitCodeOf gives it
  std::string output;  // stdout, and stderr unless kept apart, as the terminal would get them (UTF-8)
  std::string error;   // stderr, when RunOptions::separate_stderr
  bool timed_out = false;  // it did not end in time and was killed
};

inline const std::string kDefaultWhen = "2024-03-05 10:00:00";

// How a run is started. Every LUMITOR_DRIVE_ variable and COLORTERM of the test's own environment
// are removed first; the rest is passed on.
struct RunOptions {
  // The clock at the start ("YYYY-MM-DD hh:mm:ss", local time), through libfaketime; empty: the
  // real clock, without libfaketime.
  std::string when = kDefaultWhen;
  std::vector<std::string> env;  // extra NAME=VALUE assignments
  std::string tz;                // TZ, when not empty
  std::string cwd;               // where it runs, relative to the folder; empty: the folder itself
  // stdin: these bytes on a pipe that then ends (Run) or stays open until CloseInput (Start);
  // without them /dev/null (Run) or an empty open pipe (Start). They go in before any output is
  // read, so they must fit into the pipe (64 KiB).
  std::optional<std::string> keys;
  // Runs as this user and group id (setpriv), when not negative, with these extra groups (none
  // when empty); `gid` gives it another group than its user id.
  int uid = -1;
  int gid = -1;
  std::vector<int> groups;
  // The umask it starts with, when not negative.
  int umask = -1;
  bool separate_stderr = false;  // stderr into RunResult::error instead of the output
  int stdout_fd = -1;            // stdout is this descriptor of the test instead of the output
  // Standard descriptors (0, 1, 2) that the program starts with closed, as a careless launcher
  // leaves them.
  std::vector<int> closed;
  // stdin, stdout and stderr are one 80 x 25 pseudo-terminal, TERM=xterm-256color.
  bool pty = false;
  // A run that has not ended after this many seconds is killed (RunResult::timed_out).
  int timeout_s = 120;
  // A command that runs the rest, as a tracer does; in front of libfaketime's preload, so that the
  // program it starts drops the stale segments of its own process id. Ends with a blank.
  std::string prefix;
  // The program as the command names it (as "./lumitor"); empty: the copy's full path.
  std::string program;
};

// A started run. The destructor kills and reaps a process that is still running.
class Process {
 public:
  Process(Process&& other) noexcept;
  Process& operator=(Process&&) = delete;
  Process(const Process&) = delete;
  ~Process();

  pid_t pid() const { return pid_; }
  // The pseudo-terminal's master side in pty mode, else -1.
  int terminal() const { return pty_; }

  // Writes to stdin (or types on the terminal).
  void Send(const std::string& bytes);
  // stdin ends: the program reads end of file. Not in pty mode.
  void CloseInput();
  // The stdout bytes that arrive within `timeout_ms` (all of them when some came); empty when none
  // came or the output has ended. stderr kept apart is collected meanwhile.
  std::string Read(int timeout_ms);
  bool OutputEnded() const { return out_ == -1; }
  // Everything read so far.
  const std::string& output() const { return output_; }
  // Ends stdin, reads the rest of the output, waits for the end (at most `timeout_s`, then kills).
  RunResult Finish(int timeout_s = 120);

 private:
  friend class TempBbs;
  Process() = default;
  void Pump(int timeout_ms);

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1, pty_ = -1;
  std::string output_, error_;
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
  // Runs the copy and waits for its end.
  RunResult Run(const std::vector<std::string>& args, const RunOptions& options) const;
  // The same in short: at `when`, with `env` added, in `cwd`, stdin from /dev/null.
  RunResult Run(const std::vector<std::string>& args, const std::string& when = kDefaultWhen,
                const std::vector<std::string>& env = {}, const std::string& cwd = "") const;
  // Starts the copy, for a test that talks to it while it runs.
  Process Start(const std::vector<std::string>& args, const RunOptions& options) const;

  std::string Path(const std::string& relative) const { return dir + "/" + relative; }
  std::string Read(const std::string& relative) const;
  void Write(const std::string& relative, const std::string& bytes) const;

  std::string dir;
  std::string exe;

 private:
  Process Launch(const std::vector<std::string>& args, const RunOptions& options, bool null_input) const;
};

// What a weekly run that ended with these console lines shows when its stderr is not kept apart: the
// lines, then the one line it leaves on stderr, "lumitor: " and the same lines but the blank ones,
// joined by blanks.
std::string WithFailedRunLine(const std::string& console);

// The text in single quotes for sh.
std::string ShellQuote(const std::string& text);

// A shell command prefix that runs the next command with the clock starting at `when`
// ("YYYY-MM-DD hh:mm:ss", local time), by preloading libfaketime; it ends with a blank. The
// command keeps the process id of the shell that starts it.
std::string FakeTimeCommand(const std::string& when);

// After a run killed under a prefix that wrote the shell's process id (the program's own) into
// `pid_file`: removes that file and the shared-memory segments that libfaketime keeps under that
// id, which only a normal exit removes, so that a later process of the same id starts.
void ForgetFakeTimeOf(const std::string& pid_file);

// Removes the semaphore and shared-memory segment that libfaketime keeps in /dev/shm for each
// process id, for every id whose process is gone (a killed run never removes its own). Test
// processes do it as they start and end, and before a run of another account.
void ForgetGoneFakeTimes();

}  // namespace fixture
