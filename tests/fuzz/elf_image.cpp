// An executable as the fuzzer makes it, through picshow's ELF reader. The end it finds may lie
// behind a file that was cut short (the attach tool refuses those); within the file, the image up
// to that end is what the attach tool keeps.
#include <span>
#include <vector>

#include "elf_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto image = picshow::ReadElfImage(std::span<const uint8_t>(data, size));
  if (image && image->end <= size) std::vector<uint8_t> kept(data, data + image->end);
  return 0;
}
