/*
 * Turns a 320 x 200 SDL surface into a PictureBlock and joins a block to the bytes of a viewer
 * executable. BlockFromSurface checks the size, then takes one of two paths: an indexed surface
 * keeps its palette and indexes, while any other is converted to RGBA and handed to
 * QuantizePixels. AttachBlock works on bytes in memory alone, so reading and writing files is left
 * to the caller. Failures come back as false with a text in error.
 */
#include "attach.h"

#include <SDL.h>
#include <libimagequant.h>

#include <memory>

#include "elf_image.h"

namespace picshow {

namespace {

struct SurfaceFree {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, SurfaceFree>;

// The palette index of pixel x in a row of an indexed surface of 1, 2, 4 or 8 bits.
uint8_t IndexAt(const uint8_t* row, int x, int bits, bool lowFirst) {
  if (bits == 8) return row[x];
  int perByte = 8 / bits;
  int slot = x % perByte;
  // For 4 bits and x = 1 the slot is 1: the shift is 4 when the low bits come first, otherwise 8 -
  // 4 * 2 = 0.
  int shift = lowFirst ? slot * bits : 8 - bits * (slot + 1);
  return static_cast<uint8_t>((row[x / perByte] >> shift) & ((1 << bits) - 1));
}

bool IsIndexed(const SDL_PixelFormat* format) {
  return format->palette && SDL_ISPIXELFORMAT_INDEXED(format->format) &&
         (format->BitsPerPixel == 1 || format->BitsPerPixel == 2 || format->BitsPerPixel == 4 ||
          format->BitsPerPixel == 8);
}

void CopyIndexed(SDL_Surface* surface, PictureBlock& block) {
  const SDL_Palette* palette = surface->format->palette;
  // A palette with fewer than 256 colours leaves the other entries as the caller's fresh block has
  // them.
  for (std::size_t i = 0; i < std::size_t(std::max(palette->ncolors, 0)) && i < 256; ++i) {
    block.palette[3 * i] = RgbToDac(palette->colors[i].r);
    block.palette[3 * i + 1] = RgbToDac(palette->colors[i].g);
    block.palette[3 * i + 2] = RgbToDac(palette->colors[i].b);
  }
  int bits = surface->format->BitsPerPixel;
  // This order puts the leftmost pixel in the lowest bits; at 8 bits IndexAt ignores it.
  bool lowFirst = SDL_PIXELORDER(surface->format->format) == SDL_BITMAPORDER_4321;
  for (int y = 0; y < kHeight; ++y) {
    // Rows are stepped by pitch, since SDL may pad them beyond their pixels.
    const uint8_t* row = static_cast<const uint8_t*>(surface->pixels) + std::size_t(y) * std::size_t(surface->pitch);
    for (int x = 0; x < kWidth; ++x) block.pixels[std::size_t(y) * kWidth + std::size_t(x)] = IndexAt(row, x, bits, lowFirst);
  }
}

}  // namespace

bool QuantizePixels(std::span<const uint8_t> rgba, PictureBlock& block, std::string& error) {
  // The quantizer gets a bare pointer without a length, so a short buffer would be read past its
  // end.
  if (rgba.size() != kPixelBytes * 4) {
    error = "wrong number of pixels";
    return false;
  }
  std::vector<uint8_t> opaque(rgba.begin(), rgba.end());
  for (std::size_t i = 0; i < opaque.size(); i += 4) {
    unsigned a = opaque[i + 3];
    // Blends onto black, rounding to nearest: 200 at alpha 128 gives (25600 + 127) / 255 = 100.
    for (std::size_t c = 0; c < 3; ++c) opaque[i + c] = static_cast<uint8_t>((opaque[i + c] * a + 127) / 255);
    opaque[i + 3] = 255;
  }

  liq_attr* attr = liq_attr_create();
  if (!attr) {
    error = "out of memory";
    return false;
  }
  liq_set_max_colors(attr, 256);
  liq_set_min_posterization(attr, 2);  // the DAC holds 6 bits of each component
  // The image refers to the pixels in opaque without copying them, so opaque must outlive it.
  liq_image* image = liq_image_create_rgba(attr, opaque.data(), kWidth, kHeight, 0);
  liq_result* result = nullptr;
  bool ok = image && liq_image_quantize(image, attr, &result) == LIQ_OK;
  if (ok) {
    // Each pixel gets the nearest colour; no dithering noise.
    liq_set_dithering_level(result, 0.0f);
    ok = liq_write_remapped_image(result, image, block.pixels.data(), block.pixels.size()) == LIQ_OK;
  }
  if (ok) {
    // Fetched after remapping, which may still adjust the colours; the result owns this palette,
    // so it is copied before the result is destroyed.
    const liq_palette* palette = liq_get_palette(result);
    block.palette.fill(0);
    for (unsigned i = 0; i < palette->count && i < 256; ++i) {
      block.palette[3 * i] = RgbToDac(palette->entries[i].r);
      block.palette[3 * i + 1] = RgbToDac(palette->entries[i].g);
      block.palette[3 * i + 2] = RgbToDac(palette->entries[i].b);
    }
  } else {
    error = "the colours could not be reduced to 256";
  }
  if (result) liq_result_destroy(result);
  if (image) liq_image_destroy(image);
  liq_attr_destroy(attr);
  return ok;
}

bool BlockFromSurface(SDL_Surface* surface, PictureBlock& block, std::string& error) {
  if (surface->w != kWidth || surface->h != kHeight) {
    error = "the picture is " + std::to_string(surface->w) + "x" + std::to_string(surface->h) +
            " pixels; picshow shows 320x200 only";
    return false;
  }
  // Reset only after the size check, so a picture of the wrong size leaves the caller's block
  // untouched.
  block = PictureBlock();
  if (IsIndexed(surface->format)) {
    if (SDL_LockSurface(surface) != 0) {
      error = SDL_GetError();
      return false;
    }
    CopyIndexed(surface, block);
    SDL_UnlockSurface(surface);
    return true;
  }
  SurfacePtr rgba(SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_RGBA32, 0));
  if (!rgba || SDL_LockSurface(rgba.get()) != 0) {
    error = SDL_GetError();
    return false;
  }
  std::vector<uint8_t> pixels(kPixelBytes * 4);
  for (int y = 0; y < kHeight; ++y)
    SDL_memcpy(pixels.data() + std::size_t(y) * kWidth * 4,
               static_cast<const uint8_t*>(rgba->pixels) + std::size_t(y) * std::size_t(rgba->pitch), kWidth * 4);
  SDL_UnlockSurface(rgba.get());
  return QuantizePixels(pixels, block, error);
}

bool AttachBlock(std::span<const uint8_t> executable, const PictureBlock& block,
                 std::vector<uint8_t>& result, std::string& error) {
  std::optional<ElfImage> image = ReadElfImage(executable);
  if (!image || !image->viewerMark) {
    error = "not a picshow executable";
    return false;
  }
  // Without this check the copy below would run past the end of the input.
  if (image->end > executable.size()) {
    error = "the picshow executable is cut short";
    return false;
  }
  std::vector<uint8_t> bytes = BlockBytes(block);
  // Copying stops at the image's end, so an earlier attachment is dropped: with end 50000 in a
  // 90000-byte file, the last 40000 bytes go. The input must not be a view of result itself, which
  // is overwritten here.
  result.assign(executable.begin(), executable.begin() + static_cast<std::ptrdiff_t>(image->end));
  result.insert(result.end(), bytes.begin(), bytes.end());
  return true;
}

}  // namespace picshow
