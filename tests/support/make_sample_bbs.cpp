// Creates a small sample BBS in the folder given: make_sample_bbs DIR
#include <cstdio>
#include <exception>

#include "fixtures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample_bbs DIR\n");
    return 2;
  }
  try {
    fixture::WriteSampleBbs(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_sample_bbs: %s\n", e.what());
    return 1;
  }
  return 0;
}
