// The 80 x 25 colour text screen as the program sees it: what video memory would hold (a character
// and an attribute per cell), the cursor, the current and the normal text attribute, the BIOS cursor
// shape and the VGA colour table (DAC). The screens draw into this model only; the Env shows it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

inline constexpr int kScreenCols = 80;
inline constexpr int kScreenRows = 25;
// Light grey on black: the attribute in effect when the program starts.
inline constexpr uint8_t kNormalAttr = 0x07;

// An attribute byte: bits 0-3 the foreground colour, 4-6 the background, 7 blinking.
struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = kNormalAttr;
  bool operator==(const Cell&) const = default;
};

using Rgb = std::array<uint8_t, 3>;  // 6-bit components, 0 to 63

struct TextScreen {
  std::array<Cell, kScreenCols * kScreenRows> cells{};
  int x = 0;  // cursor column, 0-based
  int y = 0;  // cursor row, 0-based
  uint8_t attr = kNormalAttr;
  uint8_t normal_attr = kNormalAttr;
  // The cursor shape of display page 0: start and end scan line. Bit 5 of the start line turns the
  // cursor off. Colour text mode starts with lines 6 to 7.
  uint8_t cursor_start = 6;
  uint8_t cursor_end = 7;
  std::array<Rgb, 256> dac{};

  Cell& at(int col, int row) { return cells[static_cast<size_t>(row * kScreenCols + col)]; }
  const Cell& at(int col, int row) const { return cells[static_cast<size_t>(row * kScreenCols + col)]; }
};

// A blank screen in the normal attribute, the cursor at the top left, the standard colour table.
TextScreen NewTextScreen();
// The colour table that colour text mode loads: entries 0 to 63 hold the 64 colours of two bits per
// component (bit 0 blue, 1 green, 2 red at 2/3; bits 3, 4, 5 blue, green, red at 1/3), and the
// higher entries repeat them.
Rgb StandardDacEntry(int index);
// The DAC entry that text colour n (0 to 15) shows: 0 to 5, 20 (brown), 7, then 56 to 63.
int DacEntryOfColor(int color);

// Writes at the cursor in the current attribute. 8 moves one cell left without erasing, 13 to the
// first column, 10 one row down, 7 sounds nothing; every other code is shown. Writing in the last
// column moves to the next row, and the bottom row scrolls the screen up.
void ScreenWrite(TextScreen& s, std::string_view cp437);
// Fills the screen with blanks in the current attribute and puts the cursor at the top left.
void ScreenClear(TextScreen& s);
// Column and row counted from 1; a position outside the screen is ignored.
void ScreenGoto(TextScreen& s, int col, int row);
// 0 to 15 sets the foreground; 16 or more also turns blinking on and uses the low four bits.
void ScreenTextColor(TextScreen& s, int color);
// Only the low three bits count.
void ScreenTextBackground(TextScreen& s, int color);
bool CursorVisible(const TextScreen& s);
// The characters of a row (1 to 25), trailing blanks left off.
std::string ScreenRowText(const TextScreen& s, int row);

}  // namespace plat
