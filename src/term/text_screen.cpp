/*
 * Applies text output to an in-memory TextScreen. ScreenWrite stores characters with the current
 * attribute and moves the cursor, going through LineFeed and, on the bottom row, ScrollUp. The
 * colour functions change only that attribute, so cells already written keep theirs. Cursor moves
 * made here stay inside the grid, which the unchecked cell access relies on.
 */
#include "term/text_screen.h"

#include <algorithm>

namespace plat {

Rgb StandardDacEntry(int index) {
  int i = index & 63;
  // Entry 20 has bits 2 and 4 set, so red is 42, green 21 and blue 0: brown.
  auto c = [&](int hi, int lo) { return static_cast<uint8_t>(42 * ((i >> hi) & 1) + 21 * ((i >> lo) & 1)); };
  return {c(2, 5), c(1, 4), c(0, 3)};
}

int DacEntryOfColor(int color) {
  static constexpr int kEntries[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
  return kEntries[color & 15];
}

TextScreen NewTextScreen() {
  TextScreen s;
  for (int i = 0; i < 256; ++i) s.dac[static_cast<size_t>(i)] = StandardDacEntry(i);
  return s;
}

namespace {

void ScrollUp(TextScreen& s) {
  // The ranges overlap, but a forward copy is right because the destination lies before the
  // source.
  std::copy(s.cells.begin() + kScreenCols, s.cells.end(), s.cells.begin());
  std::fill(s.cells.end() - kScreenCols, s.cells.end(), Cell{' ', s.attr});
}

void LineFeed(TextScreen& s) {
  if (s.y + 1 < kScreenRows) {
    ++s.y;
  } else {
    ScrollUp(s);
  }
}

}  // namespace

void ScreenWrite(TextScreen& s, std::string_view cp437) {
  for (char c : cp437) {
    auto b = static_cast<uint8_t>(c);
    switch (b) {
      case 7:
        break;
      case 8:
        if (s.x > 0) --s.x;
        break;
      case 10:
        LineFeed(s);
        break;
      case 13:
        s.x = 0;
        break;
      default:
        s.at(s.x, s.y) = Cell{b, s.attr};
        // Wrapping at once keeps x below kScreenCols for the next write; filling the bottom right
        // cell therefore scrolls immediately.
        if (++s.x == kScreenCols) {
          s.x = 0;
          LineFeed(s);
        }
    }
  }
}

void ScreenClear(TextScreen& s) {
  s.cells.fill(Cell{' ', s.attr});
  s.x = s.y = 0;
}

void ScreenGoto(TextScreen& s, int col, int row) {
  if (col < 1 || col > kScreenCols || row < 1 || row > kScreenRows) return;
  s.x = col - 1;
  s.y = row - 1;
}

void ScreenTextColor(TextScreen& s, int color) {
  uint8_t fg = static_cast<uint8_t>(color & 0x0F);
  if (color & 0xF0) fg |= 0x80;
  // The mask keeps the background but drops bit 7, so a colour from 0 to 15 turns blinking off
  // again.
  s.attr = static_cast<uint8_t>((s.attr & 0x70) | fg);
}

void ScreenTextBackground(TextScreen& s, int color) {
  // Blinking and foreground stay; colour 9 counts as 1.
  s.attr = static_cast<uint8_t>((s.attr & 0x8F) | ((color & 7) << 4));
}

bool CursorVisible(const TextScreen& s) { return (s.cursor_start & 0x20) == 0; }

std::string ScreenRowText(const TextScreen& s, int row) {
  std::string out;
  for (int x = 0; x < kScreenCols; ++x) out += static_cast<char>(s.at(x, row - 1).ch);
  while (!out.empty() && (out.back() == ' ' || out.back() == '\0')) out.pop_back();
  return out;
}

}  // namespace plat
