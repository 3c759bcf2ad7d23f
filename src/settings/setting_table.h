// Every stored setting in one table: its name for lumitor-settings, the block and offset it lives
// at, its size in bytes, its default as lumitor-settings shows it, the values it takes and, for the
// settings of the DOS block, its row of the configuration menu. The blocks a new executable carries
// and the menu's keys and labels are made from it; the settings text is checked against it.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "settings/stored_area.h"

namespace lumi {

// The DOS settings block (SettingsBlock, in .lumitor_settings) or the block of the settings the
// DOS program never had (ExtraSettingsBlock, in .lumitor_extra).
enum class SettingBlock { Dos, Extra };

// Day: one byte, 0 = Sunday to 6. Switch: one byte, 0 = no. Number: one byte, from min to max.
// Text: a length byte and code page 437 characters. Choice: a text from a short list, upper case.
// Path: a length byte and the bytes of a file name of the host; empty means off. Folder: the same
// for an absolute folder path, which names the board a copy belongs to and is never carried into
// another copy.
enum class SettingKind { Day, Switch, Number, Text, Choice, Path, Folder };

struct SettingRow {
  std::string_view name;
  SettingBlock block;
  size_t offset;  // in its block
  size_t size;    // in bytes; a text's capacity is one less
  SettingKind kind;
  std::string_view default_value;  // as lumitor-settings shows it
  int min = 0, max = 0;            // of a number
  std::array<std::string_view, 3> choices{};  // of a choice; an empty one ends the list
  int menu_row = 0;                // the menu's row with every line shown; 0: not on the menu
  std::string_view menu_text{};    // that row's key and label
};

// The weekdays' names, Sunday first, as lumitor-settings takes and shows them.
inline constexpr std::string_view kDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};

namespace setting_table_detail {

using K = SettingKind;
inline constexpr SettingBlock D = SettingBlock::Dos;
inline constexpr SettingBlock X = SettingBlock::Extra;

#define LUMI_DOS(f) D, offsetof(SettingsBlock, f), sizeof(SettingsBlock::f)
#define LUMI_EXTRA(f) X, offsetof(ExtraSettingsBlock, f), sizeof(ExtraSettingsBlock::f)

// The menu rows are those with the message, the files, the reward and the winner's message all on;
// with some of them off the lines below move up and take the next free numbers.
inline constexpr SettingRow kSettingRows[] = {
    {"RunDay", LUMI_DOS(RunDay), K::Day, "Monday", 0, 6, {}, 1, "W. Run day       : "},
    {"MakeMessage", LUMI_DOS(MakeMessage), K::Switch, "yes", 0, 0, {}, 2, "1. Make messasge : "},
    {"MessageConference", LUMI_DOS(MessageConference), K::Number, "2", 0, 255, {}, 3, "2. Conference    : "},
    {"MessageFrom", LUMI_DOS(MessageFrom), K::Text, "Sysop", 0, 0, {}, 4, "3. From          : "},
    {"MessageTo", LUMI_DOS(MessageTo), K::Text, "EALL", 0, 0, {}, 5, "4. To            : "},
    {"MessageSubject", LUMI_DOS(MessageSubject), K::Text, "Lumitor Upload & Downloaders", 0, 0, {}, 6,
     "5. Subject       : "},
    {"MessagePrivate", LUMI_DOS(MessagePrivate), K::Switch, "no", 0, 0, {}, 7, "6. Private       : "},
    {"MessageWeekMegs", LUMI_DOS(MessageWeekMegs), K::Switch, "yes", 0, 0, {}, 8, "7. Write Week Megs UL/DL : "},
    {"MakeFiles", LUMI_DOS(MakeFiles), K::Switch, "yes", 0, 0, {}, 9, "8. Make Files    : "},
    {"MakeAnsi", LUMI_DOS(MakeAnsi), K::Switch, "yes", 0, 0, {}, 10, "9. Make Ansi     : "},
    {"MakeAscii", LUMI_DOS(MakeAscii), K::Switch, "yes", 0, 0, {}, 11, "0. Make Ascii    : "},
    {"FileWeekMegs", LUMI_DOS(FileWeekMegs), K::Switch, "yes", 0, 0, {}, 12, "A. Write Week Megs UL/DL : "},
    {"GiveReward", LUMI_DOS(GiveReward), K::Switch, "no", 0, 0, {}, 13, "B. Give Reward   : "},
    {"RewardMode", LUMI_DOS(RewardMode), K::Choice, "TAKE", 0, 0, {"GIVE", "TAKE"}, 14, "C. Give or Take  : "},
    {"RewardTarget", LUMI_DOS(RewardTarget), K::Choice, "DOWNLOAD", 0, 0, {"UPLOAD", "DOWNLOAD", "FREE"}, 15,
     "D. From/To       : "},
    {"RewardAmount", LUMI_DOS(RewardAmount), K::Text, "UL10*2", 0, 0, {}, 16, "E. How much      : "},
    {"WinnerMessage", LUMI_DOS(WinnerMessage), K::Switch, "no", 0, 0, {}, 17, "F. Write message : "},
    {"WinnerConference", LUMI_DOS(WinnerConference), K::Number, "2", 0, 255, {}, 18, "G. Conference    : "},
    {"WinnerFrom", LUMI_DOS(WinnerFrom), K::Text, "Sysop", 0, 0, {}, 19, "H. From          : "},
    {"WinnerTo", LUMI_DOS(WinnerTo), K::Text, "EALL", 0, 0, {}, 20, "I. To            : "},
    {"WinnerSubject", LUMI_DOS(WinnerSubject), K::Text, "The Winner!", 0, 0, {}, 21, "J. Subject       : "},
    {"WinnerPrivate", LUMI_DOS(WinnerPrivate), K::Switch, "no", 0, 0, {}, 22, "K. Private       : "},
    // Turned by the hidden key sequence only.
    {"ScreenOutput", LUMI_DOS(ScreenOutput), K::Switch, "yes", 0, 0, {}, 0, ""},
    // The three layouts share the menu's Show line, which steps through them.
    {"ShowUploaders", LUMI_DOS(ShowUploaders), K::Switch, "no", 0, 0, {}, 23, "L. Show      : "},
    {"ShowDownloaders", LUMI_DOS(ShowDownloaders), K::Switch, "no", 0, 0, {}, 23, "L. Show      : "},
    {"ShowBoth", LUMI_DOS(ShowBoth), K::Switch, "yes", 0, 0, {}, 23, "L. Show      : "},
    {"KeepHistory", LUMI_EXTRA(KeepHistory), K::Switch, "no"},
    {"MakeFame", LUMI_EXTRA(MakeFame), K::Switch, "no"},
    {"WebPage", LUMI_EXTRA(WebPage), K::Path, ""},
    {"JsonFile", LUMI_EXTRA(JsonFile), K::Path, ""},
    {"BoardName", LUMI_EXTRA(BoardName), K::Text, ""},
    {"FeedFile", LUMI_EXTRA(FeedFile), K::Path, ""},
    {"BoardFolder", LUMI_EXTRA(BoardFolder), K::Folder, ""},
};

#undef LUMI_DOS
#undef LUMI_EXTRA

// Writes a row's default at `p`, as lumitor-settings would store its text. A default that the
// setting cannot hold stops the build.
constexpr void PutDefault(uint8_t* p, const SettingRow& r) {
  const std::string_view v = r.default_value;
  switch (r.kind) {
    case K::Day:
      for (uint8_t d = 0; d < 7; ++d)
        if (v == kDayNames[d]) return void(*p = d);
      throw "a weekday's default is its name";
    case K::Switch:
      if (v != "yes" && v != "no") throw "a switch's default is yes or no";
      return void(*p = v == "yes" ? 1 : 0);
    case K::Number: {
      int n = 0;
      for (char c : v) {
        if (c < '0' || c > '9') throw "a number's default is its digits";
        n = n * 10 + (c - '0');
      }
      if (v.empty() || n < r.min || n > r.max) throw "a number's default lies in its range";
      return void(*p = static_cast<uint8_t>(n));
    }
    case K::Text:
    case K::Choice:
    case K::Path:
    case K::Folder:
      if (v.size() > r.size - 1) throw "a text's default fits its capacity";
      *p = static_cast<uint8_t>(v.size());
      for (size_t i = 0; i < v.size(); ++i) {
        // Plain ASCII, which code page 437 and a host's file name hold alike.
        if (v[i] < 32 || v[i] > 126) throw "a text's default is plain ASCII";
        p[1 + i] = static_cast<uint8_t>(v[i]);
      }
      return;
  }
}

}  // namespace setting_table_detail

using setting_table_detail::kSettingRows;

// The blocks a newly built executable carries: every setting at its default, every other byte 0,
// and the extra block of this build's layout.
constexpr StoredAreaBlock TableDefaults() {
  std::array<uint8_t, sizeof(StoredAreaBlock)> bytes{};
  for (const SettingRow& r : kSettingRows)
    if (r.block == SettingBlock::Dos)
      setting_table_detail::PutDefault(bytes.data() + offsetof(StoredAreaBlock, Settings) + r.offset, r);
  return std::bit_cast<StoredAreaBlock>(bytes);
}
constexpr ExtraSettingsBlock TableExtraDefaults() {
  std::array<uint8_t, sizeof(ExtraSettingsBlock)> bytes{};
  bytes[offsetof(ExtraSettingsBlock, Layout)] = kExtraLayout;
  for (const SettingRow& r : kSettingRows)
    if (r.block == SettingBlock::Extra) setting_table_detail::PutDefault(bytes.data() + r.offset, r);
  return std::bit_cast<ExtraSettingsBlock>(bytes);
}

// The row of the configuration menu on `menu_row`, with every line shown.
constexpr const SettingRow& MenuSetting(int menu_row) {
  for (const SettingRow& r : kSettingRows)
    if (r.menu_row == menu_row) return r;
  throw "no setting is on that row of the menu";
}

// In the blocks' order: the DOS block, then the extra block.
std::span<const SettingRow> SettingTable();
const SettingRow* FindSettingRow(std::string_view name);

}  // namespace lumi
