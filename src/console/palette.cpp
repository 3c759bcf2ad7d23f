/*
 * Fades the screen by rewriting DAC entries 0 to 63 as scaled copies of a saved palette. Each step
 * scales the saved colours, not the current ones, so rounding does not add up. A fade-in needs an
 * earlier fade-out, since SavedPalette starts as all zeros, which is black.
 */
#include "console/palette.h"

#include "dos/console.h"

namespace lumi {

std::array<std::array<uint8_t, 3>, 64> SavedPalette{};

void ReadDacEntry(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue) {
  plat::DacRead(index, &red, &green, &blue);
}

void WriteDacEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  plat::DacWrite(index, red, green, blue);
}

void SetPaletteLevel(uint8_t level) {
  for (int i = 0; i < 64; ++i) {
    const auto& c = SavedPalette[static_cast<size_t>(i)];
    // The product is an int, so 63 * 63 does not overflow; 42 at level 31 gives 1302 / 63 = 20.
    auto scale = [&](uint8_t v) { return static_cast<uint8_t>(v * level / 63); };
    WriteDacEntry(static_cast<uint8_t>(i), scale(c[0]), scale(c[1]), scale(c[2]));
  }
}

void FadePalette(bool out) {
  if (out) {
    // All entries are saved before the first step overwrites them.
    for (int i = 0; i < 64; ++i) {
      auto& c = SavedPalette[static_cast<size_t>(i)];
      ReadDacEntry(static_cast<uint8_t>(i), c[0], c[1], c[2]);
    }
    for (int level = 63; level >= 0; --level) {
      SetPaletteLevel(static_cast<uint8_t>(level));
      plat::Delay(30);
    }
  } else {
    for (int level = 0; level <= 63; ++level) {
      SetPaletteLevel(static_cast<uint8_t>(level));
      plat::Delay(30);
    }
  }
}

}  // namespace lumi
