// Test oracle: the picture that a picture block shows, as a binary PPM.
// Reads the last 64,768 bytes of FILE (all of it when shorter; what is missing is zero) as a
// 768-byte palette of 6-bit components and 64,000 pixel indexes, and writes 320x200 RGB to stdout.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: block_ppm FILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<unsigned char> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t block = 768 + 64000;
  std::vector<unsigned char> b(all.size() > block ? all.end() - block : all.begin(), all.end());
  b.resize(block, 0);
  std::printf("P6\n320 200\n255\n");
  for (size_t i = 0; i < 64000; ++i) {
    const unsigned char* rgb = &b[3 * static_cast<size_t>(b[768 + i])];
    for (int k = 0; k < 3; ++k) {
      unsigned v = rgb[k] & 63u;
      std::putchar(static_cast<int>((v << 2) | (v >> 4)));
    }
  }
  return 0;
}
