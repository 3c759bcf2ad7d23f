// The text console: everything the program shows goes through here, in code page 437.
// In line mode the text goes to stdout; the full-screen modes draw an 80x25 text screen.
#pragma once

#include <string_view>

namespace plat {

void Write(std::string_view cp437);
void WriteLn(std::string_view cp437 = {});
void Delay(int ms);
int ReadKey();
bool KeyPressed();

}  // namespace plat
