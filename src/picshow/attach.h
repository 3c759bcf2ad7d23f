// Turning a picture file into a PictureBlock and attaching it to a picshow executable.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "picture.h"

struct SDL_Surface;

namespace picshow {

// A 320 x 200 surface as a block. A surface with a palette keeps its palette and its
// indexes, each component cut to the DAC's 6 bits; any other is reduced to 256 colours
// (transparent parts shown on black). False, with error set, for another size.
bool BlockFromSurface(SDL_Surface* surface, PictureBlock& block, std::string& error);

// Reduces 320 x 200 pixels, four bytes each (red, green, blue, alpha, alpha ignored), to at
// most 256 colours.
bool QuantizePixels(std::span<const uint8_t> rgba, PictureBlock& block, std::string& error);

// The executable with the block behind its ELF image, in place of whatever was attached
// before. False, with error set, when the bytes are not a picshow executable.
bool AttachBlock(std::span<const uint8_t> executable, const PictureBlock& block,
                 std::vector<uint8_t>& result, std::string& error);

}  // namespace picshow
