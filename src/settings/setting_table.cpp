#include "settings/setting_table.h"

#include "settings/stored_area.h"

namespace lumi {

namespace {

using K = SettingKind;
constexpr SettingBlock D = SettingBlock::Dos;
constexpr SettingBlock X = SettingBlock::Extra;

#define LUMI_DOS(f) D, offsetof(SettingsBlock, f), sizeof(SettingsBlock::f)
#define LUMI_EXTRA(f) X, offsetof(ExtraSettingsBlock, f), sizeof(ExtraSettingsBlock::f)

// The menu rows are those with the message, the files, the reward and the winner's message all on;
// with some of them off the lines below move up and take the next free numbers.
constexpr SettingRow kTable[] = {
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

}  // namespace

std::span<const SettingRow> SettingTable() { return kTable; }

const SettingRow* FindSettingRow(std::string_view name) {
  for (const SettingRow& s : kTable)
    if (s.name == name) return &s;
  return nullptr;
}

}  // namespace lumi
