#include "settings/config_screen.h"

#include <array>
#include <initializer_list>
#include <string>

#include "console/credits.h"
#include "console/io_errors.h"
#include "console/output.h"
#include "console/palette.h"
#include "dos/console.h"
#include "dos/dos.h"
#include "os/env.h"
#include "term/text.h"
#include "settings/field_editor.h"
#include "settings/setting_table.h"
#include "settings/stored_area.h"

namespace lumi {

namespace {

constexpr int kF7Scan = 65;
// An edit starts right behind its label; the list of the menu's own keys stands at the right.
constexpr int kEditColumn = 20;
constexpr int kKeysColumn = 53;

const char* const kDayNames[7] = {"SUNDAY   ", "MONDAY   ", "TUESDAY  ", "WEDNESDAY",
                                  "THURSDAY ", "FRIDAY   ", "SATURDAY "};

std::string YesNo(uint8_t on) { return on ? "Yes" : "No "; }

// A damaged block may hold a weekday beyond Saturday: shown as its number, nine characters wide.
std::string DayName(uint8_t day) {
  if (day <= 6) return kDayNames[day];
  std::string n = std::to_string(day);
  return n + std::string(9 - n.size(), ' ');
}

std::string ShowValue() {
  if (Settings.ShowBoth) return "Both Uploaders & Downloaders";
  if (Settings.ShowDownloaders) return "10 Downloaders";
  if (Settings.ShowUploaders) return "10 Uploaders";
  return "";
}

// One line of the menu: whether it is shown for these settings, and its value. Its key and label
// are those of its setting's row in the table.
struct MenuLine {
  bool (*shown)(const SettingsBlock&);
  std::string (*value)(const SettingsBlock&);
};

bool Always(const SettingsBlock&) { return true; }
bool IfMessage(const SettingsBlock& s) { return s.MakeMessage != 0; }
bool IfFiles(const SettingsBlock& s) { return s.MakeFiles != 0; }
bool IfReward(const SettingsBlock& s) { return s.GiveReward != 0; }
bool IfWinner(const SettingsBlock& s) { return s.GiveReward != 0 && s.WinnerMessage != 0; }

// The menu from the top of the screen down, line n on the table's menu row n; the screen's row of
// an item is its place among the lines shown, which is also the row its edit starts on.
constexpr MenuLine kLines[] = {
    {Always, [](const SettingsBlock& s) { return DayName(s.RunDay); }},
    {Always, [](const SettingsBlock& s) { return YesNo(s.MakeMessage); }},
    {IfMessage, [](const SettingsBlock& s) { return std::to_string(s.MessageConference); }},
    {IfMessage, [](const SettingsBlock& s) { return s.MessageFrom.str(); }},
    {IfMessage, [](const SettingsBlock& s) { return s.MessageTo.str(); }},
    {IfMessage, [](const SettingsBlock& s) { return s.MessageSubject.str(); }},
    {IfMessage, [](const SettingsBlock& s) { return YesNo(s.MessagePrivate); }},
    {IfMessage, [](const SettingsBlock& s) { return YesNo(s.MessageWeekMegs); }},
    {Always, [](const SettingsBlock& s) { return YesNo(s.MakeFiles); }},
    {IfFiles, [](const SettingsBlock& s) { return YesNo(s.MakeAnsi); }},
    {IfFiles, [](const SettingsBlock& s) { return YesNo(s.MakeAscii); }},
    {IfFiles, [](const SettingsBlock& s) { return YesNo(s.FileWeekMegs); }},
    {Always, [](const SettingsBlock& s) { return YesNo(s.GiveReward); }},
    {IfReward, [](const SettingsBlock& s) { return s.RewardMode.str(); }},
    {IfReward, [](const SettingsBlock& s) { return s.RewardTarget.str(); }},
    {IfReward, [](const SettingsBlock& s) { return s.RewardAmount.str(); }},
    {IfReward, [](const SettingsBlock& s) { return YesNo(s.WinnerMessage); }},
    {IfWinner, [](const SettingsBlock& s) { return std::to_string(s.WinnerConference); }},
    {IfWinner, [](const SettingsBlock& s) { return s.WinnerFrom.str(); }},
    {IfWinner, [](const SettingsBlock& s) { return s.WinnerTo.str(); }},
    {IfWinner, [](const SettingsBlock& s) { return s.WinnerSubject.str(); }},
    {IfWinner, [](const SettingsBlock& s) { return YesNo(s.WinnerPrivate); }},
    {Always, [](const SettingsBlock&) { return ShowValue(); }},
};

// The numbered lines count 1 to 9, then 0 and A.
constexpr char NumberKey(int n) { return n <= 9 ? static_cast<char>('0' + n) : n == 10 ? '0' : 'A'; }

struct MenuRow {
  char key;  // the key shown in front of the line; 0 for the next number
  std::string_view label;
  MenuLine line;
};

// A line whose key in the table is the number it has with every line shown is numbered: with some
// lines hidden it takes the next free number. The others keep their letter.
constexpr std::array<MenuRow, std::size(kLines)> kMenu = [] {
  std::array<MenuRow, std::size(kLines)> menu{};
  for (size_t i = 0; i < menu.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    const std::string_view text = MenuSetting(row).menu_text;
    menu[i] = {text[0] == NumberKey(row - 1) ? '\0' : text[0], text.substr(1), kLines[i]};
  }
  return menu;
}();

constexpr int kNumberedLines = [] {
  int n = 0;
  for (const MenuRow& r : kMenu) n += r.key == 0 ? 1 : 0;
  return n;
}();
static_assert(kNumberedLines <= 11, "the numbered lines run out of keys after A");

// Calls `line(menu_row, key, screen_row)` for every line shown, top down, screen row 1 first.
template <class Fn>
void ForEachShownLine(const SettingsBlock& s, Fn line) {
  int screen_row = 0, number = 0;
  for (const MenuRow& r : kMenu) {
    if (!r.line.shown(s)) continue;
    line(r, r.key != 0 ? r.key : NumberKey(++number), ++screen_row);
  }
}

// The screen row of the line that the key acts on.
int RowOf(char key) {
  int found = 0;
  ForEachShownLine(Settings, [&](const MenuRow&, char k, int screen_row) {
    if (k == key) found = screen_row;
  });
  return found;
}

void Toggle(uint8_t& sw) { sw = sw ? 0 : 1; }

// The save writes the executable, so it holds the folder's lock like every start that writes; a
// weekly run under way keeps the settings unsaved.
void SaveSettings() {
  plat::Handle lock = -1;
  int code = plat::LockBbsFolder(&lock);
  if (code == plat::kAccessDenied) FatalLocked();
  if (code == plat::kWriteProtected) {
    if (std::string line = plat::ForeignLockLine(std::string(plat::kLockFile), "lumitor"); !line.empty()) Fatal(line);
  }
  try {
    StoreInExecutable(&Settings, sizeof(SettingsBlock));
  } catch (...) {
    if (lock >= 0) plat::TheEnv().Close(lock);
    throw;
  }
  if (lock >= 0) plat::TheEnv().Close(lock);
}

// The allowed set of an edit: the classes in order, then the extra characters.
Text255 AllowedSet(std::initializer_list<CharSet> kinds, std::string_view extra) {
  Text255 allowed{};
  for (CharSet kind : kinds) AddCharSet(allowed, kind);
  allowed = allowed.str() + std::string(extra);
  return allowed;
}

// Every edit starts in the edit column of its item's row, yellow on blue, with the cursor shown.
void EditAt(Text255& value, uint8_t width, const Text255& allowed, int row) {
  plat::GotoXY(kEditColumn, row);
  ShowCursor();
  EditField(value, width, allowed, kEditForeground, kEditBackground);
}

void EditNumber(uint8_t& number, int row) {
  Text255 work;
  work = std::to_string(number);
  EditAt(work, 1, AllowedSet({kDigits}, ""), row);
  number = static_cast<uint8_t>(plat::DecimalValue(work.view()));  // digits only; empty gives 0
}

void EditText(plat::PString<30>& setting, int row) {
  Text255 work;
  work = setting.view();
  EditAt(work, 30, AllowedSet({kUpperLetters, kLowerLetters, kPunctuation}, " "), row);
  setting = work.view();
}

void EditAmount(int row) { EditAt(Settings.RewardAmount, 20, AllowedSet({kUpperLetters, kLowerLetters, kDigits}, "*"), row); }

void StepShowLayout() {
  SettingsBlock& s = Settings;
  if (s.ShowBoth) {
    s.ShowBoth = 0;
    s.ShowUploaders = 1;
  } else if (s.ShowUploaders) {
    s.ShowUploaders = 0;
    s.ShowDownloaders = 1;
  } else if (s.ShowDownloaders) {
    s.ShowDownloaders = 0;
    s.ShowBoth = 1;
  }
}

void StepRewardTarget() {
  char first = Settings.RewardTarget.size() ? Settings.RewardTarget.chars[0] : 0;
  if (first == 'U') {
    Settings.RewardTarget = "DOWNLOAD";
  } else if (first == 'D') {
    Settings.RewardTarget = "FREE";
    Settings.RewardMode = "GIVE";
  } else if (first == 'F') {
    Settings.RewardTarget = "UPLOAD";
  }
}

// F7 and then K, Q and Z invert ScreenOutput. Returns the last key read.
int HiddenSequence() {
  int scan = plat::ReadKey();
  // The scan code that broke the sequence is the last key read: PgDn (81, "Q") leaves the screen.
  if (scan != kF7Scan) return scan;
  int key = 0;
  for (char letter : {'K', 'Q', 'Z'}) {
    key = plat::ReadKey();
    if (plat::UpCaseChar(static_cast<char>(key)) != letter) return key;
  }
  Toggle(Settings.ScreenOutput);
  bool vga = VgaPresent();
  if (vga) FadePalette(true);
  plat::ClrScr();
  plat::GotoXY(1, 10);
  if (!Settings.ScreenOutput) {
    plat::WriteLn("You have now DISABLED almost every output to the screen.");
    plat::WriteLn("Press any key to continue or other key to quit.");
  } else {
    plat::WriteLn("You have now ENABLED every output to the screen.");
    plat::WriteLn("Press CRTL-ALT-DEL to continue. :)");
  }
  plat::WriteLn("Just save all options now.");
  if (vga) FadePalette(false);
  return plat::ReadKey();
}

// Acts on one key of the menu; returns the last key read.
int Act(int key) {
  SettingsBlock& s = Settings;
  bool msg = s.MakeMessage != 0;
  bool files = s.MakeFiles != 0;
  bool reward = s.GiveReward != 0;
  bool winner = reward && s.WinnerMessage != 0;
  switch (plat::UpCaseChar(static_cast<char>(key))) {
    case '1': Toggle(s.MakeMessage); break;
    case '2': msg ? EditNumber(s.MessageConference, RowOf('2')) : Toggle(s.MakeFiles); break;
    case '3': msg ? EditText(s.MessageFrom, RowOf('3')) : Toggle(s.MakeAnsi); break;
    case '4': msg ? EditText(s.MessageTo, RowOf('4')) : Toggle(s.MakeAscii); break;
    case '5': msg ? EditText(s.MessageSubject, RowOf('5')) : Toggle(s.FileWeekMegs); break;
    case '6': if (msg) Toggle(s.MessagePrivate); break;
    case '7': if (msg) Toggle(s.MessageWeekMegs); break;
    case '8': if (msg) Toggle(s.MakeFiles); break;
    case '9': if (msg && files) Toggle(s.MakeAnsi); break;
    case '0': if (msg && files) Toggle(s.MakeAscii); break;
    case 'A': if (msg && files) Toggle(s.FileWeekMegs); break;
    case 'B': Toggle(s.GiveReward); break;
    case 'C':
      if (reward && !(s.RewardTarget == "FREE")) s.RewardMode = s.RewardMode == "GIVE" ? "TAKE" : "GIVE";
      break;
    case 'D': if (reward) StepRewardTarget(); break;
    case 'E': if (reward) EditAmount(RowOf('E')); break;
    case 'F': if (reward) Toggle(s.WinnerMessage); break;
    case 'G': if (winner) EditNumber(s.WinnerConference, RowOf('G')); break;
    case 'H': if (winner) EditText(s.WinnerFrom, RowOf('H')); break;
    case 'I': if (winner) EditText(s.WinnerTo, RowOf('I')); break;
    case 'J': if (winner) EditText(s.WinnerSubject, RowOf('J')); break;
    case 'K': if (winner) Toggle(s.WinnerPrivate); break;
    case 'L': StepShowLayout(); break;
    case 'W': s.RunDay = s.RunDay >= 6 ? 0 : static_cast<uint8_t>(s.RunDay + 1); break;
    case 'S': SaveSettings(); break;
    case 0: return HiddenSequence();
    default: break;
  }
  return key;
}

}  // namespace

void DrawConfigurationScreen() {
  const SettingsBlock& s = Settings;
  plat::NormVideo();
  plat::ClrScr();
  ForEachShownLine(s, [&](const MenuRow& r, char key, int) {
    plat::Write(std::string(1, key) + std::string(r.label));
    plat::WriteLn(r.line.value(s));
  });
  plat::GotoXY(kKeysColumn, 1);
  plat::Write("\xFE S   = Save configuration");
  plat::GotoXY(kKeysColumn, 2);
  plat::Write("\xFE ESC = Quit without save");
  plat::GotoXY(kKeysColumn, 3);
  plat::Write("\xFE Q   = Quit without save");
}

void ConfigurationScreen() {
  plat::WriteLn("\xFE Change configuration.");
  plat::Delay(500);
  plat::EnterFullScreen();
  int last;
  do {
    HideCursor();
    DrawConfigurationScreen();
    last = Act(plat::ReadKey());
  } while (last != kEscKey && last != 'Q' && last != 'q');
  ShowCursor();
}

}  // namespace lumi
