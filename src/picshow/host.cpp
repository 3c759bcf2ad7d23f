#include "host.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace picshow::host {

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool WriteAll(int fd, const void* data, std::size_t length) {
  const char* p = static_cast<const char*>(data);
  while (length > 0) {
    ssize_t n = ::write(fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void ReopenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower descriptors are open by now, so the lowest free one is `fd` itself.
    int got;
    do got = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    while (got < 0 && errno == EINTR);
    if (got != fd) ::_exit(1);
  }
}

std::string SelfPath(const char* argv0) {
  if (argv0 == nullptr || *argv0 == '\0') return "/proc/self/exe";
  std::string name(argv0);
  if (name.find('/') != std::string::npos) return name;
  const char* path = ::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t from = 0;
  for (;;) {
    std::size_t colon = dirs.find(':', from);
    std::string dir = dirs.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (IsExecutableFile(candidate)) return candidate;
    if (colon == std::string::npos) return {};
    from = colon + 1;
  }
}

File OpenForReading(const std::string& path) {
  if (path.empty()) return File();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return File();
  File file(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return File();
  return file;
}

uint64_t FileSize(const File& file) {
  struct stat st;
  if (!file || ::fstat(file.fd(), &st) != 0 || st.st_size < 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

std::size_t ReadAt(const File& file, uint64_t offset, uint8_t* buffer, std::size_t length) {
  std::size_t done = 0;
  while (file && done < length) {
    ssize_t n = ::pread(file.fd(), buffer + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, unsigned& mode,
                   std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  File file(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "not a regular file";
    return false;
  }
  mode = static_cast<unsigned>(st.st_mode & 07777);
  bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t n = ReadAt(file, 0, bytes.data(), bytes.size());
  if (n != bytes.size()) {
    error = "could not read the whole file";
    return false;
  }
  return true;
}

bool ReplaceFile(const std::string& given, std::span<const uint8_t> bytes, unsigned mode,
                 std::string& error) {
  // Through a link the file it points at is replaced, not the link.
  std::string path = given;
  if (char* real = ::realpath(given.c_str(), nullptr)) {
    path = real;
    ::free(real);
  }
  std::string temp = path + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  bool ok = WriteAll(fd, bytes.data(), bytes.size()) && ::fchmod(fd, mode) == 0;
  if (!ok) error = std::strerror(errno);
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = std::strerror(errno);
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    error = std::strerror(errno);
  }
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

void WriteConsole(std::string_view text) { WriteAll(STDOUT_FILENO, text.data(), text.size()); }
void WriteError(std::string_view text) { WriteAll(STDERR_FILENO, text.data(), text.size()); }

bool HasDisplay() {
  const char* x = ::getenv("DISPLAY");
  const char* wayland = ::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

// ---- The terminal while the picture is on it.

namespace {

struct termios gSavedMode;
volatile sig_atomic_t gRawMode = 0;   // gSavedMode must be put back on stdin
volatile sig_atomic_t gTakenOver = 0;  // kTerminalLeave must be written
volatile sig_atomic_t gResized = 0;
// Every signal whose default action ends the process, the realtime ones after these. Each one
// gives the terminal back first, then ends picshow as it would have: its exit status is the
// signal's. SIGPIPE among them: stdout may be a pipe whose reader went away.
const int kEndSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS, SIGFPE,
                           SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ,
                           SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS,
#ifdef SIGSTKFLT
                           SIGSTKFLT,
#endif
};
constexpr int kMaxSignal = 65;
// The dispositions found before picshow took each signal; a signal picshow did not take is left
// as it was (one that is ignored does not end picshow).
struct sigaction gOld[kMaxSignal];
bool gTaken[kMaxSignal];

void GiveTerminalBack() {
  if (gTakenOver) {
    // Also reached from a signal handler: write and tcsetattr only.
    WriteAll(STDOUT_FILENO, kTerminalLeave, sizeof kTerminalLeave - 1);
    gTakenOver = 0;
  }
  if (gRawMode) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedMode);
    gRawMode = 0;
  }
}

void OnEndSignal(int sig) {
  GiveTerminalBack();
  // The earlier disposition takes the signal once this handler returns: the default action, or a
  // handler that was there before (a sanitizer's, which reports a crash and ends the process).
  ::sigaction(sig, &gOld[sig], nullptr);
  ::raise(sig);
}

template <class Fn>
void ForEachEndSignal(Fn fn) {
  for (int sig : kEndSignals) fn(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX && sig < kMaxSignal; ++sig) fn(sig);
}

void OnResize(int) { gResized = 1; }

// A stop and its end. The raw mode that picshow set, kept to be set again; whether stdin is a
// terminal that picshow switched.
struct termios gRawSettings;
volatile sig_atomic_t gKeyboardTty = 0;
volatile sig_atomic_t gInOwnStop = 0;
volatile sig_atomic_t gSession = 0;  // between taking the terminal over and giving it back

// Takes the terminal again after a stop, when picshow is in the foreground; the picture is then
// drawn again. Also reached from a signal handler: write and tcsetattr only.
void TakeTerminalAgain() {
  if (!gSession || (gKeyboardTty && ::tcgetpgrp(STDIN_FILENO) != ::getpgrp())) return;
  if (gKeyboardTty) {
    // The shell may have set its own modes meanwhile.
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &gRawSettings) == 0) gRawMode = 1;
  }
  if (!gTakenOver) {
    gTakenOver = 1;
    WriteAll(STDOUT_FILENO, kTerminalEnter, sizeof kTerminalEnter - 1);
  }
  gResized = 1;
}

// SIGTSTP, from another process (Ctrl-Z is a key here): the shell gets its terminal back while
// picshow is stopped.
void OnStop(int) {
  int saved_errno = errno;
  GiveTerminalBack();
  gInOwnStop = 1;
  ::kill(::getpid(), SIGSTOP);
  gInOwnStop = 0;
  TakeTerminalAgain();
  errno = saved_errno;
}

// Stopped by SIGSTOP, which nothing can catch: the terminal is taken again on the way back.
void OnContinue(int) {
  int saved_errno = errno;
  if (!gInOwnStop) TakeTerminalAgain();
  errno = saved_errno;
}

struct Size {
  int cols, rows;
};

Size TerminalSize() {
  struct winsize ws;
  for (int fd : {STDOUT_FILENO, STDIN_FILENO, STDERR_FILENO})
    if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) return {ws.ws_col, ws.ws_row};
  return {80, 24};
}

void Draw(const PictureBlock& block) {
  Size size = TerminalSize();
  std::string out = "\x1b[0m\x1b[2J" + RenderHalfBlocks(block, size.cols, size.rows);
  WriteAll(STDOUT_FILENO, out.data(), out.size());
}

// Takes the terminal over for the picture and gives it back on every way out of scope.
class TerminalSession {
 public:
  TerminalSession() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    // One ending signal at a time: a second one waits until the first has given the terminal back.
    ForEachEndSignal([&](int sig) { sigaddset(&sa.sa_mask, sig); });
    sa.sa_handler = OnEndSignal;
    ForEachEndSignal([&](int sig) {
      gTaken[sig] = false;
      if (::sigaction(sig, nullptr, &gOld[sig]) != 0 || gOld[sig].sa_handler == SIG_IGN) return;
      gTaken[sig] = ::sigaction(sig, &sa, nullptr) == 0;
    });
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = OnResize;  // no SA_RESTART: the key wait wakes up to draw again
    ::sigaction(SIGWINCH, &sa, &oldResize_);
    sa.sa_handler = OnStop;
    ::sigaction(SIGTSTP, &sa, &oldStop_);
    sa.sa_handler = OnContinue;
    ::sigaction(SIGCONT, &sa, &oldContinue_);

    if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &gSavedMode) == 0) {
      struct termios raw = gSavedMode;
      raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
      raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR));
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      gRawSettings = raw;
      gKeyboardTty = 1;
      gRawMode = 1;
      ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    gSession = 1;
    gTakenOver = 1;
    WriteAll(STDOUT_FILENO, kTerminalEnter, sizeof kTerminalEnter - 1);
  }
  ~TerminalSession() {
    gSession = 0;
    GiveTerminalBack();
    ForEachEndSignal([](int sig) {
      if (gTaken[sig]) ::sigaction(sig, &gOld[sig], nullptr);
      gTaken[sig] = false;
    });
    ::sigaction(SIGWINCH, &oldResize_, nullptr);
    ::sigaction(SIGTSTP, &oldStop_, nullptr);
    ::sigaction(SIGCONT, &oldContinue_, nullptr);
  }
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

 private:
  struct sigaction oldResize_;
  struct sigaction oldStop_;
  struct sigaction oldContinue_;
};

}  // namespace

void ShowInTerminal(const PictureBlock& block) {
  TerminalSession session;
  gResized = 0;
  Draw(block);
  for (;;) {
    char key;
    ssize_t n = ::read(STDIN_FILENO, &key, 1);
    if (n < 0 && errno == EINTR) {
      if (gResized) {
        gResized = 0;
        Draw(block);
      }
      continue;
    }
    break;  // a key, the end of the input, or an input that cannot be read
  }
  // A cursor or function key, or a letter of several bytes, arrives as a sequence; what is
  // left of it would land on the shell's command line.
  if (gRawMode) ::tcflush(STDIN_FILENO, TCIFLUSH);
}

}  // namespace picshow::host
