/*
 * Turns a text screen into terminal output: RenderFrame emits escape sequences for the cells that
 * differ from what TermView remembers, and RenderText gives plain UTF-8 rows. TermView carries the
 * drawn cells, colors, cursor and scroll position from one frame to the next, so its caller must
 * write out each frame in order for the memory to match the terminal.
 */
#include "platform/render.h"

#include "platform/cp437.h"

namespace plat {

namespace {

// DOS has blue in bit 0 and red in bit 2, ANSI the reverse, so the two swap: blue 1 becomes 4,
// brown 6 becomes 3.
int AnsiOf(int dos) { return (dos & 2) | (dos & 1) << 2 | (dos & 4) >> 2; }

// Repeats the top two bits at the bottom so that the full range is reached: 63 gives 255, 42 gives
// 170.
uint8_t Eight(uint8_t six) { return static_cast<uint8_t>((six & 63) << 2 | (six & 63) >> 4); }

std::string Rgb24(const Rgb& c) {
  return std::to_string(Eight(c[0])) + ";" + std::to_string(Eight(c[1])) + ";" + std::to_string(Eight(c[2]));
}

std::string Cup(int row, int col) { return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H"; }

}  // namespace

// Without true color, attribute 0x1E gives "93;44": bright yellow on blue. The blink bit is masked
// out of the background.
std::string SgrOf(uint8_t attr, const TextScreen& s, bool true_color) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 7;
  if (true_color) {
    return "38;2;" + Rgb24(s.dac[static_cast<size_t>(DacEntryOfColor(fg))]) + ";48;2;" +
           Rgb24(s.dac[static_cast<size_t>(DacEntryOfColor(bg))]);
  }
  int f = (fg & 8 ? 90 : 30) + AnsiOf(fg & 7);
  return std::to_string(f) + ";" + std::to_string(40 + AnsiOf(bg));
}

bool AnyBlinking(const TextScreen& s) {
  for (const Cell& c : s.cells)
    if (c.attr & 0x80) return true;
  return false;
}

std::string RenderFrame(const TextScreen& s, TermView& view, const RenderOptions& opt) {
  std::string out;
  int rows = opt.rows < 1 ? 1 : (opt.rows > kScreenRows ? kScreenRows : opt.rows);
  int cols = opt.cols < 1 ? 1 : (opt.cols > kScreenCols ? kScreenCols : opt.cols);

  // A terminal of fewer rows shows the ones around the cursor, moving only when it leaves them.
  int top = view.top;
  if (top > kScreenRows - rows) top = kScreenRows - rows;
  if (s.y < top) top = s.y;
  // With 10 rows, top 0 and the cursor on row 12, top becomes 3, so rows 3 to 12 show.
  if (s.y >= top + rows) top = s.y - rows + 1;

  std::array<Rgb, 16> colors;
  for (int i = 0; i < 16; ++i) colors[static_cast<size_t>(i)] = s.dac[static_cast<size_t>(DacEntryOfColor(i))];
  // Cells hold attributes, not colors, so a palette change would go unnoticed by the comparison
  // below; it forces a full redraw.
  if (top != view.top || (opt.true_color && colors != view.colors)) view.valid = false;
  view.top = top;
  view.colors = colors;

  if (!view.valid) {
    out += "\x1b[0m\x1b[2J";
    view.sgr = -1;
    view.cursor_x = view.cursor_y = -1;
    // The terminal may have been handed back in between (a stop shows its cursor again).
    view.cursor_shown = -1;
  }

  int at_x = -1, at_y = -1;  // where the terminal's cursor stands while drawing; -1 unknown
  for (int r = 0; r < rows; ++r) {
    int y = top + r;
    for (int x = 0; x < cols; ++x) {
      Cell want = s.at(x, y);
      if (want.attr & 0x80) {
        // Blinking is drawn by swapping in a blank, so a change of phase shows up as a changed
        // cell.
        if (!opt.blink_on) want.ch = ' ';
        want.attr &= 0x7F;
      }
      Cell& have = view.cells[static_cast<size_t>(y * kScreenCols + x)];
      if (view.valid && have == want) continue;
      // Neighboring cells need no move, since printing one advances the cursor.
      if (at_x != x || at_y != r) out += Cup(r, x);
      if (view.sgr != want.attr) {
        out += "\x1b[" + SgrOf(want.attr, s, opt.true_color) + "m";
        view.sgr = want.attr;
      }
      out += Cp437Glyph(want.ch);
      have = want;
      // With autowrap off the cursor stays in the last column: its place is then unknown.
      at_x = x + 1 < cols ? x + 1 : -1;
      at_y = r;
    }
  }
  view.valid = true;

  int cx = s.x < cols ? s.x : cols - 1;
  int cy = s.y - top;
  bool drew = at_y != -1;
  // If nothing was drawn, the cursor still stands where the last frame left it.
  int term_x = drew ? at_x : view.cursor_x;
  int term_y = drew ? at_y : view.cursor_y;
  if (term_x != cx || term_y != cy) out += Cup(cy, cx);
  view.cursor_x = cx;
  view.cursor_y = cy;
  int shown = CursorVisible(s) ? 1 : 0;
  if (shown != view.cursor_shown) {
    out += shown ? "\x1b[?25h" : "\x1b[?25l";
    view.cursor_shown = shown;
  }
  return out;
}

std::string RenderText(const TextScreen& s) {
  std::string out;
  for (int row = 1; row <= kScreenRows; ++row) {
    out += Cp437ToUtf8(ScreenRowText(s, row));
    out += '\n';
  }
  out += "\f\n";
  return out;
}

}  // namespace plat
