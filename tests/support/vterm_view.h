// A terminal model for tests: feed it what the program writes, then read its screen back.
#pragma once

#ifdef LUMITOR_HAVE_VTERM
#include <vterm.h>

#include <string>

namespace fixture {

// Owns one libvterm terminal and frees it at the end, so copying is disabled: two copies would
// free the same terminal.
class VtermView {
 public:
  explicit VtermView(int rows = 25, int cols = 80) : cols_(cols) {
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    // The screen belongs to the terminal and goes with it, so it is not freed separately. It has
    // to be reset before its first use.
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~VtermView() { vterm_free(vt_); }
  VtermView(const VtermView&) = delete;
  VtermView& operator=(const VtermView&) = delete;

  // The parser keeps its state between calls, so an escape sequence may be split over two of them.
  void Feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  VTermScreenCell CellAt(int row, int col) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
    return c;
  }
  // Row 0-based, as UTF-8, trailing blanks left off.
  std::string Row(int row) const {
    std::string out;
    for (int col = 0; col < cols_; ++col) {
      uint32_t cp = CellAt(row, col).chars[0];
      // A cell that was never written holds 0, which becomes a blank so that later columns keep
      // their place.
      if (cp == 0) cp = ' ';
      Utf8(cp, &out);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }
  VTermPos Cursor() const {
    VTermPos p{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return p;
  }

 private:
  // Encodes one code point in one to four bytes: U+2588 becomes E2 96 88.
  static void Utf8(uint32_t cp, std::string* out) {
    if (cp < 0x80) {
      *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      *out += static_cast<char>(0xC0 | cp >> 6);
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *out += static_cast<char>(0xE0 | cp >> 12);
      *out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | cp >> 18);
      *out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      *out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      *out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  int cols_;
  VTerm* vt_;
  VTermScreen* screen_;
};

}  // namespace fixture
#endif
