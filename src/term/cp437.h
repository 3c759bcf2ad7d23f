// Code page 437, the character set of the program's texts and of the host's files.
#pragma once

#include <string>
#include <string_view>

namespace plat {

// The UTF-8 form of a CP437 code as the text screen draws it: 1 to 31 and 127 are the screen glyphs
// (254 is "■", 134 is "å"), 0 shows as a blank.
std::string_view Cp437Glyph(unsigned char code);
std::string Cp437ToUtf8(std::string_view cp437);
// The CP437 code of a Unicode code point, or -1 when it has none. Line ends and the other controls
// map to themselves.
int UnicodeToCp437(char32_t cp);

// A caller's text as it may be shown or written for others: every control character (below 32,
// and 127) becomes '?', so that nothing a caller typed can steer a terminal.
std::string SafeText(std::string_view text);

}  // namespace plat
