// express.cf0 as the fuzzer makes it: the conference folder of the top message, its length byte
// and its DOS path, resolved in the fake BBS.
#include "fuzz_bbs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::BbsFiles files = fuzz::SampleFiles();
  files.express = fuzz::Bytes(data, size);
  fuzz::RunOn(files, {"/F"}, [](plat::FakeEnv& env) {
    // Folders for paths that climb, wander to other drives or name the host's root.
    env.AddDir("/CONF2/msgbase");
    env.AddDir("/bbs/CONF2/MSGBASE/deeper");
    env.drives['C'] = "/bbs";
  });
  return 0;
}
