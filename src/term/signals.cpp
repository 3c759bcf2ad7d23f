#include "term/signals.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace plat::sig {

namespace {

// What a signal means to the program.
enum Kind : signed char {
  kNone,
  kStop,      // ends a run through its undo; recorded while caught
  kEnd,       // ends the program by its default action
  kCrash,     // a fault: goes on to the earlier handler, which may report it
  kSuspend,   // SIGTSTP
  kContinue,  // SIGCONT
  kResize,    // SIGWINCH
};

constexpr int kMaxSignal = 65;

Kind KindOf(int sig) {
  switch (sig) {
    case SIGINT: case SIGTERM: case SIGHUP: case SIGQUIT:
      return kStop;
    case SIGPIPE: case SIGALRM: case SIGUSR1: case SIGUSR2: case SIGXCPU: case SIGXFSZ:
    case SIGVTALRM: case SIGPROF: case SIGIO: case SIGPWR:
#ifdef SIGSTKFLT
    case SIGSTKFLT:
#endif
      return kEnd;
    case SIGSEGV: case SIGABRT: case SIGBUS: case SIGFPE: case SIGILL: case SIGTRAP: case SIGSYS:
      return kCrash;
    case SIGTSTP:
      return kSuspend;
    case SIGCONT:
      return kContinue;
    case SIGWINCH:
      return kResize;
    default:
      // The realtime signals end the program by default as well.
      return sig >= SIGRTMIN && sig <= SIGRTMAX ? kEnd : kNone;
  }
}

// Everything a handler reads: plain values, set before a handler that reads them goes in.
volatile sig_atomic_t g_catching = 0;
volatile sig_atomic_t g_first_stop = 0;
volatile sig_atomic_t g_in_own_stop = 0;
const TerminalHooks* volatile g_hooks = nullptr;
// The disposition found before this module took each signal.
struct sigaction g_old[kMaxSignal];
bool g_taken[kMaxSignal];

// Hands the signal on as if this module had never taken it.
void PassOn(int sig, bool to_default) {
  if (to_default) {
    signal(sig, SIG_DFL);
  } else {
    sigaction(sig, &g_old[sig], nullptr);
  }
  // Blocked while this handler runs: the disposition takes it once the handler returns.
  raise(sig);
}

void OnSignal(int sig) {
  int saved_errno = errno;
  const TerminalHooks* hooks = g_hooks;
  switch (KindOf(sig)) {
    case kStop:
      if (g_catching) {
        if (g_first_stop == 0) g_first_stop = sig;
        break;
      }
      if (hooks == nullptr) {
        PassOn(sig, false);
        break;
      }
      hooks->restore();
      PassOn(sig, true);
      break;
    case kEnd:
      if (hooks != nullptr) hooks->restore();
      PassOn(sig, hooks != nullptr);
      break;
    case kCrash:
      if (hooks != nullptr) hooks->restore();
      PassOn(sig, false);
      break;
    case kSuspend:
      if (hooks == nullptr) {
        PassOn(sig, false);
        break;
      }
      hooks->restore();
      g_in_own_stop = 1;
      kill(getpid(), SIGSTOP);
      g_in_own_stop = 0;
      hooks->resume();
      break;
    case kContinue:
      // The program's own stop resumes the terminal itself, behind its SIGSTOP.
      if (hooks != nullptr && !g_in_own_stop) hooks->continued();
      break;
    case kResize:
      if (hooks != nullptr) hooks->resized();
      break;
    case kNone:
      break;
  }
  errno = saved_errno;
}

// Whether the program needs its own handler for `sig` now.
bool Wanted(int sig) {
  Kind kind = KindOf(sig);
  if (kind == kNone) return false;
  if (kind == kStop && g_catching) return true;
  return g_hooks != nullptr;
}

// Takes every signal that is wanted and not yet taken, and gives back every one taken and no
// longer wanted.
void Apply() {
  for (int sig = 1; sig < kMaxSignal; ++sig) {
    bool wanted = Wanted(sig);
    if (wanted == g_taken[sig]) continue;
    if (wanted) {
      struct sigaction sa{};
      sa.sa_handler = OnSignal;
      sigemptyset(&sa.sa_mask);
      // One ending signal at a time: a second waits until the first has put the terminal back.
      Kind kind = KindOf(sig);
      if (kind == kStop || kind == kEnd || kind == kCrash) {
        for (int other = 1; other < kMaxSignal; ++other) {
          Kind k = KindOf(other);
          if (k == kStop || k == kEnd) sigaddset(&sa.sa_mask, other);
        }
      }
      sa.sa_flags = 0;  // no SA_RESTART: a waiting read wakes up and redraws
      g_taken[sig] = sigaction(sig, &sa, &g_old[sig]) == 0;
    } else {
      sigaction(sig, &g_old[sig], nullptr);
      g_taken[sig] = false;
    }
  }
}

}  // namespace

void CatchStops(bool on) {
  g_first_stop = 0;
  g_catching = on ? 1 : 0;
  Apply();
  if (!on) g_first_stop = 0;
}

int StopSignal() { return g_first_stop; }

void SetTerminal(const TerminalHooks* hooks) {
  g_hooks = hooks;
  Apply();
}

void IgnoreBrokenPipe() {
  if (g_taken[SIGPIPE]) {
    g_old[SIGPIPE] = {};
    g_old[SIGPIPE].sa_handler = SIG_IGN;
    sigemptyset(&g_old[SIGPIPE].sa_mask);
  } else {
    signal(SIGPIPE, SIG_IGN);
  }
}

}  // namespace plat::sig
