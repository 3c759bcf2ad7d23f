// The picture that picshow carries, and the pure arithmetic around showing it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace picshow {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
// A DOS monitor stretched the 200 lines of this mode over a 4:3 screen, as if there were 240.
constexpr int kShownHeight = 240;
constexpr std::size_t kPaletteBytes = 768;
constexpr std::size_t kPixelBytes = 64000;
constexpr std::size_t kBlockBytes = kPaletteBytes + kPixelBytes;  // 64,768

// PictureBlock, the last 64,768 bytes of the picshow executable:
//   offset 0    768 bytes    palette, 256 entries in index order, each red, green, blue;
//                            every byte a 6-bit DAC intensity 0..63
//   offset 768  64,000 bytes pixels, 200 rows of 320 palette indexes, top row first,
//                            each row from left to right
// Nothing follows the block.
struct PictureBlock {
  std::array<uint8_t, kPaletteBytes> palette{};
  std::array<uint8_t, kPixelBytes> pixels{};
};

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// The block as it lies in the file. Fewer bytes than a whole block fill it from the front;
// what is missing stays zero.
PictureBlock BlockFromBytes(std::span<const uint8_t> bytes);
std::vector<uint8_t> BlockBytes(const PictureBlock& block);

// Where the block lies in a file of fileSize bytes: its last 64,768 bytes, whatever the size of
// the program in front of it. A file shorter than a block is read from its start, and what it
// lacks stays zero.
struct BlockSpan {
  uint64_t start = 0;
  uint64_t length = 0;
};
BlockSpan PlaceBlock(uint64_t fileSize);

// The DAC keeps 6 bits of every component; the screen shows them as 8.
uint8_t DacToRgb(uint8_t v);
// An 8-bit component as the DAC takes it: its top 6 bits.
uint8_t RgbToDac(uint8_t c);
std::array<Rgb, 256> PaletteColours(const PictureBlock& block);

// The largest whole multiple of the 320 x 240 shape that fits the desktop, at least 1.
int WindowScale(int desktopWidth, int desktopHeight);

// Nearest-neighbour sampling: the source cell under the centre of output cell `out` when
// srcSize cells are spread over outSize.
int SourceIndex(int out, int outSize, int srcSize);

// Fills a outWidth x outHeight frame of 32-bit pixels (pitch in pixels) with the picture
// stretched over it, each pixel the colour that `colours` gives its palette index.
void ScaleFrame(const PictureBlock& block, const std::array<uint32_t, 256>& colours, int outWidth,
                int outHeight, uint32_t* frame, std::size_t pitch);

// The picture on a terminal of cols x rows cells, two pixels per cell (upper half block,
// foreground the top pixel, background the bottom one), in the 4:3 shape.
struct CellFit {
  int width = 0;   // pixels across, one per column
  int height = 0;  // pixels down, two per row, always even
  int left = 0;    // first column, from 0
  int top = 0;     // first row, from 0
};
CellFit HalfBlockFit(int cols, int rows);

// Terminal bytes that draw the picture at the places HalfBlockFit gives, in 24-bit colour,
// leaving the colours reset.
std::string RenderHalfBlocks(const PictureBlock& block, int cols, int rows);

// Bytes that take the terminal over for the picture and give it back as it was: the
// alternate screen, the cursor hidden and shown, the colours reset.
inline constexpr char kTerminalEnter[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
inline constexpr char kTerminalLeave[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

}  // namespace picshow
