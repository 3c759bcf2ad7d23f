/*
 * Checks the 80 by 25 text screen model and the console that writes into it. ScreenWrite puts
 * bytes at the cursor in the current attribute, moves the cursor and scrolls at the bottom.
 * ScreenGoto and ScreenRowText count from 1, while s.x, s.y and s.at count from 0. The console
 * test installs a FakeEnv and follows text to stdout or to the screen, depending on the mode.
 */
#include "term/text_screen.h"

#include <gtest/gtest.h>

#include "dos/console.h"
#include "os/fake_env.h"

namespace plat {
namespace {

TEST(TextScreen, WritesAtTheCursorAndMovesOn) {
  TextScreen s = NewTextScreen();
  ScreenGoto(s, 5, 2);
  ScreenWrite(s, "ab");
  EXPECT_EQ(ScreenRowText(s, 2), "    ab");
  EXPECT_EQ(s.x, 6);
  EXPECT_EQ(s.y, 1);
}

TEST(TextScreen, BackspaceMovesLeftWithoutErasingAndStopsAtTheEdge) {
  TextScreen s = NewTextScreen();
  // Three letters leave x at 3, two backspaces bring it to 1, and X replaces the b.
  ScreenWrite(s, "abc\b\bX");
  EXPECT_EQ(ScreenRowText(s, 1), "aXc");
  ScreenWrite(s, "\r\b\b");
  EXPECT_EQ(s.x, 0);
}

TEST(TextScreen, LineEndsWrapAndScroll) {
  TextScreen s = NewTextScreen();
  ScreenWrite(s, "one\r\ntwo");
  EXPECT_EQ(ScreenRowText(s, 2), "two");
  // Line feed alone keeps the column.
  ScreenWrite(s, "\nx");
  EXPECT_EQ(ScreenRowText(s, 3), "   x");
  // The 80th character moves the cursor to the next row.
  ScreenGoto(s, 1, 5);
  ScreenWrite(s, std::string(80, '-'));
  EXPECT_EQ(s.x, 0);
  EXPECT_EQ(s.y, 5);
  // A line feed on the bottom row scrolls everything up one row.
  ScreenGoto(s, 1, 25);
  ScreenWrite(s, "last\r\n");
  // "one" has gone off the top, and "two" has moved up from row 2.
  EXPECT_EQ(ScreenRowText(s, 1), "two");
  EXPECT_EQ(ScreenRowText(s, 24), "last");
  EXPECT_EQ(ScreenRowText(s, 25), "");
  EXPECT_EQ(s.y, 24);
}

TEST(TextScreen, ControlCodesOtherThanTheFourAreShown) {
  TextScreen s = NewTextScreen();
  ScreenWrite(s, std::string("\x01\x07\x1b\xfe", 4));
  // 0x07, the bell, is one of the four: it takes no cell.
  EXPECT_EQ(ScreenRowText(s, 1), std::string("\x01\x1b\xfe", 3));
}

TEST(TextScreen, ColoursBlinkAndBackgroundBits) {
  struct Case {
    int fg, bg;
    // Blink is bit 7, the background bits 4 to 6, the foreground bits 0 to 3: 19 on 2 gives 0x80 +
    // 0x20 + 0x03 = 0xA3.
    uint8_t attr;
  } cases[] = {
      {14, 9, 0x1E},  // yellow on blue: only three background bits count
      {4, 0, 0x04},
      {16 + 3, 2, 0xA3},  // 16 and more blink and use the low four bits
      {31, 7, 0xFF},
  };
  for (const Case& c : cases) {
    TextScreen s = NewTextScreen();
    ScreenTextColor(s, c.fg);
    ScreenTextBackground(s, c.bg);
    EXPECT_EQ(s.attr, c.attr) << c.fg << " on " << c.bg;
  }
}

TEST(TextScreen, ClearFillsInTheCurrentAttributeAndGotoIgnoresPlacesOffTheScreen) {
  TextScreen s = NewTextScreen();
  ScreenWrite(s, "text");
  ScreenTextBackground(s, 1);
  ScreenClear(s);
  // The new screen's foreground 7 is kept: 1 * 16 + 7 = 0x17.
  EXPECT_EQ(s.at(79, 24), (Cell{' ', 0x17}));
  ScreenGoto(s, 3, 4);
  ScreenGoto(s, 81, 1);
  ScreenGoto(s, 1, 26);
  ScreenGoto(s, 0, 1);
  EXPECT_EQ(s.x, 2);
  EXPECT_EQ(s.y, 3);
}

TEST(TextScreen, TextColoursShowTheirDacEntries) {
  // Colour 6 goes to entry 20 and colours 8 to 15 to entries 56 to 63; the rest keep their own
  // number.
  int want[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
  for (int n = 0; n < 16; ++n) EXPECT_EQ(DacEntryOfColor(n), want[n]);
  EXPECT_EQ(StandardDacEntry(20), (Rgb{42, 21, 0}));  // brown
  EXPECT_EQ(StandardDacEntry(7), (Rgb{42, 42, 42}));
  EXPECT_EQ(StandardDacEntry(56), (Rgb{21, 21, 21}));
  EXPECT_EQ(StandardDacEntry(57), (Rgb{21, 21, 63}));
  EXPECT_EQ(StandardDacEntry(63), (Rgb{63, 63, 63}));
}

TEST(Console, WritesGoToStdoutInLineModeAndToTheScreenInFullScreenMode) {
  FakeEnv env;
  SetEnv(&env);
  WriteLn("line");
  EnterFullScreen();
  WriteLn("first");
  Write("second");
  EXPECT_EQ(env.console, "line\n");
  EXPECT_EQ(ScreenRowText(Screen(), 1), "first");
  EXPECT_EQ(ScreenRowText(Screen(), 2), "second");
  // Shown at the key read, not before.
  EXPECT_EQ(env.screen_shows, 0);
  ReadKey();
  EXPECT_EQ(env.screen_shows, 1);
  EXPECT_EQ(ScreenRowText(env.shown, 2), "second");
  Delay(10);
  EXPECT_EQ(env.screen_shows, 2);
  LeaveFullScreen();
  EXPECT_FALSE(env.in_screen);
  WriteLn("after");
  EXPECT_EQ(env.console, "line\nafter\n");
  // env is local to this test, so it is taken out before it goes out of scope.
  SetEnv(nullptr);
}

}  // namespace
}  // namespace plat
