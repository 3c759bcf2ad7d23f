#include "view/bulletin_text.h"

#include "term/cp437.h"

namespace view {

namespace {

constexpr char kEsc = 27;
constexpr char kCtrlZ = 26;
// A longer run of parameters is no colour that the host writes: it is dropped as a whole.
constexpr size_t kLongestSgr = 64;

bool IsParameter(char c) { return (c >= '0' && c <= '9') || c == ';'; }
bool IsReset(std::string_view sgr) { return sgr == "\x1b[0m" || sgr == "\x1b[m"; }

}  // namespace

std::string BulletinText(std::string_view in, bool colours) {
  std::string out;
  out.reserve(in.size() * 2);
  bool coloured = false;  // an SGR other than a reset was the last one passed on
  size_t i = 0;
  while (i < in.size()) {
    char c = in[i];
    if (c == kCtrlZ) break;
    if (c == kEsc) {
      // ESC [, parameters and intermediates, then one final byte from @ to ~.
      size_t j = i + 1;
      if (j < in.size() && in[j] == '[') {
        ++j;
        while (j < in.size() && in[j] >= 0x20 && in[j] <= 0x3f) ++j;
        if (j < in.size() && in[j] >= 0x40 && in[j] <= 0x7e) {
          std::string_view seq = in.substr(i, j + 1 - i);
          bool sgr = in[j] == 'm' && seq.size() <= kLongestSgr;
          for (size_t k = 2; sgr && k + 1 < seq.size(); ++k) sgr = IsParameter(seq[k]);
          if (sgr && colours) {
            out += seq;
            coloured = !IsReset(seq);
          }
          i = j + 1;
        } else {
          i = j;  // cut off by the end of the file, or broken by a control byte
        }
      } else {
        // Any other escape (ESC, intermediates from space to /, a final byte from 0 to ~: a
        // reset, a character set) goes whole; a lone ESC goes alone.
        while (j < in.size() && in[j] >= 0x20 && in[j] <= 0x2f) ++j;
        i = j < in.size() && in[j] >= 0x30 && in[j] <= 0x7e ? j + 1 : i + 1;
      }
      continue;
    }
    auto u = static_cast<unsigned char>(c);
    if (c == '\r' && i + 1 < in.size() && in[i + 1] == '\n') {
      ++i;
      continue;
    }
    if (c == '\n' || c == '\t') {
      out += c;
    } else if (u >= 32) {
      out += plat::Cp437Glyph(u);
    }
    ++i;
  }
  if (coloured) out += "\x1b[0m";
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out;
}

}  // namespace view
