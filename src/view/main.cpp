/*
 * Installs the real Env, lets ViewMain do the work, then writes its two texts and returns its
 * code.
 */
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/posix_env.h"
#include "platform/posix_terminal.h"
#include "view/view_main.h"

int main(int argc, char** argv) {
  plat::ReopenClosedStandardDescriptors();
  auto env = plat::MakePosixEnv();
  plat::SetEnv(env.get());
  // With argc 0 there is no program name to skip.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  view::ViewResult r = view::ViewMain(args, plat::term::StdoutIsTerminal());
  plat::term::WriteOut(r.out);
  plat::term::WriteErr(r.err);
  env.reset();
  return r.code;
}
