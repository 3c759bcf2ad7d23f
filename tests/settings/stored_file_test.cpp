// Finding the stored area in an executable file through its section, as lumitor-settings does with
// any file it is given: the real binary, stripped or not, and damaged copies of it.
#include "settings/stored_file.h"

#include <gtest/gtest.h>
#include <elf.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "fixtures.h"
#include "platform/env.h"

namespace {

std::string Bytes(const lumi::StoredAreaBlock& area) {
  return std::string(reinterpret_cast<const char*>(&area), sizeof area);
}

TEST(StoredFile, FindsTheNewBuildsDefaultsInTheBinaryAndAStrippedCopy) {
  const std::string stripped = testing::TempDir() + "/lumitor-stripped";
  ASSERT_EQ(std::system(("strip -o '" + stripped + "' '" LUMITOR_BIN "'").c_str()), 0);
  for (const std::string& path : {std::string(LUMITOR_BIN), stripped}) {
    std::string file = fixture::ReadFile(path);
    lumi::StoredAreaBlock area{};
    ASSERT_EQ(lumi::ReadStoredArea(file, &area), plat::kOk) << path;
    EXPECT_EQ(Bytes(area), Bytes(lumi::DefaultStoredArea)) << path;
    area.Settings.RunDay = 4;
    ASSERT_EQ(lumi::WriteStoredArea(file, area), plat::kOk);
    lumi::StoredAreaBlock again{};
    ASSERT_EQ(lumi::ReadStoredArea(file, &again), plat::kOk);
    EXPECT_EQ(again.Settings.RunDay, 4);
  }
  std::remove(stripped.c_str());
}

// Every cut of the file, and headers that point anywhere, give a clean refusal, never a read
// outside the bytes (the sanitizer build watches that).
TEST(StoredFile, CutsAndDamagedHeadersAreRefused) {
  const std::string file = fixture::ReadFile(LUMITOR_BIN);
  Elf64_Ehdr eh;
  std::memcpy(&eh, file.data(), sizeof eh);
  uint64_t at = 0;
  for (size_t cut : {size_t{0}, size_t{4}, sizeof eh - 1, sizeof eh, size_t{eh.e_shoff}, size_t{eh.e_shoff + 100},
                     file.size() - 1})
    EXPECT_EQ(lumi::LocateStoredArea(std::string_view(file).substr(0, cut), &at), plat::kInvalidFormat) << cut;

  struct Damage {
    const char* what;
    size_t offset;
    uint64_t value;
    size_t width;
  };
  const Damage damages[] = {
      {"section table far behind the end", offsetof(Elf64_Ehdr, e_shoff), ~uint64_t{0} - 8, 8},
      {"section table in the middle of nothing", offsetof(Elf64_Ehdr, e_shoff), file.size() - 10, 8},
      {"many sections", offsetof(Elf64_Ehdr, e_shnum), 0xFFFF, 2},
      {"no sections", offsetof(Elf64_Ehdr, e_shnum), 0, 2},
      {"name table out of range", offsetof(Elf64_Ehdr, e_shstrndx), 0xFFFF, 2},
      {"odd entry size", offsetof(Elf64_Ehdr, e_shentsize), 40, 2},
      {"32-bit class", EI_CLASS, ELFCLASS32, 1},
      {"big-endian", EI_DATA, ELFDATA2MSB, 1},
      {"not ELF", 0, 'X', 1},
  };
  for (const Damage& d : damages) {
    std::string bad = file;
    std::memcpy(bad.data() + d.offset, &d.value, d.width);
    EXPECT_EQ(lumi::LocateStoredArea(bad, &at), plat::kInvalidFormat) << d.what;
  }
  // The section's own header saying it lies behind the end of the file.
  std::string bad = file;
  ASSERT_EQ(lumi::LocateStoredArea(file, &at), plat::kOk);
  for (unsigned i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr sh;
    const size_t where = eh.e_shoff + i * sizeof sh;
    std::memcpy(&sh, bad.data() + where, sizeof sh);
    if (sh.sh_offset != at) continue;
    sh.sh_offset = file.size() - 100;
    std::memcpy(bad.data() + where, &sh, sizeof sh);
  }
  EXPECT_EQ(lumi::LocateStoredArea(bad, &at), plat::kInvalidFormat);
}

}  // namespace
