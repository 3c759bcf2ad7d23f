// The version read from a lumitor executable's version section, and the order of versions.
#include "settings/file_version.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fixtures.h"
#include "os/elf_section.h"
#include "os/env.h"
#include "os/version.h"

namespace {

// The built lumitor with its version section holding `bytes` (padded with NUL to its size).
std::string WithVersionBytes(std::string file, const std::string& bytes) {
  auto read = [&file](uint64_t off, void* buf, size_t n) {
    if (off > file.size() || n > file.size() - off) return int{plat::kInvalidFormat};
    std::memcpy(buf, file.data() + off, n);
    return int{plat::kOk};
  };
  plat::ElfSection home;
  EXPECT_EQ(plat::FindElfSection(read, LUMITOR_VERSION_SECTION, &home), plat::kOk);
  EXPECT_EQ(home.size, plat::kVersionSectionSize);
  std::string padded = bytes;
  padded.resize(home.size, '\0');
  file.replace(home.file_offset, home.size, padded);
  return file;
}

TEST(FileVersion, TheBuildCarriesTheProjectVersion) {
  const std::string built = fixture::ReadFile(LUMITOR_BIN);
  EXPECT_EQ(lumi::FileVersion(built), plat::kVersion);
  EXPECT_EQ(lumi::FileVersion("not an executable"), "");
  EXPECT_EQ(lumi::FileVersion(built.substr(0, 64)), "");  // the section headers cut off
}

TEST(FileVersion, OnlyADottedNumberIsAVersion) {
  const std::string built = fixture::ReadFile(LUMITOR_BIN);
  const struct {
    std::string bytes;
    std::string version;
  } cases[] = {
      {"3.1", "3.1"},
      {"10.2.33", "10.2.33"},
      {"123456789012345", "123456789012345"},
      {"", ""},
      {"1234567890123456", ""},  // no NUL within the section
      {"3.x", ""},
      {"3..0", ""},
      {".3", ""},
      {"3.", ""},
      {"3.0\xff", ""},
      {std::string("3.0\0" "9", 5), "3.0"},  // what follows the NUL is padding
  };
  for (const auto& c : cases) EXPECT_EQ(lumi::FileVersion(WithVersionBytes(built, c.bytes)), c.version) << c.bytes;
}

TEST(OlderVersion, ComparesThePartsAsNumbers) {
  const struct {
    const char* a;
    const char* b;
    bool older;
  } cases[] = {
      {"3.0", "3.1", true},   {"3.1", "3.0", false}, {"3.9", "3.10", true}, {"3.10", "3.9", false},
      {"3", "3.0", false},    {"3.0", "3", false},   {"3", "3.0.1", true},  {"2.99", "3.0", true},
      {"3.0", "3.0", false},  {"", "3.0", true},     {"3.0", "", false},    {"", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(lumi::OlderVersion(c.a, c.b), c.older) << c.a << " < " << c.b;
}

}  // namespace
