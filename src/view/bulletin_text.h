// A bulletin as a UTF-8 terminal shows it. The bulletins are code page 437 text with CR LF line
// ends; the ANSI one colours with ESC [ ... m and starts with a form feed and ESC [ 2J, which clear
// the caller's screen on the host.
#pragma once

#include <string>
#include <string_view>

namespace view {

// The text of a bulletin in UTF-8, line ends as LF. With `colours`, the SGR sequences (ESC [, digits
// and semicolons, m) are passed on as they stand, and a bulletin that leaves a colour on is ended
// with ESC [ 0 m; without, every escape sequence is dropped. Any other escape sequence (a screen
// clear, a cursor move) and every other control character are dropped in both: the file may have
// been written by anyone, and nothing in it may steer the reader's terminal. A Ctrl-Z ends the
// text, as it ends a DOS text file. A last line without its line end gets one.
std::string BulletinText(std::string_view cp437, bool colours);

}  // namespace view
