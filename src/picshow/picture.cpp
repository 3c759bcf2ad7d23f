/*
 * Turns the block's bytes into a picture and works out what a window or a terminal should draw.
 * SourceIndex ties each output pixel to a picture pixel for both ScaleFrame and RenderHalfBlocks,
 * so the two stretch alike. The terminal path takes its size and place from HalfBlockFit, then
 * builds one string of escape sequences. Nothing here keeps state between calls.
 */
#include "picture.h"

#include <algorithm>
#include <cstdio>

namespace picshow {

PictureBlock BlockFromBytes(std::span<const uint8_t> bytes) {
  PictureBlock block;
  std::size_t n = std::min(bytes.size(), kBlockBytes);
  std::size_t toPalette = std::min(n, kPaletteBytes);
  std::copy_n(bytes.data(), toPalette, block.palette.data());
  // Below 768 bytes the unsigned subtraction would wrap to a huge count, hence the test. 1,000
  // bytes give the whole palette and 232 pixels.
  if (n > kPaletteBytes) std::copy_n(bytes.data() + kPaletteBytes, n - kPaletteBytes, block.pixels.data());
  return block;
}

std::vector<uint8_t> BlockBytes(const PictureBlock& block) {
  std::vector<uint8_t> out(block.palette.begin(), block.palette.end());
  out.insert(out.end(), block.pixels.begin(), block.pixels.end());
  return out;
}

BlockSpan PlaceBlock(uint64_t fileSize) {
  // Comparing first keeps the unsigned difference from wrapping. A file of 100,000 bytes gives
  // start 35,232.
  uint64_t start = fileSize > kBlockBytes ? fileSize - kBlockBytes : 0;
  return {start, fileSize - start};
}

uint8_t DacToRgb(uint8_t v) {
  v &= 63;
  // Repeating the top bits at the bottom stretches 63 to 252 | 3 = 255; the shift alone would stop
  // at 252.
  return static_cast<uint8_t>((v << 2) | (v >> 4));
}

uint8_t RgbToDac(uint8_t c) { return static_cast<uint8_t>(c >> 2); }

std::array<Rgb, 256> PaletteColours(const PictureBlock& block) {
  std::array<Rgb, 256> colours;
  for (std::size_t i = 0; i < 256; ++i)
    colours[i] = {DacToRgb(block.palette[3 * i]), DacToRgb(block.palette[3 * i + 1]),
                  DacToRgb(block.palette[3 * i + 2])};
  return colours;
}

int WindowScale(int desktopWidth, int desktopHeight) {
  // 1920 x 1080 gives min(6, 4) = 4; a desktop smaller than the shape gives 0, raised to 1.
  return std::max(1, std::min(desktopWidth / kWidth, desktopHeight / kShownHeight));
}

int SourceIndex(int out, int outSize, int srcSize) {
  if (outSize <= 0) return 0;
  // Doubling both sides keeps the half-cell centre in whole numbers: cell 639 of 640 over 320
  // gives 1279 * 320 / 1280 = 319.
  int64_t i = (2 * int64_t{out} + 1) * srcSize / (2 * int64_t{outSize});
  return static_cast<int>(std::clamp<int64_t>(i, 0, srcSize - 1));
}

void ScaleFrame(const PictureBlock& block, const std::array<uint32_t, 256>& colours, int outWidth,
                int outHeight, uint32_t* frame, std::size_t pitch) {
  // The column mapping is the same for every row, so it is worked out once.
  std::vector<int> columns(static_cast<std::size_t>(std::max(outWidth, 0)));
  for (int x = 0; x < outWidth; ++x) columns[std::size_t(x)] = SourceIndex(x, outWidth, kWidth);
  for (int y = 0; y < outHeight; ++y) {
    const uint8_t* src = block.pixels.data() + std::size_t(SourceIndex(y, outHeight, kHeight)) * kWidth;
    uint32_t* dst = frame + std::size_t(y) * pitch;
    for (int x = 0; x < outWidth; ++x) dst[x] = colours[src[columns[std::size_t(x)]]];
  }
}

CellFit HalfBlockFit(int cols, int rows) {
  cols = std::max(cols, 1);
  rows = std::max(rows, 1);
  // Half-block pixels are about square on a terminal whose cells are twice as high as wide.
  int height = std::min(2 * rows, cols * 3 / 4) & ~1;
  if (height < 2) height = 2;
  // 80 x 25 cells give height 50 and width 201 / 3 = 67. The clamp matters on one or two columns,
  // where height 2 would ask for width 3.
  int width = std::clamp((height * 4 + 1) / 3, 1, cols);
  CellFit fit;
  fit.width = width;
  fit.height = height;
  fit.left = (cols - width) / 2;
  fit.top = std::max(0, (rows - height / 2) / 2);
  return fit;
}

namespace {

void AppendColour(std::string& out, const char* lead, const Rgb& c) {
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, "\x1b[%s;2;%u;%u;%um", lead, unsigned{c.r}, unsigned{c.g},
                        unsigned{c.b});
  out.append(buf, static_cast<std::size_t>(n));
}

}  // namespace

std::string RenderHalfBlocks(const PictureBlock& block, int cols, int rows) {
  CellFit fit = HalfBlockFit(cols, rows);
  std::array<Rgb, 256> colours = PaletteColours(block);
  std::vector<int> columns(static_cast<std::size_t>(fit.width));
  for (int x = 0; x < fit.width; ++x) columns[std::size_t(x)] = SourceIndex(x, fit.width, kWidth);
  std::string out;
  out.reserve(std::size_t(fit.width) * std::size_t(fit.height) * 20);
  for (int row = 0; row < fit.height / 2; ++row) {
    char move[32];
    int n = std::snprintf(move, sizeof move, "\x1b[%d;%dH", fit.top + row + 1, fit.left + 1);
    out.append(move, static_cast<std::size_t>(n));
    const uint8_t* upper = block.pixels.data() + std::size_t(SourceIndex(2 * row, fit.height, kHeight)) * kWidth;
    const uint8_t* lower = block.pixels.data() + std::size_t(SourceIndex(2 * row + 1, fit.height, kHeight)) * kWidth;
    // Each row ends with a colour reset, so the next must send both colours again, even when its
    // first pixels equal the default black of fg and bg.
    bool first = true;
    Rgb fg, bg;
    for (int x = 0; x < fit.width; ++x) {
      Rgb top = colours[upper[columns[std::size_t(x)]]];
      Rgb bottom = colours[lower[columns[std::size_t(x)]]];
      if (first || top != fg) AppendColour(out, "38", top);
      if (first || bottom != bg) AppendColour(out, "48", bottom);
      fg = top;
      bg = bottom;
      first = false;
      out += "\xe2\x96\x80";  // U+2580 upper half block
    }
    out += "\x1b[0m";
  }
  return out;
}

}  // namespace picshow
