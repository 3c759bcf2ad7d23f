#include "bbs_run.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "fixtures.h"
#include "stored_area_file.h"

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

RunResult TempBbs::Run(const std::vector<std::string>& args, const std::string& when,
                       const std::vector<std::string>& env, const std::string& cwd) const {
  std::string cmd = "cd " + ShellQuote(cwd.empty() ? dir : Path(cwd)) + " && env";
  for (char letter = 'A'; letter <= 'Z'; ++letter) cmd += std::string(" -u LUMITOR_DRIVE_") + letter;
  cmd += " ASAN_OPTIONS=verify_asan_link_order=0";
  for (const std::string& e : env) cmd += " " + ShellQuote(e);
  cmd += " " + FakeTimeCommand(when) + ShellQuote(exe);
  for (const std::string& a : args) cmd += " " + ShellQuote(a);
  cmd += " </dev/null 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) throw std::runtime_error("popen failed");
  RunResult r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  int status = pclose(p);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string TempBbs::Read(const std::string& relative) const { return ReadFile(Path(relative)); }

void TempBbs::Write(const std::string& relative, const std::string& bytes) const { WriteFile(Path(relative), bytes); }

}  // namespace fixture
