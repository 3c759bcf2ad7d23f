// Terminal bytes as the fuzzer makes them, through the key decoder. The first byte says after which
// bytes the wait for more runs out; every key that comes out is a byte or a zero and a scan code.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "term/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  plat::KeyDecoder decoder;
  const unsigned every = data[0] % 8 + 1;
  for (size_t i = 1; i < size; ++i) {
    decoder.Feed(data[i]);
    if (i % every == 0) decoder.Timeout();
    while (decoder.HasKey()) {
      int key = decoder.Next();
      if (key < 0 || key > 255) std::abort();
    }
  }
  decoder.Timeout();
  while (decoder.HasKey()) decoder.Next();
  if (decoder.Pending()) std::abort();  // a wait that ran out leaves nothing half-read
  plat::ScanCodeOfSequence(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  return 0;
}
