// Draws the picture that a freshly built picshow carries: soft colour waves under a frame,
// as an 8-bit BMP whose palette holds exact 6-bit DAC values.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_default_picture OUTPUT.bmp\n");
    return 2;
  }
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 320, 200, 8, SDL_PIXELFORMAT_INDEX8);
  if (!surface) {
    std::fprintf(stderr, "make_default_picture: %s\n", SDL_GetError());
    return 1;
  }
  auto dac = [](double v) {
    // Rounds to one of 64 steps, then repeats the top two bits at the bottom so that 63 becomes
    // 255. For v = 0.5, six is 32 and the byte 130; shifting that right by 2 gives 32 back.
    int six = static_cast<int>(std::lround(v * 63.0));
    return static_cast<Uint8>((six << 2) | (six >> 4));
  };
  SDL_Color colours[256];
  const double pi = 3.14159265358979323846;
  // Three sines a third of a turn apart make a closed colour circle, so index 239 runs on into
  // index 0 without a visible jump.
  for (int i = 0; i < 240; ++i) {
    double t = i / 240.0 * 2 * pi;
    colours[i] = {dac(0.5 + 0.5 * std::sin(t)), dac(0.5 + 0.5 * std::sin(t + 2 * pi / 3)),
                  dac(0.5 + 0.5 * std::sin(t + 4 * pi / 3)), 255};
  }
  for (int i = 240; i < 256; ++i) colours[i] = {dac((i - 240) / 15.0), dac((i - 240) / 15.0), dac((i - 240) / 15.0), 255};
  SDL_SetPaletteColors(surface->format->palette, colours, 0, 256);

  Uint8* pixels = static_cast<Uint8*>(surface->pixels);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      int frame = std::min(std::min(x, 319 - x), std::min(y, 199 - y));
      int index;
      if (frame < 16) {
        index = 240 + frame;  // grey steps from black at the edge to white
      } else {
        double v = std::sin(x / 23.0) + std::sin(y / 17.0) + std::sin((x + y) / 31.0) +
                   std::sin(std::hypot(x - 160.0, y - 100.0) / 13.0);
        // The four sines sum to -4..4, which maps to 0..240. The remainder folds the top value 240
        // back to 0, keeping the waves out of the greys that start at 240.
        index = static_cast<int>((v + 4.0) / 8.0 * 240.0) % 240;
      }
      // Rows are pitch bytes apart, which may exceed 320.
      pixels[y * surface->pitch + x] = static_cast<Uint8>(index);
    }
  }
  int rc = SDL_SaveBMP(surface, argv[1]) == 0 ? 0 : 1;
  if (rc) std::fprintf(stderr, "make_default_picture: %s\n", SDL_GetError());
  SDL_FreeSurface(surface);
  SDL_Quit();
  return rc;
}
