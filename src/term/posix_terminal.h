// The terminal under the full-screen mode: raw keyboard, output processing off, alternate screen,
// and their restoring on every way out, signals and crashes included.
#pragma once

#include <string_view>

namespace plat::term {

// Saves the terminal's modes and enters the full-screen display on whichever of stdin and stdout
// is a terminal; installs the signal handlers.
void Begin(bool keyboard_tty, bool screen_tty);
// Restores what Begin changed and the signal handlers. Safe to call more than once.
void End();
bool Active();
// True once after a resize or a return from a stop: the screen must be drawn in full.
bool TakeRedraw();
// The terminal's size; 80 x 25 when it cannot be told.
void Size(int* cols, int* rows);
// Writes all bytes to stdout in one write where the terminal takes them.
void WriteOut(std::string_view bytes);
// Writes all bytes to stderr, for the one-line errors of the tools that show files.
void WriteErr(std::string_view bytes);
// Whether stdout is a terminal (and not a file or a pipe).
bool StdoutIsTerminal();
// Whether NO_COLOR is set to something, which asks for output without colours.
bool NoColorAsked();
// Writes all bytes through the pager, as git starts one: `sh -c "$PAGER"`, or "less -R" when PAGER
// is not set, with LESS=FRX and LV=-c unless they are set (less then shows what fits on one screen
// and ends, and keeps the colours); waits for its end. False, with nothing written, when PAGER is
// empty or "cat" or the pager cannot be started. The pager's early end is no failure: what it did
// not take is dropped.
bool WriteThroughPager(std::string_view bytes);

}  // namespace plat::term
