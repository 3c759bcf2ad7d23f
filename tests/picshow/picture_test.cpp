/*
 * Checks how a block of palette and pixels is found at the end of a file, unpacked from bytes, and
 * drawn either into a 32-bit frame or as half-block characters for a terminal. The arithmetic
 * helpers run against tables of worked cases. The two drawing tests instead fill a block with
 * pixel values that encode their own position, so a misplaced row or quadrant shows as a wrong
 * number. For the terminal, PlayBack turns the output of RenderHalfBlocks back into a grid of
 * cells, which is then held against the rectangle from HalfBlockFit and the colours from
 * PaletteColours.
 */
#include "picture.h"

#include <gtest/gtest.h>

#include <map>
#include <cctype>

namespace picshow {
namespace {

// The start is the file size less kBlockBytes but not below 0, and the length is the smaller of
// the two. The sizes are unsigned, so a 1000-byte file would wrap round to a huge start without
// that floor.
TEST(PlaceBlock, TheBlockIsTheLastBytesOfTheFile) {
  struct Case {
    const char* what;
    uint64_t fileSize, start, length;
  };
  const Case cases[] = {
      {"program and block", 100000 + kBlockBytes, 100000, kBlockBytes},
      {"block cut short: the program's last bytes come first", 100000 + 1000, 1000 + 100000 - kBlockBytes, kBlockBytes},
      {"file smaller than a block", 1000, 0, 1000},
      {"empty file", 0, 0, 0},
      {"exactly one block", kBlockBytes, 0, kBlockBytes},
  };
  for (const Case& c : cases) {
    BlockSpan span = PlaceBlock(c.fileSize);
    EXPECT_EQ(span.start, c.start) << c.what;
    EXPECT_EQ(span.length, c.length) << c.what;
  }
}

TEST(BlockFromBytes, ShortInputLeavesTheRestZero) {
  std::vector<uint8_t> bytes(1000, 7);
  PictureBlock block = BlockFromBytes(bytes);
  // The palette takes the first 768 of the 1000 bytes, which leaves 232 for the pixels:
  // pixels[231] is the last one filled and pixels[232] the first zero.
  EXPECT_EQ(block.palette[767], 7);
  EXPECT_EQ(block.pixels[1000 - 768 - 1], 7);
  EXPECT_EQ(block.pixels[1000 - 768], 0);
  EXPECT_EQ(block.pixels[kPixelBytes - 1], 0);

  PictureBlock fromPalettePart = BlockFromBytes(std::vector<uint8_t>(5, 9));
  EXPECT_EQ(fromPalettePart.palette[4], 9);
  EXPECT_EQ(fromPalettePart.palette[5], 0);

  // Ten bytes too many are dropped from the end, not the front: the 1 placed just after the
  // palette must come out as the first pixel.
  std::vector<uint8_t> whole(kBlockBytes + 10, 3);
  whole[kPaletteBytes] = 1;
  PictureBlock full = BlockFromBytes(whole);
  EXPECT_EQ(full.pixels[0], 1);
  EXPECT_EQ(BlockBytes(full), std::vector<uint8_t>(whole.begin(), whole.begin() + kBlockBytes));
}

// The expected values are 4 * v + v / 16, so that 63 reaches full 255: 16 gives 64 + 1 = 65, and
// 62 gives 248 + 3 = 251.
TEST(Palette, SixBitValuesAreWidenedAndBackAgain) {
  const std::pair<uint8_t, uint8_t> cases[] = {{0, 0}, {1, 4}, {16, 65}, {32, 130}, {62, 251}, {63, 255},
                                               // the DAC keeps only the low 6 bits
                                               {64, 0}, {127, 255}, {255, 255}};
  for (auto [dac, rgb] : cases) EXPECT_EQ(DacToRgb(dac), rgb) << int(dac);
  for (int v = 0; v < 64; ++v) EXPECT_EQ(RgbToDac(DacToRgb(static_cast<uint8_t>(v))), v);
}

// The smaller of width / 320 and height / 240, rounded down, but at least 1: 1366x768 gives 4 and
// 3, so 3, while 300x200 gives 0 and 0, so 1.
TEST(WindowScale, LargestWholeMultipleOf320By240) {
  const int cases[][3] = {{1024, 768, 3}, {1920, 1080, 4}, {1920, 1050, 4}, {1366, 768, 3},
                          {640, 480, 2},  {639, 480, 1},   {300, 200, 1},   {3840, 2160, 9}};
  for (auto& c : cases) EXPECT_EQ(WindowScale(c[0], c[1]), c[2]) << c[0] << "x" << c[1];
}

TEST(SourceIndex, WholeScaleRepeatsEachCell) {
  for (int k = 1; k <= 5; ++k)
    for (int x = 0; x < kWidth * k; ++x) ASSERT_EQ(SourceIndex(x, kWidth * k, kWidth), x / k);
}

// A picture whose pixel value is its row tells which row ended up where.
TEST(ScaleFrame, StretchesTheRowsInOrderAndStaysInsideThePitch) {
  PictureBlock block;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) block.pixels[std::size_t(y) * kWidth + x] = static_cast<uint8_t>(y);
  std::array<uint32_t, 256> colours;
  // Each colour is its own index, so a frame value can be read directly as the source row.
  for (uint32_t i = 0; i < 256; ++i) colours[i] = i;
  for (int k : {1, 2, 3}) {
    const int w = kWidth * k, h = kShownHeight * k;
    // A pitch three wider than the picture leaves padding after each row; it must keep its
    // 0xdeadbeef, which no colour here can equal.
    const std::size_t pitch = std::size_t(w) + 3;
    std::vector<uint32_t> frame(pitch * std::size_t(h), 0xdeadbeef);
    ScaleFrame(block, colours, w, h, frame.data(), pitch);
    std::map<uint32_t, int> rowsShown;
    uint32_t previous = 0;
    for (int y = 0; y < h; ++y) {
      const uint32_t* row = frame.data() + std::size_t(y) * pitch;
      for (int x = 0; x < w; ++x) ASSERT_EQ(row[x], row[0]) << "k=" << k << " y=" << y;
      for (std::size_t pad = std::size_t(w); pad < pitch; ++pad) ASSERT_EQ(row[pad], 0xdeadbeef);
      ASSERT_GE(row[0], previous);
      previous = row[0];
      ++rowsShown[row[0]];
    }
    ASSERT_EQ(rowsShown.size(), std::size_t(kHeight)) << "every row shows, k=" << k;
    for (auto [row, times] : rowsShown) {
      // 6 lines for every 5: each row is drawn 1.2 k times, rounded one way or the other.
      EXPECT_GE(times, k) << row;
      // The upper bound is 1.2 k rounded up: for k = 3 a row takes 3.6 lines on average, so 3 or
      // 4.
      EXPECT_LE(times, k + (k + 4) / 5) << row;
    }
  }
}

TEST(HalfBlockFit, KeepsTheShapeAndFitsTheTerminal) {
  const int sizes[][2] = {{80, 24}, {100, 40}, {200, 50}, {400, 120}, {40, 60}, {10, 3}, {1, 1}};
  for (auto& s : sizes) {
    CellFit fit = HalfBlockFit(s[0], s[1]);
    SCOPED_TRACE(std::to_string(s[0]) + "x" + std::to_string(s[1]));
    EXPECT_EQ(fit.height % 2, 0);
    EXPECT_LE(fit.left + fit.width, std::max(s[0], 1));
    if (s[0] >= 3) {
      EXPECT_LE(fit.top + fit.height / 2, s[1]);
    }
    // The height has to be even, so 100 columns, which call for 75, end one away from it. Narrow
    // fits are too coarse for this check.
    if (fit.width >= 20) {
      EXPECT_NEAR(fit.width * 3.0 / 4.0, fit.height, 1.0);
    }
    EXPECT_LE(std::abs((s[0] - fit.width) - 2 * fit.left), 1) << "centred across";
  }
  // 24 rows hold 48 half-block pixels, and 48 * 4 / 3 is 64 columns.
  CellFit standard = HalfBlockFit(80, 24);
  EXPECT_EQ(standard.width, 64);
  EXPECT_EQ(standard.height, 48);
}

// Plays the terminal bytes back into a grid of cells, as a terminal would.
struct Cell {
  // The character drawn is the upper half block: fg colours the upper pixel of the cell and bg the
  // lower one.
  Rgb fg, bg;
};
std::map<std::pair<int, int>, Cell> PlayBack(const std::string& bytes, bool& endsReset) {
  std::map<std::pair<int, int>, Cell> cells;
  int row = 0, col = 0;
  Rgb fg, bg;
  bool haveFg = false, haveBg = false;
  std::size_t at = 0;
  endsReset = false;
  while (at < bytes.size()) {
    // Cleared before each step, so it ends up true only when a reset is the very last thing in the
    // bytes.
    endsReset = false;
    if (bytes.compare(at, 3, "\xe2\x96\x80") == 0) {
      EXPECT_TRUE(haveFg && haveBg) << "cell without its colours at " << row << "," << col;
      EXPECT_EQ(cells.count({row, col}), 0u) << "cell drawn twice";
      cells[{row, col}] = {fg, bg};
      ++col;
      at += 3;
      continue;
    }
    // Every other byte starts a control sequence: ESC [ numbers separated by ; and a final letter.
    std::size_t end = at + 2;
    while (end < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == ';')) ++end;
    // The second condition catches a sequence cut off before its final letter, including a lone
    // ESC at the end, where `end` already lies past the size.
    if (bytes.compare(at, 2, "\x1b[") != 0 || end >= bytes.size()) {
      ADD_FAILURE() << "unexpected byte " << int(static_cast<unsigned char>(bytes[at])) << " at " << at;
      return cells;
    }
    std::vector<int> n;
    for (std::size_t p = at + 2; p < end;) {
      std::size_t q = bytes.find(';', p);
      if (q == std::string::npos || q > end) q = end;
      n.push_back(std::stoi(bytes.substr(p, q - p)));
      p = q + 1;
    }
    char final = bytes[end];
    if (final == 'H' && n.size() == 2) {
      // Terminal positions count from 1, the grid from 0.
      row = n[0] - 1;
      col = n[1] - 1;
    } else if (final == 'm' && n.size() == 5 && (n[0] == 38 || n[0] == 48) && n[1] == 2) {
      Rgb c{static_cast<uint8_t>(n[2]), static_cast<uint8_t>(n[3]), static_cast<uint8_t>(n[4])};
      (n[0] == 38 ? fg : bg) = c;
      (n[0] == 38 ? haveFg : haveBg) = true;
    } else if (final == 'm' && n == std::vector<int>{0}) {
      haveFg = haveBg = false;
      endsReset = true;
    } else {
      ADD_FAILURE() << "unexpected sequence " << bytes.substr(at + 1, end - at);
      return cells;
    }
    at = end + 1;
  }
  return cells;
}

TEST(RenderHalfBlocks, DrawsEveryCellInItsQuadrantColours) {
  // Four quadrants in palette entries 1 to 4.
  PictureBlock block;
  const uint8_t dac[5][3] = {{0, 0, 0}, {63, 0, 0}, {0, 63, 0}, {0, 0, 63}, {63, 63, 0}};
  for (int i = 0; i < 5; ++i)
    for (int c = 0; c < 3; ++c) block.palette[std::size_t(3 * i + c)] = dac[i][c];
  // Entry 1 + right + 2 * lower: the pixel at (200, 150) gets 1 + 1 + 2 = 4. Entry 0 stays unused,
  // so a pixel left at zero would show as black.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      block.pixels[std::size_t(y) * kWidth + x] = static_cast<uint8_t>(1 + (x >= 160) + 2 * (y >= 100));
  const std::array<Rgb, 256> colours = PaletteColours(block);

  for (auto [cols, rows] : {std::pair{80, 24}, std::pair{133, 41}}) {
    SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
    CellFit fit = HalfBlockFit(cols, rows);
    bool endsReset = false;
    auto cells = PlayBack(RenderHalfBlocks(block, cols, rows), endsReset);
    EXPECT_TRUE(endsReset);
    // PlayBack rejects a cell drawn twice, so this count and the bounds below together prove the
    // rectangle is filled without gaps.
    ASSERT_EQ(cells.size(), std::size_t(fit.width) * std::size_t(fit.height / 2));
    for (const auto& [pos, cell] : cells) {
      auto [row, col] = pos;
      ASSERT_GE(col, fit.left);
      ASSERT_LT(col, fit.left + fit.width);
      ASSERT_GE(row, fit.top);
      ASSERT_LT(row, fit.top + fit.height / 2);
      int x = col - fit.left, top = 2 * (row - fit.top), bottom = top + 1;
      // Compares the centre of the cell with the middle of the picture in whole numbers: at width
      // 64, x = 31 gives 63 and is left, x = 32 gives 65 and is right.
      bool right = 2 * x + 1 >= fit.width;
      auto expected = [&](int y) { return colours[1 + right + 2 * (2 * y + 1 >= fit.height)]; };
      EXPECT_EQ(cell.fg, expected(top)) << row << "," << col;
      EXPECT_EQ(cell.bg, expected(bottom)) << row << "," << col;
    }
  }
}

}  // namespace
}  // namespace picshow
