/*
 * Checks the line editor behind the menu's fields, from the character sets it accepts to the
 * colours and the cursor it leaves. AddCharSet builds the allowed set, and EditField then works at
 * the current cursor position on a value, a width and that set. The cursor tests look at the shape
 * registers that HideCursor and ShowCursor change.
 */
#include "settings/field_editor.h"

#include "screen_fixture.h"

namespace lumi {
namespace {

// Starts from an empty text and adds the classes in the given order; repeated classes are added
// again, not merged.
Text255 Set(std::initializer_list<int> kinds) {
  Text255 s{};
  for (int k : kinds) AddCharSet(s, static_cast<uint8_t>(k));
  return s;
}

// Counts in int because the ranges go up to 255: a char counter could not pass the upper end.
std::string Range(int from, int to) {
  std::string s;
  for (int c = from; c <= to; ++c) s += static_cast<char>(c);
  return s;
}

TEST(AddCharSet, AppendsEachClassInOrder) {
  EXPECT_EQ(Set({0}).str(), " abcdefghijklmnopqrstuvwxyz\x86\x84\x94");
  EXPECT_EQ(Set({1}).str(), " ABCDEFGHIJKLMNOPQRSTUVWXYZ\x8F\x8E\x99");
  EXPECT_EQ(Set({2}).str(), "0123456789");
  EXPECT_EQ(Set({3}).str(), Range(33, 47) + Range(58, 64) + Range(91, 96) + Range(123, 126));
  EXPECT_EQ(Set({3}).size(), 32u);
  EXPECT_EQ(Set({4}).str(), Range(32, 255));
  EXPECT_EQ(Set({5}).size(), 0u);
  EXPECT_EQ(Set({2, 2}).str(), "01234567890123456789");
  // Beyond 255 characters the rest is dropped.
  Text255 full = Set({4, 2});
  // Class 4 has 224 characters (32 to 255) and the digits add 10.
  EXPECT_EQ(full.size(), 234u);
  Text255 over = Set({4, 4});
  EXPECT_EQ(over.size(), 255u);
  // The second round finds room for only 31 more characters, 32 to 62.
  EXPECT_EQ(over.str(), Range(32, 255) + Range(32, 62));
}

TEST(CutToLength, CutsOnlyLongerTexts) {
  Text255 t;
  t = "abcdef";
  CutToLength(t, 10);
  EXPECT_EQ(t.str(), "abcdef");
  CutToLength(t, 3);
  EXPECT_EQ(t.str(), "abc");
  CutToLength(t, 0);
  EXPECT_EQ(t.str(), "");
}

struct FieldEditor : ScreenTest {
  void SetUp() override {
    ScreenTest::SetUp();
    plat::EnterFullScreen();
  }
};

// Enter stores what the field holds, including a cut to its width, while ESC gives back the value
// as it was before the cut.
TEST_F(FieldEditor, EditsTypesErasesAndConfirms) {
  struct Case {
    const char* what;
    std::string start;
    uint8_t width;
    std::string keys;
    std::string result;
    std::string shown;  // what the field shows afterwards, from column 20
  } cases[] = {
      {"enter on an untouched field", "Sysop", 30, "\r", "Sysop", "Sysop"},
      {"typing appends", "Sys", 30, "op\r", "Sysop", "Sysop"},
      {"backspace erases", "Sysop", 30, "\b\bX\r", "SysX", "SysX"},
      {"backspace in an empty field does nothing", "", 30, "\b\bab\r", "ab", "ab"},
      {"a full field ignores more, backspace still erases", "abc", 3, "de\bz\r", "abz", "abz"},
      {"characters outside the set are ignored", "a", 30, "1b!\r", "ab!", "ab!"},
      // The menu's text behind the field stays on the screen.
      {"longer values are cut, enter keeps the cut", "abcdefgh", 4, "\bX\r", "abcX", "abcXefgh"},
      {"esc gives the value back uncut", "abcdefgh", 4, "\bX\x1b", "abcdefgh", "abcXefgh"},
      {"esc after typing gives back the value, the field keeps the typing", "ab", 30, "\b\bxy\x1b", "ab", "xy"},
      {"width 0 takes nothing; enter gives the empty value", "abc", 0, "xy\r", "", "abc"},
      {"width 0 and esc", "abc", 0, "\x1b", "abc", "abc"},
      {"a cursor key is dropped with its scan code", "ab", 30, std::string("\0H", 2) + "c\r", "abc", "abc"},
  };
  // Upper and lower case letters and punctuation but no digits, which is why the 1 in "1b!" is
  // dropped.
  Text255 allowed = Set({1, 0, 3});
  allowed = allowed.str() + " ";
  for (const Case& c : cases) {
    plat::ClrScr();
    plat::GotoXY(20, 4);
    plat::Write(c.start);  // what the menu showed there
    // EditField paints where the cursor stands, so it must return to the start of the text just
    // written.
    plat::GotoXY(20, 4);
    env.keys.clear();
    env.Type(c.keys);
    Text255 v;
    v = c.start;
    EditField(v, c.width, allowed, 14, 9);
    EXPECT_EQ(v.str(), c.result) << c.what;
    EXPECT_EQ(Row(4), std::string(19, ' ') + c.shown) << c.what;
    EXPECT_TRUE(env.keys.empty()) << c.what;
    // Back in the normal attribute at the start of the next line.
    EXPECT_EQ(plat::Screen().attr, plat::kNormalAttr) << c.what;
    EXPECT_EQ(plat::WhereX(), 1) << c.what;
    EXPECT_EQ(plat::WhereY(), 5) << c.what;
  }
}

TEST_F(FieldEditor, PaintsTheFieldInTheEditingColours) {
  plat::GotoXY(20, 3);
  env.Type("\r");
  Text255 v;
  v = "2";
  Text255 digits = Set({2});
  // Width 11 from column 20 covers columns 20 to 30, although the value has one character. Both
  // neighbours must keep the normal attribute.
  EditField(v, 11, digits, 14, 9);
  for (int col = 20; col <= 30; ++col) EXPECT_EQ(AttrAt(col, 3), 0x1E) << col;
  EXPECT_EQ(AttrAt(31, 3), plat::kNormalAttr);
  EXPECT_EQ(AttrAt(19, 3), plat::kNormalAttr);
}

// Hiding sets bit 0x20 of the start line, and showing clears the top three bits: 0xC6 becomes 0xE6
// and then 0x06. Each call is made twice because a second one must change nothing, and the end
// line stays 7 throughout.
TEST_F(FieldEditor, HideAndShowCursorChangeOnlyTheirBits) {
  struct Case {
    uint8_t start, hidden, shown;
  } cases[] = {{0x06, 0x26, 0x06}, {0x0D, 0x2D, 0x0D}, {0xC6, 0xE6, 0x06}, {0x26, 0x26, 0x06}};
  for (const Case& c : cases) {
    plat::SetCursorShape(c.start, 7);
    HideCursor();
    HideCursor();
    uint8_t s, e;
    plat::ReadCursorShape(&s, &e);
    EXPECT_EQ(s, c.hidden);
    EXPECT_EQ(e, 7);
    EXPECT_FALSE(plat::CursorVisible(plat::Screen()));
    ShowCursor();
    ShowCursor();
    plat::ReadCursorShape(&s, &e);
    EXPECT_EQ(s, c.shown);
    EXPECT_EQ(e, 7);
    EXPECT_TRUE(plat::CursorVisible(plat::Screen()));
  }
}

}  // namespace
}  // namespace lumi
