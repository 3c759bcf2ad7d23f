/*
 * Sends the program's text to one of two places, chosen by a single flag: straight to the Env in
 * line mode, or into one shared in-memory screen in full-screen mode. Full-screen writes change
 * only that model; the Env sees it when FlushScreen runs, which Delay, ReadKey and KeyPressed do
 * first. Cursor, colour and palette calls work on the model in either mode.
 */
#include "platform/console.h"

#include "platform/env.h"

namespace plat {

namespace {
TextScreen g_screen = NewTextScreen();
bool g_full_screen = false;
}  // namespace

// The reference stays good across ResetConsole, which assigns into the same object.
TextScreen& Screen() { return g_screen; }

void ResetConsole() {
  g_screen = NewTextScreen();
  // ScreenEnd is not called here, so a later LeaveFullScreen returns at once.
  g_full_screen = false;
}

void Write(std::string_view cp437) {
  if (g_full_screen) {
    ScreenWrite(g_screen, cp437);
  } else {
    TheEnv().ConsoleWrite(cp437);
  }
}

void WriteLn(std::string_view cp437) {
  Write(cp437);
  Write(g_full_screen ? "\r\n" : "\n");
}

void FlushScreen() {
  if (g_full_screen) TheEnv().ScreenShow(g_screen);
}

void Delay(int ms) {
  FlushScreen();
  TheEnv().Pause(ms);
}

int ReadKey() {
  FlushScreen();
  return TheEnv().ReadKey();
}

bool KeyPressed() {
  FlushScreen();
  return TheEnv().KeyWaiting();
}

void EnterFullScreen() {
  if (g_full_screen) return;
  TheEnv().ConsoleFlush();
  g_full_screen = true;
  TheEnv().ScreenBegin();
}

void LeaveFullScreen() {
  if (!g_full_screen) return;
  g_full_screen = false;
  TheEnv().ScreenEnd();
}

bool InFullScreen() { return g_full_screen; }

void ClrScr() { ScreenClear(g_screen); }
void GotoXY(int col, int row) { ScreenGoto(g_screen, col, row); }
// The model counts from 0 and callers from 1: x = 0 is column 1.
int WhereX() { return g_screen.x + 1; }
int WhereY() { return g_screen.y + 1; }
void TextColor(int color) { ScreenTextColor(g_screen, color); }
void TextBackground(int color) { ScreenTextBackground(g_screen, color); }
void NormVideo() { g_screen.attr = g_screen.normal_attr; }

void ReadCursorShape(uint8_t* start, uint8_t* end) {
  *start = g_screen.cursor_start;
  *end = g_screen.cursor_end;
}

void SetCursorShape(uint8_t start, uint8_t end) {
  g_screen.cursor_start = start;
  g_screen.cursor_end = end;
}

void DacRead(uint8_t index, uint8_t* red, uint8_t* green, uint8_t* blue) {
  const Rgb& c = g_screen.dac[index];
  *red = c[0];
  *green = c[1];
  *blue = c[2];
}

// Higher bits are dropped, not clamped: 64 is stored as 0, 255 as 63.
void DacWrite(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  // The DAC keeps six bits of each component.
  g_screen.dac[index] = {static_cast<uint8_t>(red & 63), static_cast<uint8_t>(green & 63),
                         static_cast<uint8_t>(blue & 63)};
}

}  // namespace plat
