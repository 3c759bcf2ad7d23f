/*
 * Byte-wise text helpers that use no locale, so results are the same on every host. Case folding
 * comes in two kinds: SameNoCase folds ASCII letters only, while UpperCase goes through UpCaseChar
 * and its code page 437 letters.
 */
#include "platform/text.h"

namespace plat {

std::string FolderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

char UpCaseChar(char c) {
  auto u = static_cast<unsigned char>(c);
  switch (u) {
    case 134:
      return static_cast<char>(143);
    case 132:
      return static_cast<char>(142);
    case 148:
      return static_cast<char>(153);
    default:
      break;
  }
  if (u >= 'a' && u <= 'z') return static_cast<char>(u - 32);
  return c;
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpCaseChar(c);
  return out;
}

// Trailing characters spoil the number: "12 " gives 0, as does a sign alone.
int32_t DecimalValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return 0;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return 0;
    value = value * 10 + (text[i] - '0');
    // Stopping here keeps the 64-bit value from overflowing on long input. The limit is one above
    // the largest positive result so that "-2147483648" passes; the unsigned form is turned down
    // after the sign is applied.
    if (value > int64_t{2147483648}) return 0;
  }
  if (negative) value = -value;
  if (value > 2147483647 || value < -int64_t{2147483648}) return 0;
  return static_cast<int32_t>(value);
}

// C0 and C1 could only start overlong forms, and bytes from F5 up would pass U+10FFFF, so they
// give 0.
int Utf8Length(unsigned char first) {
  if (first >= 0xC2 && first <= 0xDF) return 2;
  if (first >= 0xE0 && first <= 0xEF) return 3;
  if (first >= 0xF0 && first <= 0xF4) return 4;
  return 0;
}

// Strips the marker bits and joins the rest: E2 82 AC gives 0x20AC. Continuation bytes are not
// checked.
char32_t Utf8CodePoint(std::string_view s) {
  auto b = [&](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i])); };
  if (s.size() == 1) return b(0);
  if (s.size() == 2) return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
  if (s.size() == 3) return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
  return (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
}

}  // namespace plat
