// The one-line field editor of the configuration screen and the week counter editor, the sets of
// characters that may be typed into a field, and the cursor switch of the menus.
#pragma once

#include <cstdint>

#include "dos/pstring.h"

namespace lumi {

using Text255 = plat::PString<255>;

// The keys the editors answer, as ReadKey gives them; 0 comes before a cursor or function key's
// scan code.
inline constexpr int kBackspaceKey = 8;
inline constexpr int kEnterKey = 13;
inline constexpr int kEscKey = 27;

// A field being edited is yellow on blue; of the background only the low three bits count.
inline constexpr uint8_t kEditForeground = 14;
inline constexpr uint8_t kEditBackground = 9;

// The classes of characters that AddCharSet appends.
enum CharSet : uint8_t { kLowerLetters = 0, kUpperLetters = 1, kDigits = 2, kPunctuation = 3, kAnyCharacter = 4 };

// Edits `value` in a field of `width` cells at the cursor, in the given colours; Enter keeps what
// was typed (at most `width` characters), ESC gives back the value as it came in. Afterwards the
// normal attribute is back and the cursor at the start of the next line.
void EditField(Text255& value, uint8_t width, Text255 allowed, uint8_t foreground, uint8_t background);
// Appends a class of characters: lower-case or upper-case letters (each with the blank and å ä ö
// or Å Ä Ö), digits, punctuation, or every character from 32 to 255.
void AddCharSet(Text255& set, uint8_t kind);
void CutToLength(Text255& text, uint16_t length);
// Bit 5 of the cursor's start line turns it off; showing clears bits 5 to 7.
void HideCursor();
void ShowCursor();

}  // namespace lumi
