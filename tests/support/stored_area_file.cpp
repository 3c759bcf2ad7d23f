#include "stored_area_file.h"

#include <elf.h>

#include <cstddef>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "fixtures.h"
#include "settings/stored_area.h"

namespace fixture {

namespace {

template <typename T>
T At(const std::string& file, uint64_t off) {
  if (off + sizeof(T) > file.size()) throw std::runtime_error("truncated ELF file");
  T v;
  std::memcpy(&v, file.data() + off, sizeof v);
  return v;
}

struct Field {
  const char* name;
  size_t offset;  // in StoredAreaBlock
  size_t capacity;  // 0 for a byte, 4 for LastRunDate, else a string of this capacity
  bool text;
};

#define LUMI_BYTE(f) {#f, offsetof(lumi::StoredAreaBlock, Settings) + offsetof(lumi::SettingsBlock, f), 0, false}
#define LUMI_TEXT(f, n) {#f, offsetof(lumi::StoredAreaBlock, Settings) + offsetof(lumi::SettingsBlock, f), n, true}

const Field kFields[] = {
    {"LastRunDate", offsetof(lumi::StoredAreaBlock, LastRunDate), 4, false},
    LUMI_BYTE(RunDay), LUMI_BYTE(MakeMessage), LUMI_BYTE(MessageConference), LUMI_TEXT(MessageFrom, 30),
    LUMI_TEXT(MessageTo, 30), LUMI_TEXT(MessageSubject, 30), LUMI_BYTE(MessagePrivate), LUMI_BYTE(MessageWeekMegs),
    LUMI_BYTE(MakeFiles), LUMI_BYTE(MakeAnsi), LUMI_BYTE(MakeAscii), LUMI_BYTE(FileWeekMegs), LUMI_BYTE(GiveReward),
    LUMI_TEXT(RewardMode, 4), LUMI_TEXT(RewardTarget, 8), LUMI_TEXT(RewardAmount, 255), LUMI_BYTE(WinnerMessage),
    LUMI_BYTE(WinnerConference), LUMI_TEXT(WinnerFrom, 30), LUMI_TEXT(WinnerTo, 30), LUMI_TEXT(WinnerSubject, 30),
    LUMI_BYTE(WinnerPrivate), LUMI_BYTE(ScreenOutput), LUMI_BYTE(ShowUploaders), LUMI_BYTE(ShowDownloaders),
    LUMI_BYTE(ShowBoth),
};

#undef LUMI_BYTE
#undef LUMI_TEXT

}  // namespace

uint64_t StoredAreaOffset(const std::string& binary) {
  const std::string file = ReadFile(binary);
  auto eh = At<Elf64_Ehdr>(file, 0);
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64)
    throw std::runtime_error(binary + ": not a 64-bit ELF file");
  std::vector<Elf64_Shdr> sections;
  for (unsigned i = 0; i < eh.e_shnum; ++i) sections.push_back(At<Elf64_Shdr>(file, eh.e_shoff + uint64_t{i} * eh.e_shentsize));
  for (const Elf64_Shdr& sh : sections) {
    if (sh.sh_type != SHT_SYMTAB || sh.sh_link >= sections.size()) continue;
    const Elf64_Shdr& strtab = sections[sh.sh_link];
    for (uint64_t off = sh.sh_offset; off + sizeof(Elf64_Sym) <= sh.sh_offset + sh.sh_size; off += sizeof(Elf64_Sym)) {
      auto sym = At<Elf64_Sym>(file, off);
      uint64_t name_at = strtab.sh_offset + sym.st_name;
      if (name_at >= file.size() || std::strcmp(file.c_str() + name_at, "_ZN4lumi10StoredAreaE") != 0) continue;
      if (sym.st_shndx == SHN_UNDEF || sym.st_shndx >= sections.size()) break;
      const Elf64_Shdr& home = sections[sym.st_shndx];
      if (home.sh_type != SHT_PROGBITS) throw std::runtime_error("StoredArea is not stored in the file");
      return home.sh_offset + (sym.st_value - home.sh_addr);
    }
  }
  throw std::runtime_error(binary + ": no symbol lumi::StoredArea (stripped?)");
}

std::string StoredAreaBytes(const std::string& binary) {
  return ReadFile(binary).substr(StoredAreaOffset(binary), sizeof(lumi::StoredAreaBlock));
}

void SetStoredSetting(const std::string& binary, const std::string& name, const std::string& value) {
  const Field* field = nullptr;
  for (const Field& f : kFields)
    if (name == f.name) field = &f;
  if (field == nullptr) throw std::runtime_error("unknown setting " + name);
  std::string bytes;
  if (field->text) {
    size_t n = std::min(value.size(), field->capacity);
    bytes = std::string(1, static_cast<char>(n)) + value.substr(0, n);
  } else {
    size_t used = 0;
    long long v = std::stoll(value, &used, 0);
    if (used != value.size()) throw std::runtime_error("not a number: " + value);
    size_t size = field->capacity == 0 ? 1 : field->capacity;
    for (size_t i = 0; i < size; ++i) bytes += static_cast<char>(static_cast<unsigned long long>(v) >> (8 * i));
  }
  uint64_t off = StoredAreaOffset(binary) + field->offset;
  std::fstream f(binary, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(off));
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + binary);
}

}  // namespace fixture
