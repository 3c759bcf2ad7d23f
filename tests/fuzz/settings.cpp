// The settings block as the fuzzer makes it, stored lengths and all: a forced run with it, then the
// configuration screen with the rest of the bytes as keys.
#include <algorithm>
#include <cstring>

#include "fuzz_bbs.h"
#include "settings/stored_area.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t n = std::min(size, sizeof(lumi::SettingsBlock));
  auto settings = [&] { std::memcpy(&lumi::Settings, data, n); };
  const fuzz::BbsFiles files = fuzz::SampleFiles();
  fuzz::RunOn(files, {"/F"}, {}, settings);
  const std::string keys = fuzz::Bytes(data + n, size - n);
  fuzz::RunOn(files, {"/C"}, [&keys](plat::FakeEnv& env) { env.Type(keys); }, settings);
  return 0;
}
