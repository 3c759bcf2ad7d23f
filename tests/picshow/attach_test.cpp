/*
 * Checks both steps of giving the viewer a picture: BlockFromSurface turns a 320x200 SDL surface
 * into a palette and pixel indexes, and AttachBlock puts such a block behind the viewer's ELF
 * image. The surface tests paint a known pattern, convert it and compare pixel by pixel. The
 * attach tests feed the result of one call into the next to see that a single block remains. They
 * read programs made by the build, so those must exist before the tests run.
 */
#include "attach.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <set>

#include "elf_image.h"

namespace picshow {
namespace {

struct SurfaceFree {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceFree>;

// The palette index each indexed surface gets at (x, y), within 2 colours for 1 bit.
int TestIndex(int x, int y, int bits) { return (x * 7 + y * 3) % (1 << bits); }

// Packed pixels are added with OR, so the surface must be zeroed first and each pixel set once.
// value must fit in the surface's bits, or it would spill into the neighbouring pixels.
void SetIndex(SDL_Surface* s, int x, int y, int value) {
  int bits = s->format->BitsPerPixel;
  uint8_t* row = static_cast<uint8_t*>(s->pixels) + y * s->pitch;
  if (bits == 8) {
    row[x] = static_cast<uint8_t>(value);
    return;
  }
  int perByte = 8 / bits, slot = x % perByte;
  bool lowFirst = SDL_PIXELORDER(s->format->format) == SDL_BITMAPORDER_4321;
  // With 4 bits and x = 3 the slot is 1: shift 4 when the low bits come first, otherwise 8 - 4 * 2
  // = 0. With 1 bit and x = 0 the shifts are 0 and 7.
  int shift = lowFirst ? slot * bits : 8 - bits * (slot + 1);
  row[x / perByte] = static_cast<uint8_t>(row[x / perByte] | (value << shift));
}

TEST(BlockFromSurface, IndexedPicturesKeepPaletteAndIndexes) {
  const struct {
    Uint32 format;
    int bits;
  } formats[] = {{SDL_PIXELFORMAT_INDEX8, 8},
                 {SDL_PIXELFORMAT_INDEX4MSB, 4},
                 {SDL_PIXELFORMAT_INDEX4LSB, 4},
                 {SDL_PIXELFORMAT_INDEX1MSB, 1},
                 {SDL_PIXELFORMAT_INDEX1LSB, 1}};
  for (auto f : formats) {
    SCOPED_TRACE(SDL_GetPixelFormatName(f.format));
    SurfacePtr s(SDL_CreateRGBSurfaceWithFormat(0, 320, 200, f.bits, f.format));
    ASSERT_TRUE(s) << SDL_GetError();
    const int n = 1 << f.bits;
    std::vector<SDL_Color> colours(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
      colours[std::size_t(i)] = {static_cast<Uint8>(255 - i), static_cast<Uint8>(i), static_cast<Uint8>(i * 3 / 2 + 1), 255};
    SDL_SetPaletteColors(s->format->palette, colours.data(), 0, n);
    SDL_memset(s->pixels, 0, std::size_t(s->pitch) * 200);
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) SetIndex(s.get(), x, y, TestIndex(x, y, f.bits));

    PictureBlock block;
    std::string error;
    ASSERT_TRUE(BlockFromSurface(s.get(), block, error)) << error;
    // The block holds 6-bit components, hence the shift: entry 5 is (250, 5, 8) and becomes (62,
    // 1, 2). Entries past the surface's own palette, from 2 on for 1 bit, must be black.
    for (int i = 0; i < 256; ++i) {
      const SDL_Color c = i < n ? colours[std::size_t(i)] : SDL_Color{0, 0, 0, 0};
      ASSERT_EQ(block.palette[std::size_t(3 * i)], c.r >> 2) << i;
      ASSERT_EQ(block.palette[std::size_t(3 * i + 1)], c.g >> 2) << i;
      ASSERT_EQ(block.palette[std::size_t(3 * i + 2)], c.b >> 2) << i;
    }
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        ASSERT_EQ(block.pixels[std::size_t(y * 320 + x)], TestIndex(x, y, f.bits)) << x << "," << y;
  }
}

TEST(BlockFromSurface, TrueColourIsReducedToItsOwnColours) {
  // Seven colours that the DAC holds exactly, and a transparent corner that turns black.
  const Rgb wanted[] = {{252, 0, 0}, {0, 252, 0}, {0, 0, 252}, {128, 64, 32}, {255, 255, 255}, {40, 200, 120}, {0, 0, 0}};
  SurfacePtr s(SDL_CreateRGBSurfaceWithFormat(0, 320, 200, 32, SDL_PIXELFORMAT_RGBA32));
  ASSERT_TRUE(s);
  auto colourAt = [&](int x, int y) -> Rgb {
    if (x < 20 && y < 20) return {0, 0, 0};
    // The sum runs from 0 to 10 and the remainder from 0 to 5, so the black at the end of wanted
    // is never picked here. Black comes from the corner alone.
    return wanted[(x / 40 + y / 50) % 6];
  };
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      uint8_t* p = static_cast<uint8_t*>(s->pixels) + y * s->pitch + x * 4;
      // The transparent corner keeps the red of wanted[0] in its colour bytes, so it can turn
      // black only if the alpha is looked at.
      Rgb c = wanted[(x / 40 + y / 50) % 6];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p[3] = (x < 20 && y < 20) ? 0 : 255;
    }
  PictureBlock block;
  std::string error;
  ASSERT_TRUE(BlockFromSurface(s.get(), block, error)) << error;
  std::array<Rgb, 256> palette = PaletteColours(block);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      Rgb shown = palette[block.pixels[std::size_t(y * 320 + x)]];
      Rgb c = colourAt(x, y);
      // Compares the colours shown, not the indexes, because the order of the palette is up to the
      // conversion. The wanted colour takes the same way through 6 bits, so that this rounding
      // does not count as a difference.
      Rgb expected{DacToRgb(RgbToDac(c.r)), DacToRgb(RgbToDac(c.g)), DacToRgb(RgbToDac(c.b))};
      ASSERT_EQ(shown, expected) << x << "," << y;
    }
}

TEST(BlockFromSurface, RefusesOtherSizes) {
  // 320x201 is one row too many, and 200x320 has the right number of pixels with the sides
  // swapped, so a check of the area alone would let it pass.
  for (auto [w, h] : {std::pair{640, 480}, std::pair{320, 201}, std::pair{200, 320}}) {
    SurfacePtr s(SDL_CreateRGBSurfaceWithFormat(0, w, h, 8, SDL_PIXELFORMAT_INDEX8));
    PictureBlock block;
    std::string error;
    EXPECT_FALSE(BlockFromSurface(s.get(), block, error));
    EXPECT_NE(error.find(std::to_string(w) + "x" + std::to_string(h)), std::string::npos) << error;
  }
}

std::vector<uint8_t> ReadFile(const char* path) {
  // A file that cannot be opened gives an empty vector and no error, so callers have to check for
  // that themselves.
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Another value for each attach shows which block ended up in the file.
PictureBlock FilledBlock(uint8_t value) {
  PictureBlock block;
  block.palette.fill(value);
  block.pixels.fill(value);
  return block;
}

TEST(AttachBlock, PutsTheBlockBehindTheImageInPlaceOfAnyBefore) {
  std::vector<uint8_t> bare = ReadFile(PICSHOW_BARE);
  ASSERT_FALSE(bare.empty());
  std::vector<uint8_t> first, second;
  std::string why;
  ASSERT_TRUE(AttachBlock(bare, FilledBlock(1), first, why)) << why;
  ASSERT_EQ(first.size(), bare.size() + kBlockBytes);
  EXPECT_TRUE(std::equal(bare.begin(), bare.end(), first.begin()));
  EXPECT_EQ(std::vector<uint8_t>(first.begin() + std::ptrdiff_t(bare.size()), first.end()), BlockBytes(FilledBlock(1)));

  ASSERT_TRUE(AttachBlock(first, FilledBlock(2), second, why)) << why;
  ASSERT_EQ(second.size(), first.size()) << "the old block is replaced, not stacked";
  EXPECT_EQ(std::vector<uint8_t>(second.begin() + std::ptrdiff_t(bare.size()), second.end()), BlockBytes(FilledBlock(2)));

  // A block cut short, or more than one block, behind the image is replaced all the same.
  std::vector<uint8_t> cut(first.begin(), first.end() - 1000), third;
  ASSERT_TRUE(AttachBlock(cut, FilledBlock(3), third, why)) << why;
  EXPECT_EQ(third.size(), first.size());
  std::vector<uint8_t> stacked = first;
  // The range comes from first, not from stacked, because inserting a vector's own elements into
  // itself is not allowed.
  stacked.insert(stacked.end(), first.end() - kBlockBytes, first.end());
  ASSERT_TRUE(AttachBlock(stacked, FilledBlock(3), third, why)) << why;
  EXPECT_EQ(third.size(), first.size());
}

TEST(AttachBlock, RefusesFilesThatAreNotTheViewer) {
  std::vector<uint8_t> bare = ReadFile(PICSHOW_BARE);
  std::vector<uint8_t> tool = ReadFile(PICATTACH_FILE);
  std::vector<uint8_t> text = {'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'};
  // The tool is an ELF file without the viewer's mark, the text is no ELF file, and this one has
  // lost the end of its image. A refusal must give a reason and leave result empty.
  std::vector<uint8_t> cutIntoImage(bare.begin(), bare.end() - 100);
  for (const auto* file : {&tool, &text, &cutIntoImage}) {
    std::vector<uint8_t> result;
    std::string why;
    EXPECT_FALSE(AttachBlock(*file, FilledBlock(1), result, why));
    EXPECT_FALSE(why.empty());
    EXPECT_TRUE(result.empty());
  }
}

}  // namespace
}  // namespace picshow
