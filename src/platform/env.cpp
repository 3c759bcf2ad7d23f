/*
 * Keeps the one Env pointer, which SetEnv must fill before TheEnv is called.
 */
#include "platform/env.h"

#include <cstdlib>

#include "platform/console.h"

namespace plat {

namespace {
Env* g_env = nullptr;
}

Env& TheEnv() {
  if (g_env == nullptr) std::abort();
  return *g_env;
}

void SetEnv(Env* env) {
  g_env = env;
  ResetConsole();
}

}  // namespace plat
