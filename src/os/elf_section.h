// Where a named section of a 64-bit little-endian ELF file lies. Strip keeps the section headers
// and every allocated section, so this works on a stripped executable too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

// The section of lumitor's executable that holds its stored settings and nothing else. It is
// writable initialised data like .data, so the values are bytes of the file.
#define LUMITOR_SETTINGS_SECTION ".lumitor_settings"

namespace plat {

struct ElfSection {
  uint64_t file_offset = 0;  // where its bytes start in the file
  uint64_t address = 0;      // where it is loaded, before the load bias
  uint64_t size = 0;
};

// Reads exactly n bytes at a file offset; returns a DOS code (a short read is kDiskRead).
using ElfReader = std::function<int(uint64_t offset, void* buf, size_t n)>;

// Finds the section `name` holding initialised bytes of the file. Returns kOk, kInvalidFormat for a
// file that is not such an ELF file or has no such section, or the reader's code.
int FindElfSection(const ElfReader& read, std::string_view name, ElfSection* out);

}  // namespace plat
