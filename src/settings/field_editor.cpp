/*
 * Runs a one-line edit on the console, key by key, against a set of allowed characters that the
 * caller builds up class by class, and switches the cursor. The edit changes the caller's value as
 * it goes, in step with the screen; ESC puts back a copy taken at entry.
 */
#include "settings/field_editor.h"

#include <string>

#include "dos/console.h"

namespace lumi {

namespace {

void Append(Text255& set, std::string_view chars) {
  std::string s = set.str();
  s.append(chars);
  set = s;  // what goes beyond 255 characters is dropped
}

// Both ends are included; the counter is an int so that it can pass 255 and end the loop.
std::string Range(int from, int to) {
  std::string s;
  for (int c = from; c <= to; ++c) s += static_cast<char>(c);
  return s;
}

}  // namespace

void AddCharSet(Text255& set, uint8_t kind) {
  switch (kind) {
    case kLowerLetters:
      Append(set, " " + Range('a', 'z') + "\x86\x84\x94");
      break;
    case kUpperLetters:
      Append(set, " " + Range('A', 'Z') + "\x8F\x8E\x99");
      break;
    case kDigits:
      Append(set, Range('0', '9'));
      break;
    case kPunctuation:
      Append(set, Range(33, 47) + Range(58, 64) + Range(91, 96) + Range(123, 126));
      break;
    case kAnyCharacter:
      // These are 224 characters: a set that already holds more than 31 loses the highest ones.
      Append(set, Range(32, 255));
      break;
    default:
      break;
  }
}

void CutToLength(Text255& text, uint16_t length) {
  if (text.size() > length) text.len = static_cast<uint8_t>(length);
}

void EditField(Text255& value, uint8_t width, Text255 allowed, uint8_t foreground, uint8_t background) {
  // Copied before the cut, so ESC also brings back a value longer than the field.
  const Text255 original = value;
  plat::TextColor(foreground);
  plat::TextBackground(background);
  CutToLength(value, width);
  plat::Write(std::string(width, ' ') + std::string(width, '\b'));
  plat::Write(value.view());
  uint8_t typed = static_cast<uint8_t>(value.size());
  std::string_view set = allowed.view();
  int key;
  do {
    key = plat::ReadKey();
    if (key == 0) {
      // A cursor or function key: its scan code is no typed character.
      plat::ReadKey();
      // Goes to the loop's test with key still 0, so the edit continues.
      continue;
    }
    char c = static_cast<char>(key);
    if (set.find(c) != std::string_view::npos && typed < width) {
      plat::Write(std::string_view(&c, 1));
      ++typed;
      value = value.str() + c;
    }
    if (key == kBackspaceKey && typed > 0) {
      plat::Write("\b \b");
      --typed;
      value.len = static_cast<uint8_t>(value.size() - 1);
    }
  } while (key != kEnterKey && key != kEscKey);
  if (key == kEscKey) value = original;
  plat::NormVideo();
  plat::WriteLn();
}

void HideCursor() {
  uint8_t start, end;
  plat::ReadCursorShape(&start, &end);
  // The low bits stay: 6 becomes 0x26, and ShowCursor makes it 6 again, even after hiding twice.
  plat::SetCursorShape(static_cast<uint8_t>(start | 0x20), end);
}

void ShowCursor() {
  uint8_t start, end;
  plat::ReadCursorShape(&start, &end);
  plat::SetCursorShape(static_cast<uint8_t>(start & 0x1F), end);
}

}  // namespace lumi
