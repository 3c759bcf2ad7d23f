/*
 * Stateless helpers that fold host paths, change letter case, read decimal numbers and check
 * UTF-8. Bad input to the number and UTF-8 helpers is answered with a value, 0 or kNoCodePoint.
 * The UTF-8 functions build on each other: the first byte gives a length, Utf8CodePoint checks and
 * decodes exactly that many bytes, Utf8SequenceAt finds such a sequence at the front of a longer
 * text, and EscapedText steps through a whole text with it.
 */
#include "term/text.h"

#include <algorithm>
#include <vector>

namespace plat {

std::string FolderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // A slash at index 0 needs its own case, because the substring before it would be empty.
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FoldedPath(const std::string& absolute) {
  std::vector<std::string> parts;
  for (size_t i = 0; i <= absolute.size();) {
    // With no slash left, find gives npos, which min cuts to the size, so the last part ends there
    // and i = j + 1 ends the loop.
    size_t j = std::min(absolute.find('/', i), absolute.size());
    std::string part = absolute.substr(i, j - i);
    if (part == "..") {
      // A ".." at the root has nothing to take away and is dropped: "/../a" gives "/a".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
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
  // Where char is signed, 134 would arrive as a negative number and match no case.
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
    // Tested after each digit, so value cannot overflow 64 bits however long the text is. The
    // limit is one above the largest positive result, to let "-2147483648" through; line by line
    // the sign is not yet applied, so the final test refuses the same digits without a minus.
    if (value > int64_t{2147483648}) return 0;
  }
  if (negative) value = -value;
  if (value > 2147483647 || value < -int64_t{2147483648}) return 0;
  return static_cast<int32_t>(value);
}

int Utf8Length(unsigned char first) {
  if (first >= 0xC2 && first <= 0xDF) return 2;
  if (first >= 0xE0 && first <= 0xEF) return 3;
  if (first >= 0xF0 && first <= 0xF4) return 4;
  return 0;
}

char32_t Utf8CodePoint(std::string_view s) {
  // Goes through unsigned char so that a byte from 0x80 on is not sign-extended.
  auto b = [&](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i])); };
  if (s.size() == 1) return b(0) < 0x80 ? b(0) : kNoCodePoint;
  if (s.size() > 4 || s.empty() || static_cast<size_t>(Utf8Length(static_cast<unsigned char>(s[0]))) != s.size())
    return kNoCodePoint;
  for (size_t i = 1; i < s.size(); ++i)
    if ((b(i) & 0xC0) != 0x80) return kNoCodePoint;
  char32_t cp = 0;
  char32_t least = 0;  // the smallest code point that needs this many bytes
  if (s.size() == 2) {
    // The bytes C3 A5 give 3 << 6 | 0x25, which is 0xE5.
    cp = (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    least = 0x80;
  } else if (s.size() == 3) {
    cp = (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    least = 0x800;
  } else {
    cp = (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
    least = 0x10000;
  }
  // The first byte alone does not rule these out: ED A0 80 has the right shape but decodes to
  // 0xD800, and F4 90 80 80 to 0x110000.
  if (cp < least || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return kNoCodePoint;
  return cp;
}

size_t Utf8SequenceAt(std::string_view text) {
  if (text.empty()) return 0;
  auto first = static_cast<unsigned char>(text[0]);
  if (first < 0x80) return 1;
  auto n = static_cast<size_t>(Utf8Length(first));
  // The second test catches a sequence cut off by the end of the text, before substr would shorten
  // it.
  if (n == 0 || n > text.size()) return 0;
  // U+FFFD written as such is a character too; only an ill-formed sequence decodes to it otherwise.
  std::string_view seq = text.substr(0, n);
  if (Utf8CodePoint(seq) == kNoCodePoint && seq != "\xEF\xBF\xBD") return 0;
  return n;
}

std::string EscapedText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  auto escape = [&](unsigned char c) {
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
  };
  for (size_t i = 0; i < text.size();) {
    size_t n = Utf8SequenceAt(text.substr(i));
    auto c = static_cast<unsigned char>(text[i]);
    char32_t cp = n > 1 ? Utf8CodePoint(text.substr(i, n)) : c;
    // C2 85 is well formed but decodes to the control 0x85, so it comes out as \xC2\x85.
    if (n == 0 || cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
      // An ill-formed byte alone; a control (C1 ones are two bytes) byte by byte.
      for (size_t k = 0; k < (n == 0 ? 1 : n); ++k) escape(static_cast<unsigned char>(text[i + k]));
      // Only one byte is skipped after an ill-formed start, so what follows is looked at afresh:
      // E2 41 becomes \xE2 and then A.
      i += n == 0 ? 1 : n;
      continue;
    }
    out.append(text.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace plat
