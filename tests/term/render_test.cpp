#include "term/render.h"

#include <gtest/gtest.h>

#include <random>

#include "term/cp437.h"
#include "vterm_view.h"

namespace plat {
namespace {

TEST(Render, DosColoursBecomeSgrWithRedAndBlueSwapped) {
  TextScreen s = NewTextScreen();
  struct Case {
    uint8_t attr;
    std::string sgr;
  } cases[] = {
      {0x07, "37;40"}, {0x01, "34;40"}, {0x04, "31;40"}, {0x06, "33;40"}, {0x0E, "93;40"},
      {0x09, "94;40"}, {0x0C, "91;40"}, {0x1E, "93;44"}, {0x40, "30;41"}, {0x8F, "97;40"},
  };
  for (const Case& c : cases) EXPECT_EQ(SgrOf(c.attr, s, false), c.sgr) << int(c.attr);
  // Through the DAC: brown is entry 20, six bits widened to eight.
  EXPECT_EQ(SgrOf(0x16, s, true), "38;2;170;85;0;48;2;0;0;170");
  s.dac[20] = {63, 0, 1};
  EXPECT_EQ(SgrOf(0x06, s, true), "38;2;255;0;4;48;2;0;0;0");
}

TEST(Render, TextOutputIsTwentyFiveTrimmedRowsAndAFormFeedLine) {
  TextScreen s = NewTextScreen();
  ScreenGoto(s, 1, 2);
  ScreenWrite(s, "\xFE S   ");
  std::string text = RenderText(s);
  EXPECT_EQ(text, "\n\u25A0 S\n" + std::string(23, '\n') + "\f\n");
}

TEST(Render, OnlyChangedCellsAreWritten) {
  TextScreen s = NewTextScreen();
  ScreenWrite(s, "Make Files    : Yes");
  TermView view;
  RenderOptions opt;
  // The screen erased in its blanks' colours, then only the text.
  std::string first = RenderFrame(s, view, opt);
  EXPECT_EQ(first, "\x1b[0m\x1b[r\x1b[37;40m\x1b[2J\x1b[1;1HMake Files\x1b[4C: Yes\x1b[?25h");
  EXPECT_EQ(RenderFrame(s, view, opt), "");
  ScreenGoto(s, 17, 1);
  ScreenWrite(s, "No ");
  std::string change = RenderFrame(s, view, opt);
  // The cursor ends where the model has it, right behind the text: no move needed.
  EXPECT_EQ(change, "\x1b[1;17HNo ");
}

// A character typed where the cursor stands is the character alone, in any colour already set,
// and the cursor then stands behind it, where the model has it.
TEST(Render, ATypedCharacterSendsOnlyItself) {
  TextScreen s = NewTextScreen();
  ScreenTextBackground(s, 1);
  ScreenTextColor(s, 14);
  ScreenClear(s);
  ScreenGoto(s, 20, 4);
  ScreenWrite(s, "Sysop");
  TermView view;
  RenderOptions opt;
  RenderFrame(s, view, opt);
  for (char c : std::string("xyz")) {
    ScreenWrite(s, std::string(1, c));
    EXPECT_EQ(RenderFrame(s, view, opt), std::string(1, c));
  }
  // A character somewhere else moves the cursor there and back.
  ScreenGoto(s, 1, 1);
  ScreenWrite(s, "A");
  EXPECT_EQ(RenderFrame(s, view, opt), "\x1b[1;1HA");
}

TEST(Render, CursorShapeBitFiveHidesTheTerminalCursor) {
  TextScreen s = NewTextScreen();
  TermView view;
  RenderOptions opt;
  EXPECT_NE(RenderFrame(s, view, opt).find("\x1b[?25h"), std::string::npos);
  s.cursor_start |= 0x20;
  EXPECT_EQ(RenderFrame(s, view, opt), "\x1b[?25l");
}

TEST(Render, BlinkingCellsAreBlankInTheOffPhase) {
  TextScreen s = NewTextScreen();
  ScreenTextColor(s, 16 + 14);
  ScreenWrite(s, "B");
  TermView view;
  RenderOptions opt;
  RenderFrame(s, view, opt);
  EXPECT_TRUE(AnyBlinking(s));
  opt.blink_on = false;
  std::string off = RenderFrame(s, view, opt);
  EXPECT_EQ(off, "\x1b[1;1H ");
  opt.blink_on = true;
  EXPECT_NE(RenderFrame(s, view, opt).find("B"), std::string::npos);
}

TEST(Render, AChangedPaletteRepaintsEverythingInTrueColour) {
  TextScreen s = NewTextScreen();
  TermView view;
  RenderOptions opt;
  opt.true_color = true;
  RenderFrame(s, view, opt);
  EXPECT_EQ(RenderFrame(s, view, opt), "");
  s.dac[7] = {21, 21, 21};
  EXPECT_EQ(RenderFrame(s, view, opt).rfind("\x1b[0m\x1b[r\x1b[38;2;85;85;85;48;2;0;0;0m\x1b[2J", 0), 0u);
}

#ifdef LUMITOR_HAVE_VTERM
// Every shown cell of the terminal against the model, glyph and colours, and the cursor. Rows of
// the terminal below the 25 of the model stay blank.
::testing::AssertionResult ShowsTheModel(const fixture::VtermView& vt, const TextScreen& s, const TermView& view,
                                         int rows, int cols) {
  int shown = std::min(rows, kScreenRows);
  VTermPos cur = vt.Cursor();
  if (cur.row != s.y - view.top || cur.col != std::min(s.x, cols - 1))
    return ::testing::AssertionFailure() << "cursor at " << cur.row << "," << cur.col;
  for (int r = 0; r < rows; ++r) {
    for (int x = 0; x < cols; ++x) {
      VTermScreenCell got = vt.CellAt(r, x);
      // A cell that the terminal erased holds no character: it shows a blank.
      char32_t have = got.chars[0] == 0 ? U' ' : got.chars[0];
      if (r >= shown) {
        if (have != U' ') return ::testing::AssertionFailure() << "row " << r << " below the screen is written";
        continue;
      }
      const Cell& want = s.at(x, view.top + r);
      std::string glyph = Cp437ToUtf8(std::string(1, static_cast<char>(want.ch)));
      // Compare as code points: decode the expected glyph.
      char32_t cp = 0;
      auto u = [&](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(glyph[i])); };
      if (glyph.size() == 1) cp = u(0);
      if (glyph.size() == 2) cp = (u(0) & 0x1F) << 6 | (u(1) & 0x3F);
      if (glyph.size() == 3) cp = (u(0) & 0x0F) << 12 | (u(1) & 0x3F) << 6 | (u(2) & 0x3F);
      int fg = want.attr & 15;
      int ansi = (fg & 2) | (fg & 1) << 2 | (fg & 4) >> 2 | (fg & 8);
      int bg = (want.attr >> 4) & 7;
      if (have != cp || !VTERM_COLOR_IS_INDEXED(&got.fg) || got.fg.indexed.idx != ansi ||
          !VTERM_COLOR_IS_INDEXED(&got.bg) || got.bg.indexed.idx != ((bg & 2) | (bg & 1) << 2 | (bg & 4) >> 2))
        return ::testing::AssertionFailure() << "row " << r << " col " << x << " differs";
    }
  }
  return ::testing::AssertionSuccess();
}

// Moves the model's rows first..last (0-based) by `by` rows, down when positive; the rows it
// uncovers keep what they had.
void ShiftRows(TextScreen& s, int first, int last, int by) {
  TextScreen was = s;
  for (int y = first; y <= last; ++y) {
    int to = y + by;
    if (to < 0 || to >= kScreenRows) continue;
    for (int x = 0; x < kScreenCols; ++x) s.cells[static_cast<size_t>(to * kScreenCols + x)] = was.at(x, y);
  }
}

// Random screens drawn one after the other, some of them with rows shifted up or down: after
// every frame the terminal must show exactly the model, characters and colours.
void CheckAgainstTerminal(int rows, int cols) {
  fixture::VtermView vt(rows, cols);
  TextScreen s = NewTextScreen();
  TermView view;
  RenderOptions opt;
  opt.rows = rows;
  opt.cols = cols;
  std::mt19937 rng(7);
  for (int frame = 0; frame < 80; ++frame) {
    int changes = frame % 5 == 0 ? 600 : 12;
    for (int i = 0; i < changes; ++i) {
      ScreenGoto(s, 1 + static_cast<int>(rng() % 80), 1 + static_cast<int>(rng() % 25));
      ScreenTextColor(s, static_cast<int>(rng() % 16));
      ScreenTextBackground(s, static_cast<int>(rng() % 8));
      char c = static_cast<char>(32 + rng() % 224);
      ScreenWrite(s, std::string_view(&c, 1));
    }
    if (frame % 2 == 1) {
      int first = static_cast<int>(rng() % 25);
      int last = first + static_cast<int>(rng() % static_cast<unsigned>(25 - first));
      ShiftRows(s, first, last, static_cast<int>(rng() % 13) - 6);
    }
    ScreenGoto(s, 1 + static_cast<int>(rng() % 80), 1 + static_cast<int>(rng() % 25));
    vt.Feed(RenderFrame(s, view, opt));
    ASSERT_TRUE(ShowsTheModel(vt, s, view, rows, cols)) << "frame " << frame;
  }
}

// A menu of its own colours drawn in full: the screen is erased in them, and beside the few
// bytes of that only the text is sent, within 1.5 times the glyphs it holds. On a terminal larger
// than the screen, what lies outside the 80 x 25 cells keeps the terminal's own colours.
TEST(Render, AFullDrawWritesOnlyWhatIsNotBlankInTheMenusColours) {
  TextScreen s = NewTextScreen();
  ScreenTextBackground(s, 1);
  ScreenTextColor(s, 14);
  ScreenClear(s);
  for (int row = 1; row <= 20; ++row) {
    ScreenGoto(s, 1, row);
    ScreenWrite(s, "Item " + std::to_string(row) + " of the menu: Yes");
  }
  ScreenTextBackground(s, 0);
  ScreenTextColor(s, 7);
  ScreenGoto(s, 1, 25);
  ScreenWrite(s, "A footer in other colours");
  size_t bound = FullDrawBound(s);
  // The words of each item, the blanks between them, a line end for each row, and the whole footer,
  // its blanks too, behind a line end and a colour change.
  EXPECT_EQ(bound, 9 * 18 + 11 * 19 + 20 * (5 + 2) + 2 + 8 + 25u);
  struct Case {
    int rows, cols;
  } cases[] = {{25, 80}, {30, 100}, {25, 120}};
  for (const Case& c : cases) {
    fixture::VtermView vt(c.rows, c.cols);
    TermView view;
    RenderOptions opt;
    opt.rows = c.rows;
    opt.cols = c.cols;
    std::string bytes = RenderFrame(s, view, opt);
    vt.Feed(bytes);
    EXPECT_TRUE(ShowsTheModel(vt, s, view, c.rows, std::min(c.cols, kScreenCols))) << c.rows << "x" << c.cols;
    EXPECT_LT(bytes.size() * 2, bound * 3 + (c.cols > 80 ? 2 * 25 * 9 : 0)) << c.rows << "x" << c.cols << ": " << bytes.size();
    if (c.cols == 80 && c.rows == 25) {
      EXPECT_EQ(bytes.rfind("\x1b[0m\x1b[r\x1b[93;44m\x1b[2J", 0), 0u);
    }
    // Outside the screen: the terminal's own background.
    VTermScreenCell below = vt.CellAt(27, 10), beside = vt.CellAt(3, 90);
    if (c.rows > 25) {
      EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&below.bg));
    }
    if (c.cols > 80) {
      EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&beside.bg));
    }
    EXPECT_EQ(vt.CellAt(3, 10).bg.indexed.idx, 4);
  }
}

TEST(Render, TheTerminalShowsTheModelAfterEveryFrame) { CheckAgainstTerminal(25, 80); }
TEST(Render, ASmallTerminalShowsTheRowsAroundTheCursor) { CheckAgainstTerminal(10, 60); }
TEST(Render, ATallerTerminalKeepsItsRowsBelowTheScreenBlank) { CheckAgainstTerminal(30, 80); }

// A menu whose lines appear or go in the middle, with lines above and below that stay, in a
// background colour of its own: the rows below move by insert and delete line within a region.
TEST(Render, RowsThatOnlyShiftAreMovedNotWrittenAgain) {
  auto menu = [](int hidden_from, int hidden) {
    TextScreen s = NewTextScreen();
    ScreenTextBackground(s, 1);
    ScreenTextColor(s, 14);
    ScreenClear(s);
    int row = 1;
    for (int item = 0; item < 20; ++item) {
      if (item >= hidden_from && item < hidden_from + hidden) continue;
      ScreenGoto(s, 1, row++);
      ScreenWrite(s, "Item " + std::to_string(item) + " of the menu, with a long line of text behind it");
    }
    ScreenGoto(s, 1, 25);
    ScreenWrite(s, "A footer that stays where it is");
    return s;
  };
  struct Case {
    int from_hidden, to_hidden;  // items 4 on hidden before and after
    const char* what;
  } cases[] = {{0, 3, "three lines go"}, {3, 0, "three lines come"}, {0, 1, "one goes"}, {5, 0, "five come"}};
  for (const Case& c : cases) {
    fixture::VtermView vt;
    TermView view;
    RenderOptions opt;
    TextScreen before = menu(4, c.from_hidden), after = menu(4, c.to_hidden);
    vt.Feed(RenderFrame(before, view, opt));
    std::string bytes = RenderFrame(after, view, opt);
    vt.Feed(bytes);
    EXPECT_TRUE(ShowsTheModel(vt, after, view, 25, 80)) << c.what;
    EXPECT_NE(bytes.find("\x1b[r"), std::string::npos) << c.what;
    // The lines that come are written; those that move cost a few bytes.
    size_t coming = static_cast<size_t>(std::max(0, c.from_hidden - c.to_hidden));
    EXPECT_LT(bytes.size(), 40 + 80 * coming)
        << c.what << ": " << testing::PrintToString(bytes);
  }
}
#endif

}  // namespace
}  // namespace plat
