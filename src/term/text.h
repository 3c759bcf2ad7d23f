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
// An absolute host path with "." and ".." folded and repeated slashes dropped, by the letters alone
// (no link is looked at): "/srv//bbs/../www/." is "/srv/www".
std::string FoldedPath(const std::string& absolute);

// Length of a UTF-8 sequence from its first byte: 2 to 4, and 0 for a byte that cannot start one
// (an ASCII byte included, which is a sequence of its own).
int Utf8Length(unsigned char first);
// What an ill-formed sequence decodes to: U+FFFD, the replacement character, which code page 437
// lacks, so that no such sequence is ever stored.
inline constexpr char32_t kNoCodePoint = U'\uFFFD';
// The code point of one whole UTF-8 sequence of 1 to 4 bytes, its length given by the view, or
// kNoCodePoint when the bytes are not one well-formed sequence (RFC 3629): a wrong length for its
// first byte, a byte after the first that is no continuation byte, an overlong form (such as
// E0 81 81 for "A"), a surrogate (U+D800 to U+DFFF) or a code point past U+10FFFF.
char32_t Utf8CodePoint(std::string_view sequence);
// The length of the well-formed UTF-8 sequence at the start of `text` (1 for an ASCII byte), or 0
// when none starts there.
size_t Utf8SequenceAt(std::string_view text);
// The text for a terminal or a log: printable ASCII and well-formed UTF-8 characters stay, and
// every other byte (controls, C1 controls, ill-formed sequences, a lone 0xFF) is shown as \xHH.
std::string EscapedText(std::string_view text);

}  // namespace plat
