/*
 * Checks how ReadElfImage finds the end of an ELF image and the viewer's mark, mostly on files
 * made in memory. Plan or Plan32 describes a file, BuildElf lays it out in either word size and
 * byte order, and the tests then append, fill in or spoil bytes before reading it. The end is what
 * matters for attaching a picture, since the block goes right behind it. The last test reads the
 * programs made by the build and needs them in place.
 */
#include "elf_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace picshow {
namespace {

// A small ELF file: header, program headers, section headers with a name table at 0x100.
struct Section {
  std::string name;
  uint32_t type;  // 1 PROGBITS, 8 NOBITS
  uint64_t offset, size;
};
struct Segment {
  uint64_t offset, filesz;
};
// BuildElf trusts these numbers. The program headers must end before the name table at 0x100,
// which leaves room for three 64-bit ones (0x40 + 3 * 56 = 0xe8), and fileSize must hold the
// section headers, two more than sections lists.
struct ElfPlan {
  bool is64 = true;
  bool bigEndian = false;
  uint64_t phoff = 0x40, shoff = 0x400, fileSize = 0x1000;
  std::vector<Segment> segments;
  std::vector<Section> sections;
};

ElfPlan Plan(uint64_t shoff, uint64_t fileSize, std::vector<Segment> segments, std::vector<Section> sections) {
  ElfPlan s;
  s.shoff = shoff;
  s.fileSize = fileSize;
  s.segments = std::move(segments);
  s.sections = std::move(sections);
  return s;
}

ElfPlan Plan32(bool bigEndian, uint64_t shoff, std::vector<Segment> segments, std::vector<Section> sections) {
  ElfPlan s = Plan(shoff, 0x1000, std::move(segments), std::move(sections));
  s.is64 = false;
  s.bigEndian = bigEndian;
  // The 32-bit file header is 52 bytes, so the program headers follow it directly, as they do at
  // 0x40 in the 64-bit plan.
  s.phoff = 0x34;
  return s;
}

void Put(std::vector<uint8_t>& f, uint64_t at, uint64_t v, int bytes, bool big) {
  // Takes the lowest byte of v first and picks its place by byte order: 0x1234 in 2 bytes becomes
  // 12 34 when big and 34 12 when little.
  for (int i = 0; i < bytes; ++i) f[at + uint64_t(big ? bytes - 1 - i : i)] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<uint8_t> BuildElf(const ElfPlan& s) {
  std::vector<uint8_t> f(s.fileSize, 0);
  const bool b = s.bigEndian;
  const int w = s.is64 ? 8 : 4;
  const uint64_t phentsize = s.is64 ? 56 : 32, shentsize = s.is64 ? 64 : 40;
  // The literal is split because E is a hex digit and would otherwise be read as part of the \x
  // escape.
  std::memcpy(f.data(), "\x7f" "ELF", 4);
  f[4] = s.is64 ? 2 : 1;
  f[5] = b ? 2 : 1;
  f[6] = 1;
  Put(f, 16, 2, 2, b);  // executable
  Put(f, s.is64 ? 32 : 28, s.segments.empty() ? 0 : s.phoff, w, b);
  Put(f, s.is64 ? 40 : 32, s.shoff, w, b);
  Put(f, s.is64 ? 52 : 40, s.is64 ? 64 : 52, 2, b);
  Put(f, s.is64 ? 54 : 42, phentsize, 2, b);
  Put(f, s.is64 ? 56 : 44, s.segments.size(), 2, b);
  Put(f, s.is64 ? 58 : 46, shentsize, 2, b);
  // Two headers are added to the planned ones: the empty one at index 0 and .shstrtab at index 1,
  // which the next field names as the name table.
  Put(f, s.is64 ? 60 : 48, s.sections.size() + 2, 2, b);
  Put(f, s.is64 ? 62 : 50, 1, 2, b);

  for (std::size_t i = 0; i < s.segments.size(); ++i) {
    uint64_t at = s.phoff + i * phentsize;
    Put(f, at, 1, 4, b);  // PT_LOAD
    Put(f, at + (s.is64 ? 8 : 4), s.segments[i].offset, w, b);
    Put(f, at + (s.is64 ? 32 : 16), s.segments[i].filesz, w, b);
  }
  // Offset 0 is the empty name, which the empty section header uses. .shstrtab then starts at 1
  // and the first planned name at 11.
  std::string names(1, '\0');
  std::vector<Section> all = {{".shstrtab", 3, 0x100, 0}};
  all.insert(all.end(), s.sections.begin(), s.sections.end());
  std::vector<uint64_t> nameAt;
  for (const Section& sec : all) {
    nameAt.push_back(names.size());
    names += sec.name + '\0';
  }
  // Known only now, as the table holds its own name and all the others.
  all[0].size = names.size();
  std::memcpy(f.data() + 0x100, names.data(), names.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Skips header 0, which stays all zero as the format wants it.
    uint64_t at = s.shoff + (i + 1) * shentsize;
    Put(f, at, nameAt[i], 4, b);
    Put(f, at + 4, all[i].type, 4, b);
    Put(f, at + (s.is64 ? 24 : 16), all[i].offset, w, b);
    Put(f, at + (s.is64 ? 32 : 20), all[i].size, w, b);
  }
  return f;
}

void Write(std::vector<uint8_t>& f, uint64_t at, const char* text, std::size_t n) {
  std::memcpy(f.data() + at, text, n);
}

TEST(ReadElfImage, EndIsTheFurthestTableSegmentOrSection) {
  struct Case {
    const char* what;
    ElfPlan plan;
    uint64_t end;
  };
  // The section table counts with its two extra headers: one planned section gives 3 * 64 bytes in
  // 64-bit files and 3 * 40 in 32-bit ones. For .data the end is 0x1000 + 0x234 = 0x1234, past the
  // table's end at 0x4c0. The .bss section claims 0x100000 bytes but has none in the file, so the
  // table stays furthest.
  const Case cases[] = {
      {"section headers last", Plan(0x800, 0x2000, {}, {{".text", 1, 0x300, 0x100}}),
       0x800 + 3 * 64},
      {"a section behind the table",
       Plan(0x400, 0x2000, {}, {{".data", 1, 0x1000, 0x234}}), 0x1234},
      {"empty space is not counted",
       Plan(0x400, 0x2000, {}, {{".bss", 8, 0x1800, 0x100000}}), 0x400 + 3 * 64},
      {"a segment furthest",
       Plan(0x400, 0x2000, {{0, 0x300}, {0x300, 0x1500}}, {}), 0x1800},
      {"32-bit, big-endian",
       Plan32(true, 0x600, {{0, 0x200}}, {{".text", 1, 0x200, 0x80}}),
       0x600 + 3 * 40},
      {"32-bit, little-endian, section furthest",
       Plan32(false, 0x300, {}, {{".text", 1, 0x800, 0x10}}),
       0x810},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file = BuildElf(c.plan);
    // Whatever is appended does not move the end.
    file.insert(file.end(), 5000, 0xaa);
    std::optional<ElfImage> image = ReadElfImage(file);
    ASSERT_TRUE(image) << c.what;
    EXPECT_EQ(image->end, c.end) << c.what;
    EXPECT_FALSE(image->viewerMark) << c.what;
  }
}

TEST(ReadElfImage, RecognisesTheViewerMarkOnly) {
  struct Case {
    const char* what;
    const char* section;
    const char* text;
    bool mark;
  };
  const Case cases[] = {
      {"the mark", ".picshow", kMarkText, true},
      {"other text in the section", ".picshow", "picshow picture viewe!", false},
      {"the text in another section", ".rodata", kMarkText, false},
      {"a longer section name", ".picshows", kMarkText, false},
  };
  for (const Case& c : cases) {
    // Write copies sizeof kMarkText bytes whatever the text, so a replacement text has to be at
    // least as long as the mark.
    ElfPlan plan = Plan(0x400, 0x1000, {}, {{c.section, 1, 0x800, sizeof kMarkText}});
    std::vector<uint8_t> file = BuildElf(plan);
    Write(file, 0x800, c.text, sizeof kMarkText);
    std::optional<ElfImage> image = ReadElfImage(file);
    ASSERT_TRUE(image) << c.what;
    EXPECT_EQ(image->viewerMark, c.mark) << c.what;
  }
  // A mark section whose bytes lie outside the file does not count.
  ElfPlan outside = Plan(0x400, 0x1000, {}, {{".picshow", 1, 0xff0, 0x100}});
  std::optional<ElfImage> image = ReadElfImage(BuildElf(outside));
  ASSERT_TRUE(image);
  EXPECT_FALSE(image->viewerMark);
  // The end is still reported as the headers give it, 0xff0 + 0x100, although the file has only
  // 0x1000 bytes. A caller has to compare it with the file size.
  EXPECT_EQ(image->end, 0x10f0u);
}

TEST(ReadElfImage, RefusesWhatIsNoElfFile) {
  ElfPlan good = Plan(0x400, 0x1000, {}, {{".text", 1, 0x200, 0x10}});
  std::vector<uint8_t> base = BuildElf(good);
  // The undamaged file must be accepted, so that each refusal below comes from the one thing
  // spoilt.
  ASSERT_TRUE(ReadElfImage(base));

  std::vector<uint8_t> badMagic = base;
  badMagic[1] = 'X';
  std::vector<uint8_t> badClass = base;
  badClass[4] = 3;
  std::vector<uint8_t> headerOnly(base.begin(), base.begin() + 40);
  // Holds the first of the three section headers only.
  std::vector<uint8_t> tableCutOff(base.begin(), base.begin() + 0x400 + 64);
  std::vector<uint8_t> tableOffsetHuge = base;
  // The offset is so near the top of 64 bits that adding the table's 192 bytes wraps round to 181,
  // which would pass a plain comparison with the file size.
  Put(tableOffsetHuge, 40, ~uint64_t{0} - 10, 8, false);
  std::vector<uint8_t> sectionOverflows = base;
  // Header 2 is .text, and 24 is its offset field. The offset plus the size of 0x10 wraps round to
  // 11, so the sum must be checked for overflow too.
  Put(sectionOverflows, 0x400 + 2 * 64 + 24, ~uint64_t{0} - 4, 8, false);  // .text offset
  std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
  for (const auto* bytes : {&badMagic, &badClass, &headerOnly, &tableCutOff, &tableOffsetHuge,
                            &sectionOverflows, &text})
    EXPECT_FALSE(ReadElfImage(*bytes)) << bytes - &badMagic;
  EXPECT_FALSE(ReadElfImage({}));
}

std::vector<uint8_t> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(ReadElfImage, TheBuiltPrograms) {
  std::vector<uint8_t> bare = ReadFile(PICSHOW_BARE);
  std::vector<uint8_t> shipped = ReadFile(PICSHOW_FILE);
  std::vector<uint8_t> tool = ReadFile(PICATTACH_FILE);
  ASSERT_FALSE(bare.empty());
  std::optional<ElfImage> image = ReadElfImage(bare);
  ASSERT_TRUE(image);
  // Nothing may follow the image as linked, or attaching a block at its end would cut that off.
  EXPECT_EQ(image->end, bare.size()) << "as linked, nothing is attached";
  EXPECT_TRUE(image->viewerMark);

  image = ReadElfImage(shipped);
  ASSERT_TRUE(image);
  // 64,768 bytes are 768 of palette and 64,000 of pixels. The end must be the same with a picture
  // behind it, which is how an old block is found and replaced.
  EXPECT_EQ(image->end + 64768, shipped.size()) << "the build attaches one picture";
  EXPECT_TRUE(image->viewerMark);

  image = ReadElfImage(tool);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->end, tool.size());
  EXPECT_FALSE(image->viewerMark) << "the attach tool is no viewer";
}

}  // namespace
}  // namespace picshow
