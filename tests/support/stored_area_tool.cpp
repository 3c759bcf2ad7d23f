// Reads or sets the settings stored in a lumitor executable; see stored_area_file.h.
//   stored_area_tool BIN                 prints the file offset of StoredArea
//   stored_area_tool BIN NAME=VALUE...   sets those settings in BIN
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "stored_area_file.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: stored_area_tool BIN [NAME=VALUE...]\n");
    return 2;
  }
  try {
    if (argc == 2) {
      std::printf("%llu\n", static_cast<unsigned long long>(fixture::StoredAreaOffset(argv[1])));
      return 0;
    }
    for (int i = 2; i < argc; ++i) {
      std::string arg = argv[i];
      auto eq = arg.find('=');
      if (eq == std::string::npos) throw std::runtime_error("expected NAME=VALUE: " + arg);
      fixture::SetStoredSetting(argv[1], arg.substr(0, eq), arg.substr(eq + 1));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "stored_area_tool: %s\n", e.what());
    return 1;
  }
  return 0;
}
