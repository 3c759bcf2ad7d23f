// users.dat as the fuzzer makes it: every 319-byte record through a forced weekly run, the reset of
// the week baselines and the reward.
#include "fuzz_bbs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::BbsFiles files = fuzz::SampleFiles();
  files.users = fuzz::Bytes(data, size);
  fuzz::RunOn(files, {"/F"});
  return 0;
}
