/*
 * Drives the configuration menu with scripted keys and checks what it draws, what it changes in
 * the stored settings and what it writes to a simulated executable image. A test either draws the
 * menu once and reads the screen, or types keys, runs the whole screen and then compares settings,
 * recorded frames, console text or pause time. They all work on the one global StoredArea, so the
 * loops that run several scripts put DefaultStoredArea back before each one. A script needs no
 * quitting key, because the fixture answers with ESC once its keys run out.
 */
#include "settings/config_screen.h"

#include <cstring>
#include <functional>
#include <vector>

#include "screen_fixture.h"
#include "fatal_end.h"

namespace lumi {
namespace {

// The menu's rows 1 to 3 carry the key help from column 53 on.
std::string WithHelp(std::string line, int row) {
  // Indexed by row - 1, so only rows 1 to 3 are valid. The blank after \xFE also ends the hex
  // escape; an E directly behind it would be taken as a further hex digit.
  static const char* const kHelp[] = {"\xFE S   = Save configuration", "\xFE ESC = Quit without save",
                                      "\xFE Q   = Quit without save"};
  // Brings the line to exactly 52 characters: "W. Run day       : MONDAY" has 25 and gets 27
  // blanks. A longer line would be cut here.
  line.resize(52, ' ');
  return line + kHelp[row - 1];
}

// Turns bare menu lines into what the screen rows read back as: the key help is added to the first
// three, then trailing blanks are removed, since the row text they are compared with has none.
std::vector<std::string> Expect(std::vector<std::string> lines) {
  for (int row = 1; row <= 3 && row <= static_cast<int>(lines.size()); ++row)
    lines[static_cast<size_t>(row - 1)] = WithHelp(lines[static_cast<size_t>(row - 1)], row);
  for (auto& l : lines)
    while (!l.empty() && l.back() == ' ') l.pop_back();
  return lines;
}

// Gives each test a simulated executable that starts with the same stored area as memory, so a
// test can tell a save from a change that stayed in memory.
struct ConfigScreen : ScreenTest {
  void SetUp() override {
    ScreenTest::SetUp();
    // The executable image: the stored area's bytes at offset 100 of a file of 1000.
    env.image.assign(1000, 0xAA);
    // The address and the offset belong together: what lies at &StoredArea in memory lies at byte
    // 100 of the image. The 0xAA bytes around it show any write that misses its place.
    env.image_base = &StoredArea;
    env.image_offset = 100;
    std::memcpy(env.image.data() + 100, &StoredArea, sizeof StoredArea);
  }
  std::vector<std::string> Rows(const plat::TextScreen& s, int count) {
    std::vector<std::string> rows;
    for (int r = 1; r <= count; ++r) rows.push_back(plat::ScreenRowText(s, r));
    return rows;
  }
  // Draws the menu once without reading a key, for tests that set the settings directly and then
  // look at plat::Screen().
  void Draw() {
    plat::EnterFullScreen();
    DrawConfigurationScreen();
  }
  // As the program starts it: in line mode.
  void Run(const std::string& keys) {
    // Needed because Run is called repeatedly and Draw may have come before it: the entry line
    // goes to the line console, not to the full screen.
    plat::LeaveFullScreen();
    env.Type(keys);
    ConfigurationScreen();
  }
};

TEST_F(ConfigScreen, EntersWithItsLineAndAPauseThenDrawsTheMenu) {
  Run("");
  EXPECT_EQ(env.console, "\xFE Change configuration.\n");
  EXPECT_EQ(env.paused_ms, 500);
  EXPECT_EQ(env.screen_begins, 1);
  // Left with the cursor shown.
  EXPECT_TRUE(plat::CursorVisible(plat::Screen()));
  // The last picture shown was still the menu with its hidden cursor; the cursor came back on the
  // way out.
  EXPECT_FALSE(plat::CursorVisible(env.shown));
}

// Without messages the numbers close up: "Make Files" is item 8 when messages are on and item 2
// when they are off. Without files the Ansi, Ascii and week megs lines go away. The lettered items
// B and L keep their letters and only move up or down.
TEST_F(ConfigScreen, NumbersTheItemsForTheFourCombinations) {
  struct Case {
    uint8_t message, files;
    std::vector<std::string> rows;
  } cases[] = {
      {1, 1,
       {"W. Run day       : MONDAY", "1. Make messasge : Yes", "2. Conference    : 2", "3. From          : Sysop",
        "4. To            : EALL", "5. Subject       : Lumitor Upload & Downloaders", "6. Private       : No",
        "7. Write Week Megs UL/DL : Yes", "8. Make Files    : Yes", "9. Make Ansi     : Yes",
        "0. Make Ascii    : Yes", "A. Write Week Megs UL/DL : Yes", "B. Give Reward   : No",
        "L. Show      : Both Uploaders & Downloaders", ""}},
      {0, 1,
       {"W. Run day       : MONDAY", "1. Make messasge : No", "2. Make Files    : Yes", "3. Make Ansi     : Yes",
        "4. Make Ascii    : Yes", "5. Write Week Megs UL/DL : Yes", "B. Give Reward   : No",
        "L. Show      : Both Uploaders & Downloaders", ""}},
      {1, 0,
       {"W. Run day       : MONDAY", "1. Make messasge : Yes", "2. Conference    : 2", "3. From          : Sysop",
        "4. To            : EALL", "5. Subject       : Lumitor Upload & Downloaders", "6. Private       : No",
        "7. Write Week Megs UL/DL : Yes", "8. Make Files    : No", "B. Give Reward   : No",
        "L. Show      : Both Uploaders & Downloaders", ""}},
      {0, 0,
       {"W. Run day       : MONDAY", "1. Make messasge : No", "2. Make Files    : No", "B. Give Reward   : No",
        "L. Show      : Both Uploaders & Downloaders", ""}},
  };
  // The empty last row of each case checks that nothing of a longer menu is left below. The first
  // case has item 8 in row 9, and the second, with only eight lines, must show that row blank.
  for (const Case& c : cases) {
    Settings.MakeMessage = c.message;
    Settings.MakeFiles = c.files;
    Draw();
    EXPECT_EQ(Rows(plat::Screen(), static_cast<int>(c.rows.size())), Expect(c.rows))
        << int(c.message) << int(c.files);
  }
}

// With messages and files off, the reward block starts in row 4 and L ends up in row 14. Lines C
// to F depend on GiveReward, and G to K on WinnerMessage as well.
TEST_F(ConfigScreen, ShowsTheRewardAndWinnerLinesAndTheValues) {
  Settings.MakeMessage = 0;
  Settings.MakeFiles = 0;
  Settings.GiveReward = 1;
  Settings.WinnerMessage = 1;
  Settings.WinnerConference = 12;
  Settings.WinnerPrivate = 1;
  Settings.RunDay = 6;
  // Both wins over the other layouts, so it has to be cleared before the Downloaders flag shows.
  Settings.ShowBoth = 0;
  Settings.ShowDownloaders = 1;
  Draw();
  EXPECT_EQ(Rows(plat::Screen(), 14),
            Expect({"W. Run day       : SATURDAY", "1. Make messasge : No", "2. Make Files    : No",
                    "B. Give Reward   : Yes", "C. Give or Take  : TAKE", "D. From/To       : DOWNLOAD",
                    "E. How much      : UL10*2", "F. Write message : Yes", "G. Conference    : 12",
                    "H. From          : Sysop", "I. To            : EALL", "J. Subject       : The Winner!",
                    "K. Private       : Yes", "L. Show      : 10 Downloaders"}));
  // Every shown line is in the normal attribute.
  for (int col = 1; col <= 80; ++col) EXPECT_EQ(AttrAt(col, 5), plat::kNormalAttr);
}

// The padding makes a shorter name cover a longer one: after WEDNESDAY, "THURSDAY " must overwrite
// the last letter too. The 28 characters compared are the label's 19 and the name's 9; the blanks
// survive in the row text because the key help follows them.
TEST_F(ConfigScreen, DayNamesAreNineCharactersWide) {
  const char* names[] = {"SUNDAY   ", "MONDAY   ", "TUESDAY  ", "WEDNESDAY", "THURSDAY ", "FRIDAY   ", "SATURDAY "};
  for (uint8_t d = 0; d < 7; ++d) {
    Settings.RunDay = d;
    Draw();
    EXPECT_EQ(Row(1).substr(0, 28), std::string("W. Run day       : ") + names[d]);
  }
}

// The expected rows follow from the lines above the reward block. With both switches off, E is the
// seventh line; files add three lines (10), messages add six (13), and both together add nine
// (16). G comes two rows after E because F lies between them.
TEST_F(ConfigScreen, EditsTheLetteredItemsInTheirRows) {
  struct Case {
    uint8_t message, files;
    int e, g, h, i, j;
  } cases[] = {{0, 0, 7, 9, 10, 11, 12}, {0, 1, 10, 12, 13, 14, 15}, {1, 0, 13, 15, 16, 17, 18},
               {1, 1, 16, 18, 19, 20, 21}};
  for (const Case& c : cases) {
    // Only the first element names std::pair; the others take its type from it.
    for (auto [key, row] : {std::pair{'E', c.e}, {'G', c.g}, {'H', c.h}, {'I', c.i}, {'J', c.j}}) {
      StoredArea = DefaultStoredArea;
      Settings.MakeMessage = c.message;
      Settings.MakeFiles = c.files;
      Settings.GiveReward = 1;
      Settings.WinnerMessage = 1;
      env.keep_frames = true;
      // Frames and keys left from the previous run would shift the index used in Frame(1) and feed
      // old keys to this run.
      env.frames.clear();
      env.keys.clear();
      Run(std::string(1, key) + "\x1b");  // ESC in the field, then the keys run out (ESC)
      // Frame 0 is the menu at the first key, frame 1 the field waiting for its first key.
      const plat::TextScreen& field = Frame(1);
      // The screen model counts rows and columns from 0 and the table from 1. The field starts in
      // column 20, which is index 19, right behind the 19 characters of the label.
      EXPECT_EQ(field.y + 1, row) << key << " " << int(c.message) << int(c.files);
      EXPECT_EQ(field.at(19, row - 1).attr, 0x1E) << key;
      EXPECT_EQ(field.at(18, row - 1).attr, plat::kNormalAttr) << key;
      EXPECT_TRUE(plat::CursorVisible(field)) << key;
    }
  }
}

// The numbered edits of the message lines, whatever follows them on the screen.
TEST_F(ConfigScreen, EditsTheMessageItemsInTheirRows) {
  // The message lines stand above the files and reward lines, so their rows must be the same with
  // files on or off: item 2 in row 3 up to item 5 in row 6.
  for (uint8_t files : {0, 1}) {
    for (auto [key, row] : {std::pair{'2', 3}, {'3', 4}, {'4', 5}, {'5', 6}}) {
      StoredArea = DefaultStoredArea;
      Settings.MakeFiles = files;
      Settings.GiveReward = 1;
      env.keep_frames = true;
      env.frames.clear();
      env.keys.clear();
      Run(std::string(1, key) + "\x1b");
      const plat::TextScreen& field = Frame(1);
      EXPECT_EQ(field.y + 1, row) << key << " " << int(files);
      EXPECT_EQ(field.at(19, row - 1).attr, 0x1E) << key;
    }
  }
}

// One script of keys with its starting point and its expected effect. Both functions work on a
// settings block, so the expected result is made by the same kind of assignment as the start.
struct KeyCase {
  const char* what;
  std::function<void(SettingsBlock&)> setup;
  std::string keys;
  std::function<void(SettingsBlock&)> change;  // what the keys must do to the settings
};

// Each case compares the whole stored area with a copy that got only the expected change. A key
// that changes anything besides its own setting therefore fails as well.
TEST_F(ConfigScreen, EveryKeyOfTheTable) {
  // Stands for "start from the defaults" as a setup and for "the key is refused or undone" as a
  // change.
  auto none = [](SettingsBlock&) {};
  // With messages off the digits 2 to 5 change their meaning, and 6 and up must do nothing.
  auto no_msg = [](SettingsBlock& s) { s.MakeMessage = 0; };
  auto no_msg_no_files = [](SettingsBlock& s) { s.MakeMessage = 0, s.MakeFiles = 0; };
  auto no_files = [](SettingsBlock& s) { s.MakeFiles = 0; };
  // The default reward is TAKE on DOWNLOAD. D goes from there to FREE, then UPLOAD, then DOWNLOAD
  // again. Reaching FREE also forces GIVE, which stays when D moves on, and C is refused while the
  // target is FREE.
  auto reward = [](SettingsBlock& s) { s.GiveReward = 1; };
  auto winner = [](SettingsBlock& s) { s.GiveReward = 1, s.WinnerMessage = 1; };
  // The edits show the limits of the fields. The subject has 28 characters and room for 30, so of
  // "xyz" the z is dropped. "2\b78" keeps the 7, because one digit fills the field. In From, the 9
  // of "Bob 9!" is outside the allowed set. Scripts with a NUL byte are built with an explicit
  // length, as the string would otherwise end at the NUL. The x after the hidden sequence answers
  // its message.
  KeyCase cases[] = {
      {"1", none, "1", [](SettingsBlock& s) { s.MakeMessage = 0; }},
      {"2 edits the conference", none, "2\b7\r", [](SettingsBlock& s) { s.MessageConference = 7; }},
      {"2 erased and Enter gives 0", none, "2\b\r", [](SettingsBlock& s) { s.MessageConference = 0; }},
      {"2 takes one digit only", none, "2\b78\r", [](SettingsBlock& s) { s.MessageConference = 7; }},
      {"2 toggles files without messages", no_msg, "2", [](SettingsBlock& s) { s.MakeFiles = 0; }},
      {"3 edits From", none, "3\b\b\b\b\bBob 9!\r", [](SettingsBlock& s) { s.MessageFrom = "Bob !"; }},
      {"3 toggles Ansi without messages", no_msg, "3", [](SettingsBlock& s) { s.MakeAnsi = 0; }},
      {"3 toggles Ansi even with files off", no_msg_no_files, "3", [](SettingsBlock& s) { s.MakeAnsi = 0; }},
      {"4 edits To", none, "4\b\b\b\bAll\r", [](SettingsBlock& s) { s.MessageTo = "All"; }},
      {"4 toggles Ascii without messages", no_msg, "4", [](SettingsBlock& s) { s.MakeAscii = 0; }},
      {"5 edits Subject", none, "5xyz\r",
       [](SettingsBlock& s) { s.MessageSubject = "Lumitor Upload & Downloadersxy"; }},
      {"5 toggles week megs without messages", no_msg, "5", [](SettingsBlock& s) { s.FileWeekMegs = 0; }},
      {"6", none, "6", [](SettingsBlock& s) { s.MessagePrivate = 1; }},
      {"6 without messages", no_msg, "6", none},
      {"7", none, "7", [](SettingsBlock& s) { s.MessageWeekMegs = 0; }},
      {"7 without messages", no_msg, "7", none},
      {"8", none, "8", [](SettingsBlock& s) { s.MakeFiles = 0; }},
      {"8 without messages", no_msg, "8", none},
      {"9", none, "9", [](SettingsBlock& s) { s.MakeAnsi = 0; }},
      {"9 without files", no_files, "9", none},
      {"0", none, "0", [](SettingsBlock& s) { s.MakeAscii = 0; }},
      {"0 without files", no_files, "0", none},
      {"A", none, "A", [](SettingsBlock& s) { s.FileWeekMegs = 0; }},
      {"a", none, "a", [](SettingsBlock& s) { s.FileWeekMegs = 0; }},
      {"A without messages", no_msg, "A", none},
      {"B", none, "B", [](SettingsBlock& s) { s.GiveReward = 1; }},
      {"b", none, "b", [](SettingsBlock& s) { s.GiveReward = 1; }},
      {"C", reward, "C", [](SettingsBlock& s) { s.RewardMode = "GIVE"; }},
      {"C twice", reward, "cc", none},
      {"C without reward", none, "C", none},
      {"C on FREE", [](SettingsBlock& s) { s.GiveReward = 1, s.RewardTarget = "FREE", s.RewardMode = "GIVE"; }, "C",
       none},
      {"D from DOWNLOAD", reward, "D", [](SettingsBlock& s) { s.RewardTarget = "FREE", s.RewardMode = "GIVE"; }},
      {"D from FREE", [](SettingsBlock& s) { s.GiveReward = 1, s.RewardTarget = "FREE", s.RewardMode = "GIVE"; }, "D",
       [](SettingsBlock& s) { s.RewardTarget = "UPLOAD"; }},
      {"D from UPLOAD", [](SettingsBlock& s) { s.GiveReward = 1, s.RewardTarget = "UPLOAD"; }, "D",
       [](SettingsBlock& s) { s.RewardTarget = "DOWNLOAD"; }},
      {"D from something else", [](SettingsBlock& s) { s.GiveReward = 1, s.RewardTarget = "XYZ"; }, "D", none},
      {"D without reward", none, "D", none},
      {"E edits the amount", reward, "E\b\b\b\b\b\bdl5*3-\r", [](SettingsBlock& s) { s.RewardAmount = "dl5*3"; }},
      {"E esc", reward, "E\b\bzz\x1b", none},
      {"E without reward", none, "E\b\r", none},
      {"F", reward, "F", [](SettingsBlock& s) { s.WinnerMessage = 1; }},
      {"G", winner, "G\b4\r", [](SettingsBlock& s) { s.WinnerConference = 4; }},
      {"G esc keeps two digits", [](SettingsBlock& s) { s.GiveReward = 1, s.WinnerMessage = 1, s.WinnerConference = 12; },
       "G\b\x1b", none},
      {"G without winner message", reward, "G\b4\r", none},
      {"H", winner, "H\b\b\b\b\bAnn\r", [](SettingsBlock& s) { s.WinnerFrom = "Ann"; }},
      {"I", winner, "I\x86\r", [](SettingsBlock& s) { s.WinnerTo = "EALL\x86"; }},
      {"J", winner, "J\b\b\b\b\b\b\b\b\b\b\bWow\r", [](SettingsBlock& s) { s.WinnerSubject = "Wow"; }},
      {"K", winner, "K", [](SettingsBlock& s) { s.WinnerPrivate = 1; }},
      {"K without winner message", reward, "K", none},
      {"L", none, "L", [](SettingsBlock& s) { s.ShowBoth = 0, s.ShowUploaders = 1; }},
      {"L twice", none, "LL", [](SettingsBlock& s) { s.ShowBoth = 0, s.ShowDownloaders = 1; }},
      {"L three times", none, "LLL", none},
      {"L with no layout set", [](SettingsBlock& s) { s.ShowBoth = 0; }, "L", none},
      {"W", none, "W", [](SettingsBlock& s) { s.RunDay = 2; }},
      {"W on Saturday", [](SettingsBlock& s) { s.RunDay = 6; }, "w", [](SettingsBlock& s) { s.RunDay = 0; }},
      {"W on a damaged day", [](SettingsBlock& s) { s.RunDay = 9; }, "W", [](SettingsBlock& s) { s.RunDay = 0; }},
      {"keys not in the table", none, "xyz%M\r\b", none},
      {"F7 then another letter", none, std::string("\0AX1", 4), [](SettingsBlock& s) { s.MakeMessage = 0; }},
      {"another extended key, then a key", none, std::string("\0H1", 3), [](SettingsBlock& s) { s.MakeMessage = 0; }},
      {"F7 K Q Z", none, std::string("\0AKQZ", 5) + "x", [](SettingsBlock& s) { s.ScreenOutput = 0; }},
      {"F7 k q z twice", none, std::string("\0Akqz", 5) + "x" + std::string("\0AKQZ", 5) + "x", none},
  };
  for (const KeyCase& c : cases) {
    StoredArea = DefaultStoredArea;
    c.setup(Settings);
    // Copied after the setup, so that the expected area differs from the start by the change
    // alone.
    StoredAreaBlock want = StoredArea;
    c.change(want.Settings);
    env.keys.clear();
    Run(c.keys);
    EXPECT_EQ(std::memcmp(&StoredArea, &want, sizeof want), 0) << c.what;
    // An unread key would mean that an earlier one had left the menu, and the comparison above
    // could then pass without testing the rest of the script.
    EXPECT_TRUE(env.keys.empty()) << c.what;
  }
  // None of them wrote the executable.
  EXPECT_EQ(std::memcmp(env.image.data() + 100, &DefaultStoredArea, sizeof DefaultStoredArea), 0);
}

// The key that breaks the hidden sequence still counts as a menu key: in "\0AKQq1" the q after K
// and Q quits. After the complete sequence, the q that answers the message also leaves the menu.
// Each script ends in a "1" that must stay unread.
TEST_F(ConfigScreen, QuitKeysLeaveAtOnce) {
  struct Case {
    std::string keys;
    size_t left;
  } cases[] = {{"q1", 1}, {"Q1", 1}, {"\x1b" "1", 1}, {std::string("\0Aq1", 4), 1}, {std::string("\0AKQq1", 6), 1},
               {std::string("\0AKQZq1", 7), 1},
               // PgDn is a zero and 81, "Q": the scan code that broke the sequence is the last key.
               {std::string("\0Q1", 3), 1}};
  for (const Case& c : cases) {
    StoredArea = DefaultStoredArea;
    env.keys.clear();
    Run(c.keys);
    EXPECT_EQ(env.keys.size(), c.left) << c.keys.size();
    // Had the trailing "1" been read by the menu, it would have switched this off.
    EXPECT_EQ(Settings.MakeMessage, 1);
  }
}

// W moves the run day from 1 to 2, S saves, and the 1 behind it switches messages off in memory
// after the save.
TEST_F(ConfigScreen, SaveWritesTheSettingsBlockAndTheScreenStaysOpen) {
  Run("WS1");
  // The whole image is compared, so a save that wrote beside the area at offset 100 would show up
  // among the 0xAA bytes.
  std::vector<uint8_t> want(1000, 0xAA);
  StoredAreaBlock saved = DefaultStoredArea;
  saved.Settings.RunDay = 2;
  std::memcpy(want.data() + 100, &saved, sizeof saved);
  EXPECT_EQ(env.image, want);
  // The later change lives in memory only.
  EXPECT_EQ(Settings.MakeMessage, 0);
  EXPECT_EQ(env.console, "\xFE Change configuration.\n");
}

// The screen does not return here: it ends the program, so the call goes through ExitCodeOf, which
// hands back the exit code. Full screen must be left before the report is written, or the report
// would not reach the line console.
TEST_F(ConfigScreen, AFailedSaveEndsTheProgramWithItsReportOnTheLineConsole) {
  env.image_writable = false;
  env.Type("S");
  EXPECT_EQ(fixture::ExitCodeOf([] { ConfigurationScreen(); }), 5);
  EXPECT_FALSE(plat::InFullScreen());
  EXPECT_EQ(env.console, "\xFE Change configuration.\nTerminated with error 5 from position 1\n\n");
}

TEST_F(ConfigScreen, TheHiddenToggleShowsItsMessage) {
  env.keep_frames = true;
  // The x leaves the first message and returns to the menu for the second round. The second
  // message has no key left, and the ESC it gets leaves the menu too, so no further frame follows.
  Run(std::string("\0AKQZ", 5) + "x" + std::string("\0AKQZ", 5));
  EXPECT_EQ(Settings.ScreenOutput, 1);
  // One frame at each key read: the menu at 0, A, K, Q and Z, the message, and the same again.
  ASSERT_EQ(env.frames.size(), 12u);
  // Frames 0 to 4 wait for the five bytes of the sequence, frame 5 shows the first message, frames
  // 6 to 10 repeat the menu and frame 11 is the second message.
  const plat::TextScreen& off = Frame(5);
  EXPECT_EQ(Rows(off, 13), (std::vector<std::string>{"", "", "", "", "", "", "", "", "",
                                                     "You have now DISABLED almost every output to the screen.",
                                                     "Press any key to continue or other key to quit.",
                                                     "Just save all options now.", ""}));
  const plat::TextScreen& on = Frame(11);
  EXPECT_EQ(plat::ScreenRowText(on, 10), "You have now ENABLED every output to the screen.");
  EXPECT_EQ(plat::ScreenRowText(on, 11), "Press CRTL-ALT-DEL to continue. :)");
  EXPECT_EQ(plat::ScreenRowText(on, 12), "Just save all options now.");
  // No VGA: no fades, only the entry pause.
  EXPECT_EQ(env.paused_ms, 500);
}

// The true_color flag makes the program see a VGA, and then the toggle fades the menu out and the
// message in.
TEST_F(ConfigScreen, WithAVgaTheToggleFadesOutAndIn) {
  env.true_color = true;
  env.keep_frames = true;
  Run(std::string("\0AKQZ", 5));
  // The entry pause plus two fades of 64 steps at 30 ms each: 500 + 3840 = 4340 ms.
  EXPECT_EQ(env.paused_ms, 500 + 2 * 64 * 30);
  // Five key reads (0 to 4), the fade-out (5 to 68), the fade-in (69 to 132) and the wait for a
  // key on the message (133).
  ASSERT_EQ(env.frames.size(), 5u + 64 + 64 + 1);
  // The last frame of the fade-out is black, the message comes up at level 0 and ends at full colour.
  const plat::TextScreen& black = env.frames.at(4 + 64);
  // The fade changes the palette only: colour 7 is black while the menu's text is still in the
  // cells. The text may be exchanged only now, when nobody can see it.
  EXPECT_EQ(black.dac[7], (plat::Rgb{0, 0, 0}));
  EXPECT_EQ(plat::ScreenRowText(black, 1), WithHelp("W. Run day       : MONDAY", 1));
  const plat::TextScreen& first_in = env.frames.at(4 + 65);
  EXPECT_EQ(plat::ScreenRowText(first_in, 10), "You have now DISABLED almost every output to the screen.");
  EXPECT_EQ(first_in.dac[7], (plat::Rgb{0, 0, 0}));
  // The palette has to end exactly as on a new screen; a fade that stopped one level short would
  // leave all later text too dark.
  EXPECT_EQ(env.frames.back().dac, plat::NewTextScreen().dac);
}

// Values that the menu cannot set itself must still be drawn without failing: a day outside 0 to 6
// appears as its number, and with no layout flag set the text after the colon stays empty.
TEST_F(ConfigScreen, DamagedBlocksShowPlainValues) {
  Settings.RunDay = 200;
  Settings.ShowBoth = 0;
  Draw();
  EXPECT_EQ(Row(1), WithHelp("W. Run day       : 200", 1));
  EXPECT_EQ(Row(14), "L. Show      :");
  // More than one layout set: Both wins over Downloaders over Uploaders.
  Settings.ShowUploaders = 1;
  Settings.ShowDownloaders = 1;
  Draw();
  EXPECT_EQ(Row(14), "L. Show      : 10 Downloaders");
}

}  // namespace
}  // namespace lumi
