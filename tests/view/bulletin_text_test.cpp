// The bulletin's text for the terminal, from bytes that anyone may have written into the file.
#include <gtest/gtest.h>

#include <string>

#include "view/bulletin_text.h"

namespace {

// Runs each row of a table through view::BulletinText twice, with colours and without, and
// compares both results whole. A row holds raw code page 437 bytes and the two UTF-8 texts
// expected, so a new rule needs just a new row.
struct Case {
  const char* what;
  std::string in;
  // Differs from plain where an SGR passes: a colour left on adds a reset on a line of its own, so
  // red gives two lines here and one in plain.
  std::string coloured;  // with colours
  std::string plain;     // without
};

TEST(BulletinText, KeepsOnlyColoursAndText) {
  // A hex escape takes every hex digit after it, so "\x1b" "cA" stays split: joined, c and A would
  // become part of the number.
  const Case cases[] = {
      {"CR LF and code page 437", "CAF\x90\r\n\xc9\xcd\xbb\r\n", "CAFÉ\n╔═╗\n", "CAFÉ\n╔═╗\n"},
      {"an SGR passes, a reset ends it", "\x1b[1;36mA\x1b[0m\r\n", "\x1b[1;36mA\x1b[0m\n", "A\n"},
      {"a colour left on is reset", "\x1b[31mred\r\n", "\x1b[31mred\n\x1b[0m\n", "red\n"},
      {"a screen clear and a cursor move go", "\f\x1b[2J\x1b[10;5HX\x1b[K\r\n", "X\n", "X\n"},
      {"an SGR with other bytes goes", "\x1b[?25mA\x1b[1:2mB\r\n", "AB\n", "AB\n"},
      {"an overlong SGR goes", "\x1b[" + std::string(80, '1') + "mA\n", "A\n", "A\n"},
      {"a lone ESC goes, the text after it stays", "A\x1b\r\nB\x1b\n", "A\nB\n", "A\nB\n"},
      {"a reset and a character set go whole", "\x1b" "cA\x1b(0B\x1b#8\n", "AB\n", "AB\n"},
      {"a sequence cut by a control byte", "\x1b[1;3\nX\n", "\nX\n", "\nX\n"},
      {"a sequence cut by the end", "A\n\x1b[1;3", "A\n", "A\n"},
      {"controls go, tabs stay", "\a\b\x01\tA\x7f\r\n", "\tA⌂\n", "\tA⌂\n"},
      {"Ctrl-Z ends the text", "A\r\n\x1aSAUCE\x1b[31m", "A\n", "A\n"},
      {"a lone CR goes", "A\rB\r\n", "AB\n", "AB\n"},
      {"the last line gets its end", "A", "A\n", "A\n"},
      {"nothing stays nothing", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(view::BulletinText(c.in, true), c.coloured) << c.what;
    EXPECT_EQ(view::BulletinText(c.in, false), c.plain) << c.what;
  }
}

}  // namespace
