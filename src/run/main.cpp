/*
 * Sets the environment that the program reaches through plat, then passes the arguments on and
 * returns the exit code.
 */
#include <string>
#include <vector>

#include "os/env.h"
#include "os/posix_env.h"
#include "run/lumitor.h"

int main(int argc, char** argv) {
  plat::ReopenClosedStandardDescriptors();
  auto env = plat::MakePosixEnv();
  plat::SetEnv(env.get());
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  int code = lumi::LumitorMain(args);
  env.reset();
  return code;
}
