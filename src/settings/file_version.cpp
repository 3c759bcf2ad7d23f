/*
 * Finds the version section in an executable's bytes, accepts its text only as dotted digits ended
 * by a NUL, and orders two such texts part by part.
 */
#include "settings/file_version.h"

#include <cstdint>
#include <cstring>

#include "os/elf_section.h"
#include "os/env.h"
#include "os/version.h"

namespace lumi {

std::string FileVersion(std::string_view file) {
  auto read = [file](uint64_t off, void* buf, size_t n) {
    // Checking the offset first keeps the subtraction from wrapping.
    if (off > file.size() || n > file.size() - off) return int{plat::kInvalidFormat};
    std::memcpy(buf, file.data() + off, n);
    return int{plat::kOk};
  };
  plat::ElfSection home;
  if (plat::FindElfSection(read, LUMITOR_VERSION_SECTION, &home) != plat::kOk || home.size == 0 ||
      home.size > plat::kVersionSectionSize || home.size > file.size() || home.file_offset > file.size() - home.size)
    return "";
  std::string_view text = file.substr(home.file_offset, home.size);
  const size_t end = text.find('\0');
  if (end == std::string_view::npos) return "";
  text = text.substr(0, end);
  bool after_dot = true;  // at the start, and after each dot: a digit must follow
  for (char c : text) {
    // A dot may not follow a dot or come first, so "3..1" and ".3" give ""; the return below
    // refuses "3." and an empty text.
    if (c == '.' ? after_dot : (c < '0' || c > '9')) return "";
    after_dot = c == '.';
  }
  return after_dot ? "" : std::string(text);
}

// Expects texts as FileVersion returns them, since each character but a dot is taken as a digit.
bool OlderVersion(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return a.empty() && !b.empty();
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    // A part has at most 15 digits (the section's size): it fits.
    uint64_t x = 0, y = 0;
    for (; i < a.size() && a[i] != '.'; ++i) x = x * 10 + static_cast<uint64_t>(a[i] - '0');
    for (; j < b.size() && b[j] != '.'; ++j) y = y * 10 + static_cast<uint64_t>(b[j] - '0');
    if (x != y) return x < y;
    // Steps over the dot, or stays at the end, where the next part reads as 0.
    i += i < a.size();
    j += j < b.size();
  }
  return false;
}

}  // namespace lumi
