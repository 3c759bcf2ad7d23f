// Text helpers that every layer shares: case folding, decimal numbers and UTF-8 sequences.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

// A to Z become a to z, and the other way round; every other byte stays.
char LowerAscii(char c);
char UpperAscii(char c);
// Equal but for the case of A to Z.
bool SameNoCase(std::string_view a, std::string_view b);

// a to z become A to Z, and å ä ö become Å Ä Ö (134, 132, 148 become 143, 142, 153) in code page 437.
char UpCaseChar(char c);
std::string UpperCase(std::string_view text);

// A 32-bit signed decimal integer, leading blanks and a sign allowed; 0 for anything else, the
// empty text and a number that does not fit included.
int32_t DecimalValue(std::string_view text);

// The folder part of a host path: "." for a name without one, "/" for a name at the root.
std::string FolderOf(const std::string& path);

// Length of a UTF-8 sequence from its first byte: 2 to 4, and 0 for a byte that cannot start one
// (an ASCII byte included, which is a sequence of its own).
int Utf8Length(unsigned char first);
// The code point of one whole UTF-8 sequence of 1 to 4 bytes, its length given by the view.
char32_t Utf8CodePoint(std::string_view sequence);

}  // namespace plat
