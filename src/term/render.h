// Draws the text screen model on a terminal: cells as UTF-8 glyphs, DOS attributes as SGR colours,
// only what changed since the last frame, blinking by the renderer itself. A full draw erases the
// screen in the colours of most of its blanks and writes only the cells that differ from them.
// Rows that only moved are moved by the terminal (insert and delete line within a scroll region,
// the lines it brings in erased in the current background), and the cursor takes the shortest of
// an absolute move, a move forward on its row, and a carriage return and line feed; where the last
// frame left it, a character written there needs no move.
#pragma once

#include <array>
#include <string>

#include "term/text_screen.h"

namespace plat {

struct RenderOptions {
  bool true_color = false;  // colours through the DAC as 24-bit SGR
  int cols = kScreenCols;   // terminal size
  int rows = kScreenRows;
  bool blink_on = true;  // phase of blinking cells: off shows them blank
};

// What the terminal shows, as far as the renderer knows.
struct TermView {
  bool valid = false;  // false: the next frame repaints everything
  std::array<Cell, kScreenCols * kScreenRows> cells{};  // as drawn, blinking resolved
  std::array<Rgb, 16> colors{};  // the DAC colours of the 16 text colours at the last frame
  int top = 0;                   // first model row shown on a terminal of fewer than 25 rows
  int sgr = -1;                  // the attribute the terminal's colours are set to, -1 unknown
  int cursor_x = -1, cursor_y = -1;
  int cursor_shown = -1;
};

// The bytes that bring the terminal from `view` to the screen `s`; updates `view`. The scroll
// region is the whole screen again at the end of every frame.
std::string RenderFrame(const TextScreen& s, TermView& view, const RenderOptions& opt);
// What a full draw of `s` can hardly do without, over a screen erased in the colours of most of its
// blanks: the glyphs of the cells that differ from such a blank, a colour change wherever the
// colours change between them, and between them the least a move can cost (a line end, or a blank
// written over for each of up to three).
size_t FullDrawBound(const TextScreen& s);
// The screen as 25 lines of UTF-8 text without trailing blanks, then a line holding a form feed.
std::string RenderText(const TextScreen& s);
// Whether any cell blinks.
bool AnyBlinking(const TextScreen& s);
// The SGR parameters of an attribute: red and blue swap between DOS and ANSI numbering, the bright
// foregrounds use 90 to 97. With true colour, 24-bit values from the DAC.
std::string SgrOf(uint8_t attr, const TextScreen& s, bool true_color);

// Entering and leaving the full-screen display: alternate screen and autowrap off; and back.
inline constexpr std::string_view kEnterSequence = "\x1b[?1049h\x1b[?7l\x1b[0m";
inline constexpr std::string_view kLeaveSequence = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";

}  // namespace plat
