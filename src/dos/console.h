// The text console: everything the program shows goes through here, in code page 437.
// In line mode the text goes to stdout; the full-screen modes draw an 80x25 text screen, which the
// Env shows before every key read and every pause.
#pragma once

#include <cstdint>
#include <string_view>

#include "term/text_screen.h"

namespace plat {

void Write(std::string_view cp437);
// In the full-screen mode a line end is carriage return and line feed.
void WriteLn(std::string_view cp437 = {});
void Delay(int ms);
int ReadKey();
bool KeyPressed();

// The full-screen mode: from here on the text screen is shown (on a terminal: the alternate screen
// with the keyboard read key by key), until it is left. Leaving shows nothing more of the model.
void EnterFullScreen();
void LeaveFullScreen();
bool InFullScreen();
// Shows what changed on the screen; ReadKey, KeyPressed and Delay do this themselves.
void FlushScreen();

void ClrScr();
void GotoXY(int col, int row);
int WhereX();
int WhereY();
void TextColor(int color);
void TextBackground(int color);
// Back to the attribute in effect when the program started.
void NormVideo();

// The BIOS cursor shape of display page 0 (video services 03h and 01h).
void ReadCursorShape(uint8_t* start, uint8_t* end);
void SetCursorShape(uint8_t start, uint8_t end);

// The VGA colour table through its ports: 6-bit components.
void DacRead(uint8_t index, uint8_t* red, uint8_t* green, uint8_t* blue);
void DacWrite(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);

// The screen model itself, for tests.
TextScreen& Screen();
// A new blank screen and line mode; a new Env (SetEnv) gives one too.
void ResetConsole();

}  // namespace plat
