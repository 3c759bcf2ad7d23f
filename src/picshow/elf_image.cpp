/*
 * Walks the headers of an ELF file to find how far its own content reaches and whether it carries
 * the viewer's mark section. The class and byte order bytes choose a Layout and a Reader, through
 * which the header fields are then read. Both tables are checked against the file size before
 * their entries are visited; each segment and each section with file content can then push the end
 * further out.
 */
#include "elf_image.h"

#include <cstring>
#include <string_view>

namespace picshow {

namespace {

// ELF header, program header and section header fields used here, at their offsets in the
// 32-bit and the 64-bit layout.
struct Layout {
  // Both tables below fill these members by position, so a reordering here must be repeated in
  // each of them.
  std::size_t headerSize, phoff, shoff, phentsize, phnum, shentsize, shnum, shstrndx;
  std::size_t phdrSize, pOffset, pFilesz;
  std::size_t shdrSize, shName, shType, shOffset, shSize, shLink, shInfo;
  int word;  // bytes of an address or offset
};
constexpr Layout kElf32{52, 28, 32, 42, 44, 46, 48, 50, 32, 4, 16, 40, 0, 4, 16, 20, 24, 28, 4};
constexpr Layout kElf64{64, 32, 40, 54, 56, 58, 60, 62, 56, 8, 32, 64, 0, 4, 24, 32, 40, 44, 8};

constexpr uint32_t kShtNull = 0;
constexpr uint32_t kShtNobits = 8;
constexpr uint32_t kPnXnum = 0xffff;
constexpr uint32_t kShnXindex = 0xffff;

struct Reader {
  std::span<const uint8_t> file;
  bool bigEndian;

  // Does no bounds check of its own; callers first prove that the bytes exist. The most
  // significant byte is taken first: little-endian 34 12 reads index 1, then 0, and gives 0x1234.
  uint64_t Get(uint64_t at, int bytes) const {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      uint64_t b = file[at + static_cast<uint64_t>(bigEndian ? i : bytes - 1 - i)];
      v = (v << 8) | b;
    }
    return v;
  }
};

// Subtracts instead of adding, so a huge offset cannot wrap around. For size 100, offset 90 with
// length 20 fails because 90 > 80.
bool Within(uint64_t offset, uint64_t length, uint64_t size) {
  return length <= size && offset <= size - length;
}

// Only ever raises end, and returns false when the sum would not fit in 64 bits.
bool AddEnd(uint64_t offset, uint64_t length, uint64_t& end) {
  if (offset > UINT64_MAX - length) return false;
  if (offset + length > end) end = offset + length;
  return true;
}

}  // namespace

std::optional<ElfImage> ReadElfImage(std::span<const uint8_t> file) {
  // Sixteen bytes cover the class and byte order bytes read next. The literal is split because E
  // would otherwise be taken as another hex digit of the escape.
  if (file.size() < 16 || std::memcmp(file.data(), "\x7f" "ELF", 4) != 0) return std::nullopt;
  const Layout* l = file[4] == 1 ? &kElf32 : file[4] == 2 ? &kElf64 : nullptr;
  if (!l || (file[5] != 1 && file[5] != 2) || file.size() < l->headerSize) return std::nullopt;
  Reader r{file, file[5] == 2};
  const uint64_t size = file.size();

  uint64_t phoff = r.Get(l->phoff, l->word);
  uint64_t shoff = r.Get(l->shoff, l->word);
  uint64_t phentsize = r.Get(l->phentsize, 2);
  uint64_t phnum = r.Get(l->phnum, 2);
  uint64_t shentsize = r.Get(l->shentsize, 2);
  uint64_t shnum = r.Get(l->shnum, 2);
  uint64_t shstrndx = r.Get(l->shstrndx, 2);

  // With many sections or segments the real counts move into section header 0.
  if (shoff != 0 && (shnum == 0 || phnum == kPnXnum || shstrndx == kShnXindex)) {
    // Section header 0 is read before the table as a whole is checked, so it needs a check of its
    // own.
    if (shentsize < l->shdrSize || !Within(shoff, l->shdrSize, size)) return std::nullopt;
    if (shnum == 0) shnum = r.Get(shoff + l->shSize, l->word);
    if (phnum == kPnXnum) phnum = r.Get(shoff + l->shInfo, 4);
    if (shstrndx == kShnXindex) shstrndx = r.Get(shoff + l->shLink, 4);
  }
  if (shoff == 0) shnum = 0;
  if (phoff == 0) phnum = 0;
  if (phnum > 0 && phentsize < l->phdrSize) return std::nullopt;
  if (shnum > 0 && shentsize < l->shdrSize) return std::nullopt;
  // With counts of 32 bits and entry sizes of 16, the products below stay under 2^48 and cannot
  // overflow.
  if (shnum > UINT32_MAX || phnum > UINT32_MAX) return std::nullopt;
  if (phnum > 0 && !Within(phoff, phnum * phentsize, size)) return std::nullopt;
  if (shnum > 0 && !Within(shoff, shnum * shentsize, size)) return std::nullopt;

  ElfImage image;
  image.end = l->headerSize;
  // The results can be ignored: Within has already shown that both tables end inside the file.
  if (phnum > 0) AddEnd(phoff, phnum * phentsize, image.end);
  if (shnum > 0) AddEnd(shoff, shnum * shentsize, image.end);

  for (uint64_t i = 0; i < phnum; ++i) {
    uint64_t at = phoff + i * phentsize;
    // An extent past the end of the file is accepted here; AttachBlock compares end with the file
    // size.
    if (!AddEnd(r.Get(at + l->pOffset, l->word), r.Get(at + l->pFilesz, l->word), image.end))
      return std::nullopt;
  }

  uint64_t strOffset = 0, strSize = 0;
  if (shstrndx < shnum) {
    uint64_t at = shoff + shstrndx * shentsize;
    strOffset = r.Get(at + l->shOffset, l->word);
    strSize = r.Get(at + l->shSize, l->word);
    // Without a usable name table no section can match, but the end is still worked out.
    if (!Within(strOffset, strSize, size)) strSize = 0;
  }
  const std::string_view wanted(kMarkSection, sizeof kMarkSection);  // with its 0 byte
  const std::string_view mark(kMarkText, sizeof kMarkText);
  for (uint64_t i = 0; i < shnum; ++i) {
    uint64_t at = shoff + i * shentsize;
    uint32_t type = static_cast<uint32_t>(r.Get(at + l->shType, 4));
    // A NOBITS section such as .bss has a size but no bytes in the file, and the null entry's size
    // may be the section count, so neither may move the end.
    if (type == kShtNull || type == kShtNobits) continue;
    uint64_t offset = r.Get(at + l->shOffset, l->word);
    uint64_t length = r.Get(at + l->shSize, l->word);
    if (!AddEnd(offset, length, image.end)) return std::nullopt;

    uint64_t name = r.Get(at + l->shName, 4);
    // The name and the contents are proved to lie in the file before either is compared. A match
    // does not stop the loop, as later sections can still raise the end.
    if (name < strSize && strSize - name >= wanted.size() && length >= mark.size() &&
        Within(offset, length, size) &&
        std::string_view(reinterpret_cast<const char*>(file.data() + strOffset + name), wanted.size()) == wanted &&
        std::string_view(reinterpret_cast<const char*>(file.data() + offset), mark.size()) == mark)
      image.viewerMark = true;
  }
  return image;
}

}  // namespace picshow
