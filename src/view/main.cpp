/*
 * Runs one command: ViewMain gets the arguments and what is known of the terminal, and returns its
 * texts and exit code, which are written and returned here. The Env must be set before that call.
 */
#include <string>
#include <vector>

#include "os/env.h"
#include "os/posix_env.h"
#include "term/posix_terminal.h"
#include "view/view_main.h"

int main(int argc, char** argv) {
  plat::ReopenClosedStandardDescriptors();
  auto env = plat::MakePosixEnv();
  plat::SetEnv(env.get());
  // With argc 0 the range is empty instead of starting past its end.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  view::Surroundings at;
  at.terminal = plat::term::StdoutIsTerminal();
  at.no_color = plat::term::NoColorAsked();
  view::ViewResult r = view::ViewMain(args, at);
  // A subcommand's output reaches a terminal through the pager, as git's does.
  if (!(r.page && at.terminal && !r.out.empty() && plat::term::WriteThroughPager(r.out))) plat::term::WriteOut(r.out);
  plat::term::WriteErr(r.err);
  env.reset();
  return r.code;
}
