#include "bbs_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "fixtures.h"
#include "stored_area_file.h"

extern char** environ;

namespace fixture {

std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string FakeTimeCommand(const std::string& when) {
  // libfaketime keeps a semaphore and a shared-memory segment named by the process id, and removes
  // them only at a normal exit; a process of the same id after a killed one would then fail to
  // start. So a shell drops what carries its own id and then becomes the program, keeping the id.
  return "sh -c 'rm -f /dev/shm/faketime_shm_$$ /dev/shm/sem.faketime_sem_$$ 2>/dev/null; exec \"$0\" \"$@\"' env LD_PRELOAD=" +
         ShellQuote(LUMITOR_FAKETIME_LIB) + " FAKETIME=" + ShellQuote("@" + when) + " ";
}

TempBbs::TempBbs(const std::string& lumitor_bin) {
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/lumitor-bbs-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir = templ;
  exe = dir + "/lumitor";
  std::filesystem::copy_file(lumitor_bin, exe);
  std::filesystem::permissions(exe, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
}

TempBbs::~TempBbs() {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

void TempBbs::Set(const std::string& name, const std::string& value) { SetStoredSetting(exe, name, value); }

namespace {

// The child's environment: the test's own without the variables that would change a run, then the
// run's own assignments, which win over inherited ones of the same name.
std::vector<std::string> ChildEnvironment(const RunOptions& o) {
  // The sanitizers' runtime must not insist on coming first: libfaketime is preloaded before it.
  const char* inherited = std::getenv("ASAN_OPTIONS");
  std::string asan = inherited ? inherited : "";
  std::vector<std::string> add;
  for (const std::string& e : o.env) {
    if (e.rfind("ASAN_OPTIONS=", 0) == 0) asan = e.substr(13);
    else add.push_back(e);
  }
  if (!o.tz.empty()) add.push_back("TZ=" + o.tz);
  if (o.pty) add.push_back("TERM=xterm-256color");
  // A run under a tracer (a prefix such as strace) has no leak check: the leak sanitizer stops the
  // process's threads by tracing them itself, which a traced process cannot be.
  if (!o.prefix.empty()) asan += (asan.empty() ? "" : ":") + std::string("detect_leaks=0");
  add.push_back("ASAN_OPTIONS=" + (asan.empty() ? "" : asan + ":") + "verify_asan_link_order=0");
  auto named = [](const std::string& entry, const std::string& assignment) {
    size_t eq = assignment.find('=');
    return entry.compare(0, eq + 1, assignment, 0, eq + 1) == 0;
  };
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (entry.rfind("LUMITOR_DRIVE_", 0) == 0 || entry.rfind("COLORTERM=", 0) == 0) continue;
    bool replaced = false;
    for (const std::string& a : add) replaced |= named(entry, a);
    if (!replaced) out.push_back(entry);
  }
  out.insert(out.end(), add.begin(), add.end());
  return out;
}

std::string Command(const std::string& exe, const std::vector<std::string>& args, const RunOptions& o) {
  // Every step execs the next, so the program keeps the process id of the child started here.
  std::string cmd;
  if (o.umask >= 0) {
    char mask[32];
    std::snprintf(mask, sizeof mask, "umask %04o; ", static_cast<unsigned>(o.umask));
    cmd += mask;
  }
  cmd += "exec ";
  if (o.uid >= 0) {
    std::string groups;
    for (int g : o.groups) groups += (groups.empty() ? "" : ",") + std::to_string(g);
    cmd += "setpriv --reuid=" + std::to_string(o.uid) + " --regid=" + std::to_string(o.gid >= 0 ? o.gid : o.uid) +
           (groups.empty() ? std::string(" --clear-groups ") : " --groups=" + groups + " ");
  }
  cmd += o.prefix;
  if (!o.when.empty()) cmd += FakeTimeCommand(o.when);
  cmd += ShellQuote(o.program.empty() ? exe : o.program);
  for (const std::string& a : args) cmd += " " + ShellQuote(a);
  return cmd;
}

void Pipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

Process TempBbs::Start(const std::vector<std::string>& args, const RunOptions& options) const {
  return Launch(args, options, false);
}

Process TempBbs::Launch(const std::vector<std::string>& args, const RunOptions& options, bool null_input) const {
  // A program that ends before it read all its keys must not take the test down with SIGPIPE; the
  // child gets the default back.
  signal(SIGPIPE, SIG_IGN);
  const std::string where = options.cwd.empty() ? dir : Path(options.cwd);
  // A run of another account cannot remove a file of root's that a killed run of the same process
  // id left, and libfaketime in it then fails to start: what gone processes left goes first.
  if (options.uid >= 0 && !options.when.empty()) ForgetGoneFakeTimes();
  const std::string cmd = Command(exe, args, options);
  std::vector<std::string> env_text = ChildEnvironment(options);
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  const char* argv[] = {"sh", "-c", cmd.c_str(), nullptr};

  Process p;
  if (options.pty) {
    struct winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    p.pid_ = forkpty(&p.pty_, nullptr, nullptr, &ws);
    if (p.pid_ < 0) throw std::runtime_error("forkpty failed");
    if (p.pid_ == 0) {
      signal(SIGPIPE, SIG_DFL);
      if (chdir(where.c_str()) != 0) _exit(126);
      execve("/bin/sh", const_cast<char* const*>(argv), envp.data());
      _exit(127);
    }
    fcntl(p.pty_, F_SETFD, FD_CLOEXEC);
    p.out_ = p.pty_;
  } else {
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    if (null_input) {
      in[0] = open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (in[0] < 0) throw std::runtime_error("cannot open /dev/null");
    } else {
      Pipe(in);
    }
    if (options.stdout_fd < 0) Pipe(out);
    if (options.separate_stderr) Pipe(err);
    p.pid_ = fork();
    if (p.pid_ < 0) throw std::runtime_error("fork failed");
    if (p.pid_ == 0) {
      signal(SIGPIPE, SIG_DFL);
      const int child_out = options.stdout_fd >= 0 ? options.stdout_fd : out[1];
      dup2(in[0], 0);
      dup2(child_out, 1);
      dup2(options.separate_stderr ? err[1] : 1, 2);
      for (int fd : options.closed) close(fd);
      if (chdir(where.c_str()) != 0) _exit(126);
      execve("/bin/sh", const_cast<char* const*>(argv), envp.data());
      _exit(127);
    }
    close(in[0]);
    p.in_ = in[1];
    if (out[0] >= 0) close(out[1]), p.out_ = out[0];
    if (err[0] >= 0) close(err[1]), p.err_ = err[0];
  }
  if (options.keys) p.Send(*options.keys);
  return p;
}

RunResult TempBbs::Run(const std::vector<std::string>& args, const RunOptions& options) const {
  // Without keys stdin is /dev/null, as for a daily job.
  return Launch(args, options, !options.keys && !options.pty).Finish(options.timeout_s);
}

RunResult TempBbs::Run(const std::vector<std::string>& args, const std::string& when,
                       const std::vector<std::string>& env, const std::string& cwd) const {
  RunOptions o;
  o.when = when;
  o.env = env;
  o.cwd = cwd;
  return Run(args, o);
}

std::string TempBbs::Read(const std::string& relative) const { return ReadFile(Path(relative)); }

void TempBbs::Write(const std::string& relative, const std::string& bytes) const { WriteFile(Path(relative), bytes); }

Process::Process(Process&& other) noexcept
    : pid_(other.pid_), in_(other.in_), out_(other.out_), err_(other.err_), pty_(other.pty_),
      output_(std::move(other.output_)), error_(std::move(other.error_)) {
  other.pid_ = other.in_ = other.out_ = other.err_ = other.pty_ = -1;
}

Process::~Process() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  CloseFd(in_);
  CloseFd(err_);
  if (out_ != pty_) CloseFd(out_);
  CloseFd(pty_);
}

void Process::Send(const std::string& bytes) {
  const int fd = pty_ >= 0 ? pty_ : in_;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the program is gone
    done += static_cast<size_t>(n);
  }
}

void Process::CloseInput() { CloseFd(in_); }

void Process::Pump(int timeout_ms) {
  struct pollfd fds[2];
  nfds_t n = 0;
  if (out_ >= 0) fds[n++] = {out_, POLLIN, 0};
  if (err_ >= 0) fds[n++] = {err_, POLLIN, 0};
  if (n == 0) return;
  if (poll(fds, n, timeout_ms) <= 0) return;
  for (nfds_t i = 0; i < n; ++i) {
    if (fds[i].revents == 0) continue;
    char buf[8192];
    ssize_t got = read(fds[i].fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    const bool is_out = fds[i].fd == out_;
    if (got <= 0) {
      // The end (a pseudo-terminal whose last holder has gone reads as an error).
      if (is_out) {
        if (out_ != pty_) close(out_);
        out_ = -1;
      } else {
        CloseFd(err_);
      }
      continue;
    }
    (is_out ? output_ : error_).append(buf, static_cast<size_t>(got));
  }
}

std::string Process::Read(int timeout_ms) {
  const size_t before = output_.size();
  Pump(timeout_ms);
  // Whatever follows at once belongs to the same burst.
  while (out_ >= 0) {
    const size_t now = output_.size();
    Pump(0);
    if (output_.size() == now) break;
  }
  return output_.substr(before);
}

RunResult Process::Finish(int timeout_s) {
  CloseFd(in_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  int status = 0;
  bool ended = false, timed_out = false;
  while (!ended) {
    if (std::chrono::steady_clock::now() > deadline) {
      timed_out = true;
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    if (out_ >= 0 || err_ >= 0) {
      Pump(20);
      // A pseudo-terminal stays open while the test holds its master: look for the end meanwhile.
      if (pty_ < 0 && (out_ >= 0 || err_ >= 0)) continue;
    }
    ended = waitpid(pid_, &status, WNOHANG) == pid_;
    if (!ended && out_ < 0 && err_ < 0) usleep(2000);
  }
  pid_ = -1;
  // What the terminal still holds.
  while (pty_ >= 0 && out_ >= 0) {
    const size_t now = output_.size();
    Pump(20);
    if (output_.size() == now) break;
  }
  return {ExitCodeOf(status), output_, error_, timed_out};
}

std::string WithFailedRunLine(const std::string& console) {
  std::string joined;
  for (size_t at = 0, end; at < console.size(); at = end + 1) {
    end = console.find('\n', at);
    if (end == std::string::npos) end = console.size();
    if (end > at) joined += (joined.empty() ? "" : " ") + console.substr(at, end - at);
  }
  return console + "lumitor: " + joined + "\n";
}

void ForgetGoneFakeTimes() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
    const std::string name = entry.path().filename().string();
    std::string pid;
    for (const char* prefix : {"faketime_shm_", "sem.faketime_sem_"})
      if (name.rfind(prefix, 0) == 0) pid = name.substr(std::string_view(prefix).size());
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid.size() > 9) continue;
    if (kill(static_cast<pid_t>(std::stol(pid)), 0) != 0 && errno == ESRCH) std::filesystem::remove(entry.path(), ec);
  }
}

void ForgetFakeTimeOf(const std::string& pid_file) {
  const std::string pid = ReadFile(pid_file);
  std::error_code ec;
  std::filesystem::remove(pid_file, ec);
  if (const size_t end = pid.find('\n'); end != std::string::npos && end > 0) {
    std::filesystem::remove("/dev/shm/faketime_shm_" + pid.substr(0, end), ec);
    std::filesystem::remove("/dev/shm/sem.faketime_sem_" + pid.substr(0, end), ec);
  }
}

}  // namespace fixture
