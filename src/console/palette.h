// The VGA colour table (DAC) and the fades of the text screen to black and back.
#pragma once

#include <array>
#include <cstdint>

namespace lumi {

// Entries 0 to 63 as the last fade-out found them: red, green, blue, 6 bits each.
extern std::array<std::array<uint8_t, 3>, 64> SavedPalette;

void ReadDacEntry(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue);
void WriteDacEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
// Entries 0 to 63 become SavedPalette scaled by level / 63 (0 black, 63 the saved colours).
void SetPaletteLevel(uint8_t level);
// true: saves entries 0 to 63 and fades to black; false: fades back to the saved colours. 64 steps
// of 30 ms each.
void FadePalette(bool out);

}  // namespace lumi
