#include "term/render.h"

#include <algorithm>
#include <vector>

#include "term/cp437.h"

namespace plat {

namespace {

int AnsiOf(int dos) { return (dos & 2) | (dos & 1) << 2 | (dos & 4) >> 2; }

uint8_t Eight(uint8_t six) { return static_cast<uint8_t>((six & 63) << 2 | (six & 63) >> 4); }

std::string Rgb24(const Rgb& c) {
  return std::to_string(Eight(c[0])) + ";" + std::to_string(Eight(c[1])) + ";" + std::to_string(Eight(c[2]));
}

std::string Cup(int row, int col) { return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H"; }

// The shortest way for the cursor from (at_x, at_y), where known (-1 not), to (x, row): forward on
// its row, to the start of the next row, or anywhere. A line feed never scrolls here: it is used
// only above the last row, and the scroll region is the whole screen between frames.
std::string MoveTo(int at_x, int at_y, int row, int col) {
  auto forward = [](int n) {
    if (n == 0) return std::string();
    return n == 1 ? std::string("\x1b[C") : "\x1b[" + std::to_string(n) + "C";
  };
  std::string best = Cup(row, col);
  if (at_y == row && at_x >= 0 && at_x <= col) {
    std::string f = forward(col - at_x);
    if (f.size() < best.size()) best = f;
  }
  if (at_y >= 0 && at_y + 1 == row) {
    std::string f = "\r\n" + forward(col);
    if (f.size() < best.size()) best = f;
  }
  return best;
}

// The cell as the terminal shows it: a blinking one is blank in the off phase, and the terminal's
// own blinking is never used.
Cell Resolved(Cell c, bool blink_on) {
  if (c.attr & 0x80) {
    if (!blink_on) c.ch = ' ';
    c.attr &= 0x7F;
  }
  return c;
}

// Rows that only shift: when lines of a menu appear or go, the rows below them move down or up.
// Inserting or deleting lines within a scroll region moves them on the terminal for a few bytes,
// where writing them again would cost their whole text. Each move is one region [top, bottom] of
// terminal rows whose content shifts by `shift` rows (down when positive); the rows it brings in
// are blank in the attribute `fill`, as the terminal erases them in the current background.
class RowMover {
 public:
  RowMover(const TextScreen& s, TermView& view, const RenderOptions& opt, int top, int rows, int cols)
      : view_(view), screen_(s), true_color_(opt.true_color), top_(top), rows_(rows), cols_(cols) {
    blank_.assign(static_cast<size_t>(rows * 128), -1);
    want_.resize(static_cast<size_t>(rows * cols));
    for (int r = 0; r < rows; ++r)
      for (int x = 0; x < cols; ++x) want_[Index(r, x)] = Resolved(s.at(x, top + r), opt.blink_on);
  }

  // Makes the moves that save bytes, best first, and writes them to `out`.
  void Move(std::string& out) {
    for (int round = 0; round < 4; ++round) {
      Plan best = Best();
      if (best.gain <= 0) return;
      Apply(best, out);
    }
  }

 private:
  struct Plan {
    int gain = 0;
    int top = 0, bottom = 0, shift = 0;
    uint8_t fill = kNormalAttr;
  };

  size_t Index(int r, int x) const { return static_cast<size_t>(r * cols_ + x); }
  Cell& Have(int r, int x) { return view_.cells[static_cast<size_t>((top_ + r) * kScreenCols + x)]; }

  // About what writing the wanted row `r` over a terminal row costs: each differing cell a byte,
  // each run of them a cursor move.
  template <class HaveAt>
  int Cost(int r, HaveAt have) const {
    int cost = 0;
    int gap = 1000;
    for (int x = 0; x < cols_; ++x) {
      if (want_[Index(r, x)] == have(x)) {
        ++gap;
        continue;
      }
      cost += gap > 6 ? 8 : gap;  // a short gap is cheaper written over than jumped
      gap = 0;
      ++cost;
    }
    return cost;
  }

  // The wanted row r over a row erased in `fill`.
  int BlankCost(int r, uint8_t fill) {
    int& c = blank_[static_cast<size_t>(r * 128 + (fill & 127))];
    if (c < 0) c = Cost(r, [&](int) { return Cell{' ', fill}; });
    return c;
  }

  Plan Best() {
    // cost[r][s]: the wanted row r over the terminal's row s as it is.
    std::vector<int> cost(static_cast<size_t>(rows_ * rows_));
    for (int r = 0; r < rows_; ++r)
      for (int h = 0; h < rows_; ++h)
        cost[static_cast<size_t>(r * rows_ + h)] = Cost(r, [&](int x) { return Have(h, x); });
    auto at = [&](int r, int h) { return cost[static_cast<size_t>(r * rows_ + h)]; };
    Plan best;
    for (int shift = -(rows_ - 1); shift <= rows_ - 1; ++shift) {
      if (shift == 0) continue;
      int n = shift < 0 ? -shift : shift;
      for (int top = 0; top + n < rows_; ++top) {
        // The rows that come in, at the top of the region when lines are inserted, else at its
        // bottom; they are erased in the attribute of the first one's last cell.
        for (int bottom = top + n; bottom < rows_; ++bottom) {
          int first_new = shift > 0 ? top : bottom - n + 1;
          uint8_t fill = want_[Index(first_new, cols_ - 1)].attr;
          int before = 0, after = 0;
          for (int r = top; r <= bottom; ++r) {
            before += at(r, r);
            int from = r - shift;
            if (from >= top && from <= bottom) {
              after += at(r, from);
            } else {
              after += BlankCost(r, fill);
            }
          }
          int gain = before - after - 24;  // the region, the move, the region back, a colour
          if (gain > best.gain) best = Plan{gain, top, bottom, shift, fill};
        }
      }
    }
    return best;
  }

  void Apply(const Plan& p, std::string& out) {
    int n = p.shift < 0 ? -p.shift : p.shift;
    out += "\x1b[" + std::to_string(p.top + 1) + ";" + std::to_string(p.bottom + 1) + "r";
    out += Cup(p.top, 0);
    if (view_.sgr != p.fill) {
      out += "\x1b[" + SgrOf(p.fill, screen_, true_color_) + "m";
      view_.sgr = p.fill;
    }
    out += "\x1b[" + std::to_string(n) + (p.shift > 0 ? "L" : "M");
    // Back to the whole screen; the cursor then stands at its home.
    out += "\x1b[r";
    std::vector<Cell> old(static_cast<size_t>((p.bottom - p.top + 1) * kScreenCols));
    for (int r = p.top; r <= p.bottom; ++r)
      for (int x = 0; x < kScreenCols; ++x) old[static_cast<size_t>((r - p.top) * kScreenCols + x)] = Have(r, x);
    for (int r = p.top; r <= p.bottom; ++r) {
      int from = r - p.shift;
      for (int x = 0; x < kScreenCols; ++x) {
        Have(r, x) = from >= p.top && from <= p.bottom ? old[static_cast<size_t>((from - p.top) * kScreenCols + x)]
                                                       : Cell{' ', p.fill};
      }
    }
    view_.cursor_x = view_.cursor_y = -1;
  }

  TermView& view_;
  const TextScreen& screen_;
  bool true_color_;
  int top_, rows_, cols_;
  std::vector<Cell> want_;
  std::vector<int> blank_;  // BlankCost by row and attribute, -1 until asked
};

// The attribute of most blank cells among those shown.
uint8_t BlankFill(const TextScreen& s, int top, int rows, int cols, bool blink_on) {
  std::array<int, 256> count{};
  for (int r = 0; r < rows; ++r)
    for (int x = 0; x < cols; ++x) {
      Cell c = Resolved(s.at(x, top + r), blink_on);
      if (c.ch == ' ') ++count[c.attr];
    }
  int best = kNormalAttr;
  for (int a = 0; a < 256; ++a)
    if (count[static_cast<size_t>(a)] > count[static_cast<size_t>(best)]) best = a;
  return static_cast<uint8_t>(best);
}

}  // namespace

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
  if (s.y >= top + rows) top = s.y - rows + 1;

  std::array<Rgb, 16> colors;
  for (int i = 0; i < 16; ++i) colors[static_cast<size_t>(i)] = s.dac[static_cast<size_t>(DacEntryOfColor(i))];
  if (top != view.top || (opt.true_color && colors != view.colors)) view.valid = false;
  view.top = top;
  view.colors = colors;

  if (!view.valid) {
    // The screen is erased in the colours of most of its blanks, which the terminal fills it with,
    // and only the cells that differ from such a blank are written. The scroll region too may
    // have been left set by another program.
    uint8_t fill = BlankFill(s, top, rows, cols, opt.blink_on);
    out += "\x1b[0m\x1b[r";
    if (opt.cols > kScreenCols || opt.rows > kScreenRows) {
      // Around a terminal larger than the screen the terminal's own colours stay: the shown rows
      // are erased in the fill, 80 cells each, without moving the cursor.
      out += "\x1b[2J\x1b[" + SgrOf(fill, s, opt.true_color) + "m";
      for (int r = 0; r < rows; ++r) out += (r == 0 ? Cup(0, 0) : "\r\n") + "\x1b[" + std::to_string(cols) + "X";
    } else {
      out += "\x1b[" + SgrOf(fill, s, opt.true_color) + "m\x1b[2J";
    }
    view.sgr = fill;
    view.cells.fill(Cell{' ', fill});
    view.cursor_x = view.cursor_y = -1;
    // The terminal may have been handed back in between (a stop shows its cursor again).
    view.cursor_shown = -1;
    view.valid = true;
  } else {
    RowMover(s, view, opt, top, rows, cols).Move(out);
  }

  // Where the terminal's cursor stands while drawing, -1 unknown: where the last frame left it, so
  // that a typed character is written without a move.
  int at_x = view.cursor_x, at_y = view.cursor_y;
  for (int r = 0; r < rows; ++r) {
    int y = top + r;
    for (int x = 0; x < cols; ++x) {
      Cell want = Resolved(s.at(x, y), opt.blink_on);
      Cell& have = view.cells[static_cast<size_t>(y * kScreenCols + x)];
      if (have == want) {
        // A short run of cells that are right already is written over again where that costs less
        // than moving the cursor past it: the space between two words, for one.
        if (at_x != x || at_y != r) continue;
        std::string through;
        int next = x;
        for (; next < cols; ++next) {
          Cell w = Resolved(s.at(next, y), opt.blink_on);
          if (!(view.cells[static_cast<size_t>(y * kScreenCols + next)] == w)) break;
          if (w.attr != view.sgr) break;
          through += Cp437Glyph(w.ch);
          if (through.size() >= 6) break;
        }
        if (next >= cols || through.size() >= 6 || next == x) continue;
        Cell w = Resolved(s.at(next, y), opt.blink_on);
        if (view.cells[static_cast<size_t>(y * kScreenCols + next)] == w) continue;  // a colour change
        if (through.size() >= MoveTo(at_x, at_y, r, next).size()) continue;
        out += through;
        x = next - 1;
        at_x = next;
        continue;
      }
      if (at_x != x || at_y != r) out += MoveTo(at_x, at_y, r, x);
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
  int cx = s.x < cols ? s.x : cols - 1;
  int cy = s.y - top;
  if (at_x != cx || at_y != cy) out += MoveTo(at_x, at_y, cy, cx);
  view.cursor_x = cx;
  view.cursor_y = cy;
  int shown = CursorVisible(s) ? 1 : 0;
  if (shown != view.cursor_shown) {
    out += shown ? "\x1b[?25h" : "\x1b[?25l";
    view.cursor_shown = shown;
  }
  return out;
}

size_t FullDrawBound(const TextScreen& s) {
  uint8_t fill = BlankFill(s, 0, kScreenRows, kScreenCols, true);
  size_t bytes = 0;
  int sgr = fill;
  int last_row = -1, last_end = -1;  // where the last cell written ends
  for (int y = 0; y < kScreenRows; ++y) {
    for (int x = 0; x < kScreenCols; ++x) {
      Cell c = Resolved(s.at(x, y), true);
      if (c == Cell{' ', fill}) continue;
      if (y != last_row) {
        bytes += x == 0 ? 2 : 5;  // a line end, and a move along the row
      } else if (x != last_end) {
        bytes += static_cast<size_t>(std::min(x - last_end, 3));  // blanks written over, or a move
      }
      if (c.attr != sgr) bytes += SgrOf(c.attr, s, false).size() + 3;
      sgr = c.attr;
      bytes += Cp437Glyph(c.ch).size();
      last_row = y;
      last_end = x + 1;
    }
  }
  return bytes;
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
