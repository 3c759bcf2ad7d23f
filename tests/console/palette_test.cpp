/*
 * Checks the writing, scaling and fading of palette entries on the screen of a FakeEnv made anew
 * for each test. WriteDacEntry and ReadDacEntry work on the colours now shown, SavedPalette holds
 * the full ones that SetPaletteLevel scales, and FadePalette goes through the levels, out to black
 * and back in.
 */
#include "console/palette.h"

#include <gtest/gtest.h>

#include "dos/console.h"
#include "os/fake_env.h"

namespace lumi {
namespace {

struct Palette : ::testing::Test {
  plat::FakeEnv env;
  void SetUp() override { plat::SetEnv(&env); }
  void TearDown() override { plat::SetEnv(nullptr); }
};

TEST_F(Palette, DacEntriesKeepSixBits) {
  // 70 is 64 + 6, so six bits keep only the 6. Entry 20 is not written in this test and shows its
  // starting colour.
  WriteDacEntry(200, 70, 63, 1);
  uint8_t r, g, b;
  ReadDacEntry(200, r, g, b);
  EXPECT_EQ(r, 6);
  EXPECT_EQ(g, 63);
  EXPECT_EQ(b, 1);
  ReadDacEntry(20, r, g, b);
  EXPECT_EQ(r, 42);
  EXPECT_EQ(g, 21);
  EXPECT_EQ(b, 0);
}

TEST_F(Palette, LevelsScaleTheSavedColoursDownwards) {
  SavedPalette[0] = {63, 1, 32};
  SavedPalette[63] = {10, 20, 30};
  // The expected rows follow value * level / 63, rounded down: at level 32, 63 gives 32 and 10
  // gives 5.
  struct Case {
    uint8_t level;
    std::array<uint8_t, 3> entry0, entry63;
  } cases[] = {
      {63, {63, 1, 32}, {10, 20, 30}},
      {62, {62, 0, 31}, {9, 19, 29}},
      {32, {32, 0, 16}, {5, 10, 15}},
      {1, {1, 0, 0}, {0, 0, 0}},
      {0, {0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SetPaletteLevel(c.level);
    std::array<uint8_t, 3> e0, e63;
    ReadDacEntry(0, e0[0], e0[1], e0[2]);
    ReadDacEntry(63, e63[0], e63[1], e63[2]);
    EXPECT_EQ(e0, c.entry0) << int(c.level);
    EXPECT_EQ(e63, c.entry63) << int(c.level);
  }
}

TEST_F(Palette, AFadeOutAndInRestoresEntries0To63AndNeverTouchesTheRest) {
  WriteDacEntry(5, 1, 2, 3);
  WriteDacEntry(64, 9, 9, 9);
  const plat::TextScreen before = plat::Screen();
  plat::EnterFullScreen();
  FadePalette(true);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(plat::Screen().dac[static_cast<size_t>(i)], (plat::Rgb{0, 0, 0})) << i;
  // 64 levels at 30 ms each make 1920 ms for one direction.
  EXPECT_EQ(env.paused_ms, 64 * 30);
  // Every step is shown: the screen goes out at each of the 64 levels.
  EXPECT_EQ(env.screen_shows, 64);
  FadePalette(false);
  EXPECT_EQ(env.paused_ms, 2 * 64 * 30);
  EXPECT_EQ(plat::Screen().dac, before.dac);
  EXPECT_EQ(SavedPalette[5], (std::array<uint8_t, 3>{1, 2, 3}));
  plat::LeaveFullScreen();
}

}  // namespace
}  // namespace lumi
