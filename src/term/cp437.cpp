/*
 * Converts between code page 437 and Unicode through one table of UTF-8 glyphs indexed by code.
 * Going to UTF-8 is a direct lookup, while the way back searches the same table, so the two
 * directions cannot drift apart. SafeText stands apart from the table and works on plain bytes.
 */
#include "term/cp437.h"

#include <array>

#include "term/text.h"

namespace plat {

namespace {

constexpr std::array<std::string_view, 256> kGlyphs = {
    " ", "☺", "☻", "♥", "♦", "♣", "♠", "•",
    "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
    "►", "◄", "↕", "‼", "¶", "§", "▬", "↨",
    "↑", "↓", "→", "←", "∟", "↔", "▲", "▼",
    " ", "!", "\"", "#", "$", "%", "&", "'",
    "(", ")", "*", "+", ",", "-", ".", "/",
    "0", "1", "2", "3", "4", "5", "6", "7",
    "8", "9", ":", ";", "<", "=", ">", "?",
    "@", "A", "B", "C", "D", "E", "F", "G",
    "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W",
    "X", "Y", "Z", "[", "\\", "]", "^", "_",
    "`", "a", "b", "c", "d", "e", "f", "g",
    "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w",
    "x", "y", "z", "{", "|", "}", "~", "⌂",
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç",
    "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù",
    "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º",
    "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖",
    "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟",
    "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫",
    "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ",
    "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈",
    "°", "∙", "·", "√", "ⁿ", "²", "■", " ",
};

}  // namespace

std::string_view Cp437Glyph(unsigned char code) { return kGlyphs[code]; }

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size() * 2);
  // The cast matters where char is signed: code 134 would otherwise be a negative index.
  for (char c : cp437) out += kGlyphs[static_cast<unsigned char>(c)];
  return out;
}

int UnicodeToCp437(char32_t cp) {
  // Controls return before the search, so a line feed stays 10.
  if (cp < 32 || cp == 127) return static_cast<int>(cp);
  // Starting at 32 makes a blank give 32, although entry 0 is a blank too.
  for (int i = 32; i < 256; ++i) {
    if (i != 127 && Utf8CodePoint(kGlyphs[static_cast<size_t>(i)]) == cp) return i;
  }
  // Reached only by characters without a code from 32 up: "§" gives 21.
  for (int i = 1; i < 32; ++i) {
    if (Utf8CodePoint(kGlyphs[static_cast<size_t>(i)]) == cp) return i;
  }
  return -1;
}

std::string SafeText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Unsigned, so that bytes from 128 up do not count as below 32 and pass unchanged.
    auto u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) c = '?';
  }
  return out;
}

}  // namespace plat
