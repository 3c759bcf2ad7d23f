// leechers.dat as the fuzzer makes it: read once into the table of names that every user is looked
// up in, its lines bounded and compared without regard to case.
#include "fuzz_bbs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::BbsFiles files = fuzz::SampleFiles();
  files.leechers = fuzz::Bytes(data, size);
  fuzz::RunOn(files, {"/F"});
  return 0;
}
