// The one owner of the program's signal handlers. Two parts of the program care about signals: a
// run under way, which records a stop signal and ends through its undo, and the full-screen
// terminal, which must be put back however the program ends or stops. Each states what it needs
// here; this module installs one handler per signal while someone needs it, and puts back the
// disposition it found once nobody does.
#pragma once

namespace plat::sig {

// SIGINT, SIGTERM, SIGHUP and SIGQUIT. While caught, the first one to arrive is recorded and the
// program goes on; it then counts before the terminal's claim on them. Catching or letting them
// go forgets what was recorded.
void CatchStops(bool on);
// The first stop signal recorded since they were caught, or 0.
int StopSignal();

// The full-screen terminal's part. Every hook is called from a signal handler, so each may use
// async-signal-safe calls only.
struct TerminalHooks {
  void (*restore)();    // put the terminal back as it was found
  void (*resume)();     // take it again after the program's own stop ended
  void (*continued)();  // take it again after a stop from outside ended (the shell had it)
  void (*resized)();    // the window changed its size
};
// While hooks are set: every signal whose default action ends the program calls restore first and
// then ends it as the system would (a crash goes on to the handler that was there before, a
// sanitizer's for one); SIGTSTP restores, stops the program and resumes; SIGCONT and SIGWINCH
// call their hooks. nullptr lets all of it go. The hooks must stay valid while set.
void SetTerminal(const TerminalHooks* hooks);

// A write to a pipe whose reader went away fails with EPIPE instead of ending the program, except
// while the terminal is set, which ends it with the terminal put back.
void IgnoreBrokenPipe();

}  // namespace plat::sig
