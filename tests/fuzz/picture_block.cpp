// The tail of picshow's executable as the fuzzer makes it: the picture block placed, read back, its
// palette turned to colours and the picture drawn in half blocks at a size from the first bytes.
#include <cstdlib>
#include <span>

#include "picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  picshow::BlockSpan span = picshow::PlaceBlock(size);
  if (span.start + span.length > size) std::abort();
  picshow::PictureBlock block = picshow::BlockFromBytes(std::span<const uint8_t>(data, size).subspan(span.start));
  if (picshow::BlockBytes(picshow::BlockFromBytes(picshow::BlockBytes(block))) != picshow::BlockBytes(block)) std::abort();
  picshow::PaletteColours(block);
  picshow::RenderHalfBlocks(block, data[0] % 200, data[1] % 120);
  return 0;
}
