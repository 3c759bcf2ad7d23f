#include "os/env.h"

#include <cstdlib>
#include <memory>
#include <utility>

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

int Env::MapView(Handle h, uint64_t off, size_t n, FileView* view) {
  *view = FileView{};
  if (off % kViewAlign != 0) return kInvalidFormat;
  auto copy = std::make_unique<char[]>(n == 0 ? 1 : n);
  size_t got = 0;
  if (int code = ReadAt(h, off, copy.get(), n, &got); code != kOk) return code;
  // The file is shorter than it was measured: it is read as it is now.
  if (got != n) return kDiskRead;
  view->copy = std::move(copy);
  view->bytes = view->copy.get();
  view->size = n;
  return kOk;
}

bool Env::ViewIntact(const FileView&) { return true; }

void Env::Unmap(FileView* view) { *view = FileView{}; }

void SetEnv(Env* env) {
  g_env = env;
  ++g_generation;
}

uint64_t EnvGeneration() { return g_generation; }

}  // namespace plat
