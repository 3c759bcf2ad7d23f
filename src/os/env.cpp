/*
 * Keeps the process-wide Env pointer, which it never deletes, and builds Env's default piecewise
 * write and append from WriteAt and Size.
 */
#include "os/env.h"

#include <cstdlib>

namespace plat {

namespace {
Env* g_env = nullptr;
uint64_t g_generation = 0;
}

Env& TheEnv() {
  if (g_env == nullptr) std::abort();
  return *g_env;
}

bool HasEnv() { return g_env != nullptr; }

int Env::WriteFields(Handle h, const FieldWrite* pieces, size_t n) {
  // Stops at the first failure: earlier pieces stay written, later ones are not tried.
  for (size_t i = 0; i < n; ++i)
    if (int code = WriteAt(h, pieces[i].off, pieces[i].buf, pieces[i].n); code != kOk) return code;
  return kOk;
}

int Env::Append(Handle h, const void* buf, size_t n, uint64_t* at) {
  *at = 0;
  uint64_t size = 0;
  if (int code = Size(h, &size); code != kOk) return code;
  if (int code = WriteAt(h, size, buf, n); code != kOk) return code;
  *at = size;
  return kOk;
}

void SetEnv(Env* env) {
  g_env = env;
  // Counts even when the same Env is set again.
  ++g_generation;
}

uint64_t EnvGeneration() { return g_generation; }

}  // namespace plat
