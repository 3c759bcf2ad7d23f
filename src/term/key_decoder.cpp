#include "term/key_decoder.h"

#include <vector>

#include "term/cp437.h"
#include "term/text.h"

namespace plat {

namespace {

// BIOS scan codes of the cursor and function keys, plain and with Shift, Ctrl and Alt. 0 means the
// BIOS gives the plain code for that combination.
struct KeyCodes {
  int plain, shift, ctrl, alt;
};

enum Key { kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
           kUp, kDown, kRight, kLeft, kHome, kEnd, kPgUp, kPgDn, kIns, kDel, kCenter, kKeyCount };

constexpr KeyCodes kCodes[kKeyCount] = {
    {59, 84, 94, 104},  {60, 85, 95, 105},  {61, 86, 96, 106},  {62, 87, 97, 107},
    {63, 88, 98, 108},  {64, 89, 99, 109},  {65, 90, 100, 110}, {66, 91, 101, 111},
    {67, 92, 102, 112}, {68, 93, 103, 113}, {133, 135, 137, 139}, {134, 136, 138, 140},
    {72, 0, 141, 152},  {80, 0, 145, 160},  {77, 0, 116, 157},  {75, 0, 115, 155},
    {71, 0, 119, 151},  {79, 0, 117, 159},  {73, 0, 132, 153},  {81, 0, 118, 161},
    {82, 0, 146, 162},  {83, 0, 147, 163},  {76, 0, 143, 0},
};

// The xterm modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta). Alt wins over Ctrl over Shift.
int Modified(Key k, int mod) {
  const KeyCodes& c = kCodes[k];
  int bits = mod > 1 ? mod - 1 : 0;
  int code = 0;
  if (bits & (2 | 8)) {
    code = c.alt;
  } else if (bits & 4) {
    code = c.ctrl;
  } else if (bits & 1) {
    code = c.shift;
  }
  return code ? code : c.plain;
}

// The numbers of a parameter string "1;5".
std::vector<int> Params(const std::string& p) {
  std::vector<int> out{0};
  for (char ch : p) {
    if (ch == ';') {
      out.push_back(0);
    } else if (ch >= '0' && ch <= '9') {
      out.back() = out.back() * 10 + (ch - '0');
      if (out.back() > 1000) out.back() = 1000;
    }
  }
  return out;
}

int LetterKey(char final) {
  switch (final) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'E': return kCenter;
    case 'P': return kF1;
    case 'Q': return kF2;
    case 'R': return kF3;
    case 'S': return kF4;
    default: return -1;
  }
}

int TildeKey(int n) {
  switch (n) {
    case 1: case 7: return kHome;
    case 2: return kIns;
    case 3: return kDel;
    case 4: case 8: return kEnd;
    case 5: return kPgUp;
    case 6: return kPgDn;
    case 11: return kF1;
    case 12: return kF2;
    case 13: return kF3;
    case 14: return kF4;
    case 15: return kF5;
    case 17: return kF6;
    case 18: return kF7;
    case 19: return kF8;
    case 20: return kF9;
    case 21: return kF10;
    case 23: return kF11;
    case 24: return kF12;
    default: return -1;
  }
}

bool IsParam(char c) { return c >= 0x30 && c <= 0x3F; }
bool IsIntermediate(char c) { return c >= 0x20 && c <= 0x2F; }
bool IsFinal(char c) { return c >= 0x40 && c <= 0x7E; }

enum class Shape { kIncomplete, kComplete, kBroken };

// Whether held bytes that start with ESC form a finished sequence, may still grow, or cannot be one.
// *len is the length of a finished sequence, or of the part to drop when broken.
Shape EscapeShape(const std::string& h, size_t* len) {
  if (h.size() < 2) return Shape::kIncomplete;
  char intro = h[1];
  if (intro == '[') {
    // The Linux console's function keys: ESC [ [ A to E.
    if (h.size() >= 3 && h[2] == '[') {
      if (h.size() < 4) return Shape::kIncomplete;
      *len = 4;
      return Shape::kComplete;
    }
    size_t i = 2;
    while (i < h.size() && IsParam(h[i])) ++i;
    while (i < h.size() && IsIntermediate(h[i])) ++i;
    if (i == h.size()) return Shape::kIncomplete;
    *len = i + (IsFinal(h[i]) ? 1 : 0);
    return IsFinal(h[i]) ? Shape::kComplete : Shape::kBroken;
  }
  if (intro == 'O') {
    size_t i = 2;
    while (i < h.size() && IsParam(h[i])) ++i;
    if (i == h.size()) return Shape::kIncomplete;
    *len = i + (IsFinal(h[i]) ? 1 : 0);
    return IsFinal(h[i]) ? Shape::kComplete : Shape::kBroken;
  }
  // ESC and any other byte (Alt and a key, which the PC keyboard gives as scan codes this program
  // never asks for): dropped, both bytes. A second ESC starts anew.
  *len = intro == 27 ? 1 : 2;
  return Shape::kBroken;
}

}  // namespace

int ScanCodeOfSequence(const std::string& seq) {
  // seq starts behind the ESC: "[A", "[1;5P", "OP", "[[A", "[18~".
  if (seq.size() < 2) return -1;
  if (seq[0] == '[' && seq[1] == '[') {
    if (seq.size() == 3 && seq[2] >= 'A' && seq[2] <= 'E') return kCodes[kF1 + (seq[2] - 'A')].plain;
    return -1;
  }
  if (seq[0] != '[' && seq[0] != 'O') return -1;
  char final = seq.back();
  std::string params = seq.substr(1, seq.size() - 2);
  for (char c : params) {
    if (!(c >= '0' && c <= '9') && c != ';') return -1;  // private markers and intermediates
  }
  std::vector<int> p = Params(params);
  if (final == '~') {
    if (seq[0] != '[') return -1;
    int k = TildeKey(p[0]);
    if (k < 0) return -1;
    return Modified(static_cast<Key>(k), p.size() > 1 ? p[1] : 1);
  }
  int k = LetterKey(final);
  if (k < 0) return -1;
  // "ESC [ 1 ; 5 A" and, from some terminals, "ESC O 5 A".
  int mod = p.size() > 1 ? p[1] : (p[0] > 1 ? p[0] : 1);
  return Modified(static_cast<Key>(k), mod);
}

void KeyDecoder::Feed(unsigned char byte) {
  held_ += static_cast<char>(byte);
  Decode();
}

void KeyDecoder::Timeout() {
  if (held_ == "\x1b") Emit(27);
  held_.clear();
}

int KeyDecoder::Next() {
  int k = keys_.front();
  keys_.pop_front();
  return k;
}

void KeyDecoder::Decode() {
  while (!held_.empty()) {
    auto first = static_cast<unsigned char>(held_[0]);
    if (first == 27) {
      size_t len = 0;
      Shape shape = EscapeShape(held_, &len);
      if (shape == Shape::kIncomplete) return;
      if (shape == Shape::kComplete) {
        int scan = ScanCodeOfSequence(held_.substr(1, len - 1));
        if (scan > 0) EmitExtended(scan);
      } else if (len == 1) {
        Emit(27);  // ESC followed by ESC: the first was pressed alone
      }
      held_.erase(0, len);
      continue;
    }
    if (first < 0x80) {
      held_.erase(0, 1);
      if (first == 127 || first == 8) {
        Emit(8);
      } else if (first == 0) {
        EmitExtended(3);  // Ctrl-@, which the PC keyboard gives as a zero and scan code 3
      } else {
        Emit(first);
      }
      continue;
    }
    int n = Utf8Length(first);
    if (n == 0) {
      held_.erase(0, 1);
      continue;
    }
    size_t have = 1;
    while (have < held_.size() && have < static_cast<size_t>(n) &&
           (static_cast<unsigned char>(held_[have]) & 0xC0) == 0x80)
      ++have;
    if (have < static_cast<size_t>(n)) {
      if (have == held_.size()) return;  // the rest is still to come
      held_.erase(0, have);              // broken: drop what was begun
      continue;
    }
    char32_t cp = Utf8CodePoint(std::string_view(held_).substr(0, have));
    held_.erase(0, have);
    int code = UnicodeToCp437(cp);
    if (code > 0) Emit(code);
  }
}

}  // namespace plat
