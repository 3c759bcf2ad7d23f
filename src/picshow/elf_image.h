// What picshow needs to know about an ELF executable: where the image proper ends (anything
// behind it was appended later, such as a picture), and whether it is the picture viewer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace picshow {

// The viewer carries this text in a section of its own, named kMarkSection, so that the
// attach tool can tell a picshow executable from any other file.
constexpr char kMarkSection[] = ".picshow";
constexpr char kMarkText[] = "picshow picture viewer";

struct ElfImage {
  // The end of the image proper: the largest of the end of the section header table, the
  // end of every segment's file extent and the end of every section's file extent that
  // occupies file space (not SHT_NOBITS).
  uint64_t end = 0;
  // The file has a section named kMarkSection that begins with kMarkText.
  bool viewerMark = false;
};

// Reads the headers of a 32- or 64-bit ELF file of either byte order. Nothing when the
// bytes are not an ELF file or a table lies outside them.
std::optional<ElfImage> ReadElfImage(std::span<const uint8_t> file);

}  // namespace picshow
