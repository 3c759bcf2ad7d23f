/*
 * Sends text either to the Env's line output or into a text screen in memory, as the full-screen
 * flag says. Cursor, colour and palette calls change only that model; FlushScreen hands it to the
 * Env, and does so only in full-screen mode. The public functions reach the state through Scr()
 * and Full(), which first reset it when the Env has changed, so new code should not touch the
 * globals directly.
 */
#include "dos/console.h"

#include "os/env.h"

namespace plat {

namespace {
TextScreen g_screen_state = NewTextScreen();
bool g_full_screen_state = false;
uint64_t g_seen_generation = 0;

// A new Env is a new console: blank and in line mode.
void Follow() {
  if (g_seen_generation == EnvGeneration()) return;
  g_seen_generation = EnvGeneration();
  g_screen_state = NewTextScreen();
  g_full_screen_state = false;
}

TextScreen& Scr() {
  Follow();
  return g_screen_state;
}

bool& Full() {
  Follow();
  return g_full_screen_state;
}
}  // namespace

TextScreen& Screen() { return Scr(); }

// Noting the generation here keeps the next access from resetting the screen a second time.
void ResetConsole() {
  g_seen_generation = EnvGeneration();
  g_screen_state = NewTextScreen();
  g_full_screen_state = false;
}

void Write(std::string_view cp437) {
  if (Full()) {
    ScreenWrite(Scr(), cp437);
  } else {
    TheEnv().ConsoleWrite(cp437);
  }
}

void WriteLn(std::string_view cp437) {
  Write(cp437);
  // The mode is asked again here, so the line end matches where the text went.
  Write(Full() ? "\r\n" : "\n");
}

void FlushScreen() {
  if (Full()) TheEnv().ScreenShow(Scr());
}

// Shown first, so that what was drawn is visible during the pause.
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
  if (Full()) return;
  // Line output still held back goes out before the full screen takes over.
  TheEnv().ConsoleFlush();
  Full() = true;
  TheEnv().ScreenBegin();
}

void LeaveFullScreen() {
  if (!Full()) return;
  // Cleared first, so later writes go to line output; the model is not flushed here.
  Full() = false;
  TheEnv().ScreenEnd();
}

bool InFullScreen() { return Full(); }

void ClrScr() { ScreenClear(Scr()); }
void GotoXY(int col, int row) { ScreenGoto(Scr(), col, row); }
// The model counts columns and rows from 0, callers from 1.
int WhereX() { return Scr().x + 1; }
int WhereY() { return Scr().y + 1; }
void TextColor(int color) { ScreenTextColor(Scr(), color); }
void TextBackground(int color) { ScreenTextBackground(Scr(), color); }
void NormVideo() { Scr().attr = Scr().normal_attr; }

void ReadCursorShape(uint8_t* start, uint8_t* end) {
  *start = Scr().cursor_start;
  *end = Scr().cursor_end;
}

void SetCursorShape(uint8_t start, uint8_t end) {
  Scr().cursor_start = start;
  Scr().cursor_end = end;
}

void DacRead(uint8_t index, uint8_t* red, uint8_t* green, uint8_t* blue) {
  const Rgb& c = Scr().dac[index];
  *red = c[0];
  *green = c[1];
  *blue = c[2];
}

// Higher bits are masked off, not clamped: 63 stays 63, but 64 becomes 0.
void DacWrite(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  // The DAC keeps six bits of each component.
  Scr().dac[index] = {static_cast<uint8_t>(red & 63), static_cast<uint8_t>(green & 63),
                         static_cast<uint8_t>(blue & 63)};
}

}  // namespace plat
