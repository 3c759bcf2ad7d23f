/*
 * Looks up a section by name through the caller's reader, going from file header to section table
 * to name table, and fills *out only on success.
 */
#include "os/elf_section.h"

#include <elf.h>

#include <cstring>
#include <string>
#include <vector>

#include "os/env.h"

namespace plat {

int FindElfSection(const ElfReader& read, std::string_view name, ElfSection* out) {
  Elf64_Ehdr eh;
  if (int code = read(0, &eh, sizeof eh); code != kOk) return code;
  const unsigned char* id = eh.e_ident;
  if (std::memcmp(id, ELFMAG, SELFMAG) != 0 || id[EI_CLASS] != ELFCLASS64 || id[EI_DATA] != ELFDATA2LSB ||
      eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 || eh.e_shstrndx >= eh.e_shnum)
    return kInvalidFormat;
  // The section headers are read in one run; a few dozen entries.
  std::vector<Elf64_Shdr> sections(eh.e_shnum);
  // A short read here means the header points past the file's end, so it becomes a format error.
  if (int code = read(eh.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr)); code != kOk)
    return code == kDiskRead ? kInvalidFormat : code;
  const Elf64_Shdr& names = sections[eh.e_shstrndx];
  // The 1 MiB cap keeps a corrupt size from forcing a huge allocation.
  if (names.sh_type != SHT_STRTAB || names.sh_size > (1u << 20)) return kInvalidFormat;
  std::string table(names.sh_size, '\0');
  if (int code = read(names.sh_offset, table.data(), table.size()); code != kOk)
    return code == kDiskRead ? kInvalidFormat : code;
  for (const Elf64_Shdr& sh : sections) {
    // The string's own final zero ends even an unterminated last name.
    if (sh.sh_name >= table.size() || std::string_view(table.c_str() + sh.sh_name) != name) continue;
    // A SHT_NOBITS section such as .bss has no bytes in the file.
    if (sh.sh_type != SHT_PROGBITS || (sh.sh_flags & SHF_ALLOC) == 0) return kInvalidFormat;
    *out = ElfSection{sh.sh_offset, sh.sh_addr, sh.sh_size};
    return kOk;
  }
  return kInvalidFormat;
}

}  // namespace plat
