// Outside programs that tests read lumitor's files with (a validator, a browser, JSON parsers,
// sqlite3): a shell command's output and exit code.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "bbs_run.h"
#include "fixtures.h"

namespace fixture {

struct Shell {
  int code;
  std::string out;  // standard output, and standard error unless the command sends it elsewhere
};

inline Shell RunShell(const std::string& command, bool with_errors = true) {
  Shell r{-1, ""};
  FILE* p = popen((command + (with_errors ? " 2>&1" : "")).c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

inline bool Have(const std::string& program) { return RunShell("command -v " + program).code == 0; }

inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Headless Chromium opens the file and answers the document it built (exit code in *code); its
// log, script messages included, goes to *log. `scratch` holds its profile and log.
inline std::string BrowseDom(const std::string& file, const std::string& scratch, std::string* log, int* code) {
  Shell r = RunShell("chromium --headless --no-sandbox --disable-gpu --enable-logging=stderr --v=0 --user-data-dir=" +
                         ShellQuote(scratch + "/profile") + " --dump-dom " + ShellQuote("file://" + file) + " 2>" +
                         ShellQuote(scratch + "/browser.log"),
                     false);
  *code = r.code;
  *log = ReadFile(scratch + "/browser.log");
  return r.out;
}

}  // namespace fixture
