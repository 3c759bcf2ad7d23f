// The message base as the fuzzer makes it: the first two bytes say how many of the rest are
// headers.dat, the remainder is msgtext.dat. The forced run reads the last header as the template
// of its own and appends its message.
#include "fuzz_bbs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t split = std::min<size_t>(size - 2, data[0] | size_t{data[1]} << 8);
  fuzz::BbsFiles files = fuzz::SampleFiles();
  files.headers = fuzz::Bytes(data + 2, split);
  files.msgtext = fuzz::Bytes(data + 2 + split, size - 2 - split);
  fuzz::RunOn(files, {"/F"});
  return 0;
}
