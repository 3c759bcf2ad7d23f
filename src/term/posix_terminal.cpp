#include "term/posix_terminal.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "term/render.h"
#include "term/signals.h"

extern char** environ;

namespace plat::term {

namespace {

// Everything a signal handler touches: plain values set before the handlers go in.
struct termios g_saved;
struct termios g_saved_out;          // stdout's terminal, when it is not the keyboard's
volatile sig_atomic_t g_raw = 0;     // the keyboard is in raw mode now
volatile sig_atomic_t g_out_raw = 0;  // stdout's own terminal has its output processing off now
volatile sig_atomic_t g_own_out = 0;  // stdout is a terminal other than the keyboard's
volatile sig_atomic_t g_screen = 0;  // the alternate screen is on now
volatile sig_atomic_t g_keyboard_tty = 0;
volatile sig_atomic_t g_screen_tty = 0;
volatile sig_atomic_t g_active = 0;
volatile sig_atomic_t g_redraw = 0;

void RawWrite(std::string_view s, int fd = STDOUT_FILENO) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t r = ::write(fd, s.data() + done, s.size() - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    done += static_cast<size_t>(r);
  }
}

bool Foreground() { return !g_keyboard_tty || tcgetpgrp(STDIN_FILENO) == getpgrp(); }

// Async-signal-safe: only write and tcsetattr.
void Restore() {
  int saved_errno = errno;
  if (g_screen) {
    RawWrite(kLeaveSequence);
    g_screen = 0;
  }
  if (g_raw) {
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    g_raw = 0;
  }
  if (g_out_raw) {
    tcsetattr(STDOUT_FILENO, TCSANOW, &g_saved_out);
    g_out_raw = 0;
  }
  errno = saved_errno;
}

void Enter() {
  int saved_errno = errno;
  if (!Foreground()) return;
  if (g_keyboard_tty && !g_raw) {
    struct termios raw = g_saved;
    // Keys one by one and unechoed; Ctrl-C, Ctrl-Z and Ctrl-\ keep their signals.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    // The renderer's line ends are carriage return and line feed already: the terminal's output
    // processing would make each one "\r\r\n".
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) g_raw = 1;
  }
  if (g_own_out && !g_out_raw) {
    struct termios raw = g_saved_out;
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    if (tcsetattr(STDOUT_FILENO, TCSANOW, &raw) == 0) g_out_raw = 1;
  }
  if (g_screen_tty && !g_screen) {
    RawWrite(kEnterSequence);
    g_screen = 1;
  }
  g_redraw = 1;
  errno = saved_errno;
}

// Stopped from outside: the shell may have set its own modes meanwhile.
void OnContinued() {
  g_raw = 0;
  g_out_raw = 0;
  Enter();
}

void OnResize() { g_redraw = 1; }

constexpr sig::TerminalHooks kHooks{Restore, Enter, OnContinued, OnResize};

}  // namespace

void Begin(bool keyboard_tty, bool screen_tty) {
  if (g_active) return;
  // A call of exit() from anywhere still puts the terminal back.
  static bool at_exit = false;
  if (!at_exit) {
    std::atexit(End);
    at_exit = true;
  }
  g_keyboard_tty = keyboard_tty;
  g_screen_tty = screen_tty;
  if (!keyboard_tty && !screen_tty) return;
  if (keyboard_tty && tcgetattr(STDIN_FILENO, &g_saved) != 0) g_keyboard_tty = 0;
  // A screen on a terminal of its own has its output processing turned off there.
  struct stat in{}, out{};
  bool same = g_keyboard_tty && fstat(STDIN_FILENO, &in) == 0 && fstat(STDOUT_FILENO, &out) == 0 &&
              in.st_rdev == out.st_rdev;
  g_own_out = screen_tty && !same && isatty(STDOUT_FILENO) && tcgetattr(STDOUT_FILENO, &g_saved_out) == 0;
  sig::SetTerminal(&kHooks);
  g_active = 1;
  Enter();
}

void End() {
  if (!g_active) return;
  Restore();
  sig::SetTerminal(nullptr);
  g_active = 0;
}

bool Active() { return g_active; }

bool TakeRedraw() {
  if (!g_redraw) return false;
  g_redraw = 0;
  if (g_active && ((g_screen_tty && !g_screen) || (g_keyboard_tty && !g_raw) || (g_own_out && !g_out_raw))) Enter();
  return true;
}

void Size(int* cols, int* rows) {
  struct winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    *cols = ws.ws_col;
    *rows = ws.ws_row;
  } else {
    *cols = 80;
    *rows = 25;
  }
}

void WriteOut(std::string_view bytes) { RawWrite(bytes); }
void WriteErr(std::string_view bytes) { RawWrite(bytes, STDERR_FILENO); }
bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool NoColorAsked() {
  const char* v = std::getenv("NO_COLOR");
  return v != nullptr && *v != 0;
}

bool WriteThroughPager(std::string_view bytes) {
  const char* asked = std::getenv("PAGER");
  std::string command = asked == nullptr ? "less -R" : asked;
  if (command.empty() || command == "cat") return false;
  // The pager's environment: ours, with less's and lv's options where they are not set.
  std::vector<std::string> added;
  if (std::getenv("LESS") == nullptr) added.emplace_back("LESS=FRX");
  if (std::getenv("LV") == nullptr) added.emplace_back("LV=-c");
  std::vector<char*> envp;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) envp.push_back(*e);
  for (std::string& a : added) envp.push_back(a.data());
  envp.push_back(nullptr);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  // The pager gets the signals' default actions, whatever this program set.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  char sh[] = "sh", dash_c[] = "-c";
  char* argv[] = {sh, dash_c, command.data(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(fds[0]);
  if (rc != 0) {
    close(fds[1]);
    return false;
  }
  // A pager that ends before it took everything (q in less) leaves a pipe without a reader: that
  // write fails with EPIPE instead of ending this program. Ctrl-C and Ctrl-\ are the pager's while it
  // runs, as git leaves them to it.
  struct sigaction ignore{}, old_pipe{}, old_int{}, old_quit{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old_pipe);
  sigaction(SIGINT, &ignore, &old_int);
  sigaction(SIGQUIT, &ignore, &old_quit);
  RawWrite(bytes, fds[1]);
  close(fds[1]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  sigaction(SIGPIPE, &old_pipe, nullptr);
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGQUIT, &old_quit, nullptr);
  return true;
}

}  // namespace plat::term
