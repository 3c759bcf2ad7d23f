// The table of settings against the blocks, the defaults, lumitor-settings' names and the menu.
#include "settings/setting_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen_fixture.h"
#include "settings/config_screen.h"
#include "settings/settings_text.h"

namespace lumi {
namespace {

// The table covers each block byte for byte in order: a field added to a struct and not to the
// table, or the other way round, leaves a gap or an overlap.
TEST(SettingTable, CoversEachBlockInOrderWithoutGaps) {
  size_t dos_end = 0, extra_end = offsetof(ExtraSettingsBlock, KeepHistory);  // behind Layout
  for (const SettingRow& s : SettingTable()) {
    size_t& end = s.block == SettingBlock::Dos ? dos_end : extra_end;
    EXPECT_EQ(s.offset, end) << s.name;
    end = s.offset + s.size;
    bool one_byte = s.kind == SettingKind::Day || s.kind == SettingKind::Switch || s.kind == SettingKind::Number;
    EXPECT_EQ(one_byte, s.size == 1) << s.name;
    for (std::string_view choice : s.choices) EXPECT_LE(choice.size(), s.size - 1) << s.name;
    if (s.kind == SettingKind::Choice) {
      EXPECT_FALSE(s.choices[1].empty()) << s.name;
    }
  }
  EXPECT_EQ(dos_end, sizeof(SettingsBlock));
  EXPECT_EQ(extra_end, sizeof(ExtraSettingsBlock));
}

TEST(SettingTable, TheBuiltDefaultsAndTheNamesAreThoseOfTheTable) {
  std::vector<std::string> expected;
  for (const SettingRow& s : SettingTable())
    if (s.block == SettingBlock::Dos) expected.push_back(std::string(s.name) + "=" + std::string(s.default_value));
  expected.push_back("LastRunDate=never");
  for (const SettingRow& s : SettingTable())
    if (s.block == SettingBlock::Extra) expected.push_back(std::string(s.name) + "=" + std::string(s.default_value));
  EXPECT_EQ(SettingsLines(DefaultStoredArea, &DefaultExtraSettings), expected);
  EXPECT_EQ(ExtraSettings.Layout, kExtraLayout);
  EXPECT_EQ(std::memcmp(&ExtraSettings, &DefaultExtraSettings, sizeof ExtraSettings), 0);

  // Every name is taken back at its default, and a DOS one is found at its place.
  for (const SettingRow& s : SettingTable()) {
    StoredAreaBlock area = DefaultStoredArea;
    ExtraSettingsBlock extra = DefaultExtraSettings;
    EXPECT_EQ(ApplySettings(area, &extra, {std::string(s.name) + "=" + std::string(s.default_value)}), "") << s.name;
    EXPECT_EQ(std::memcmp(&area, &DefaultStoredArea, sizeof area), 0) << s.name;
    EXPECT_EQ(std::memcmp(&extra, &DefaultExtraSettings, sizeof extra), 0) << s.name;
    std::optional<SettingPlace> place = FindSetting(s.name);
    EXPECT_EQ(place.has_value(), s.block == SettingBlock::Dos) << s.name;
    if (place) {
      EXPECT_EQ(place->offset, s.offset) << s.name;
    }
  }
}

TEST(SettingTable, RangesAreTheTablesOwn) {
  StoredAreaBlock area = DefaultStoredArea;
  ExtraSettingsBlock extra = DefaultExtraSettings;
  for (const SettingRow& s : SettingTable()) {
    if (s.kind != SettingKind::Number) continue;
    const std::string name(s.name);
    EXPECT_EQ(ApplySettings(area, &extra, {name + "=" + std::to_string(s.max)}), "");
    EXPECT_EQ(ApplySettings(area, &extra, {name + "=" + std::to_string(s.max + 1)}),
              name + " must be a number from " + std::to_string(s.min) + " to " + std::to_string(s.max) + ", not \"" +
                  std::to_string(s.max + 1) + "\".");
  }
}

TEST(SettingTable, TheExtraSettingsAreSetAndShown) {
  StoredAreaBlock area = DefaultStoredArea;
  ExtraSettingsBlock extra = DefaultExtraSettings;
  ASSERT_EQ(ApplySettings(area, &extra, {"KeepHistory=yes", "MakeFame=YES", "WebPage=/srv/www/bbs page.html",
                                         "JsonFile=week.json"}),
            "");
  EXPECT_EQ(extra.KeepHistory, 1);
  EXPECT_EQ(extra.MakeFame, 1);
  EXPECT_EQ(extra.WebPage, "/srv/www/bbs page.html");
  std::vector<std::string> lines = SettingsLines(area, &extra);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 7, lines.end()),
            (std::vector<std::string>{"KeepHistory=yes", "MakeFame=yes", "WebPage=/srv/www/bbs page.html",
                                      "JsonFile=week.json", "BoardName=", "FeedFile=", "BoardFolder="}));
  // The board's name is a text in code page 437.
  ASSERT_EQ(ApplySettings(area, &extra, {"BoardName=\xC3\x85sa's <BBS>", "FeedFile=/srv/www/feed.xml"}), "");
  EXPECT_EQ(extra.BoardName, "\x8F" "sa's <BBS>");
  EXPECT_EQ(SettingsLines(area, &extra).end()[-3], "BoardName=\xC3\x85sa's <BBS>");
  EXPECT_EQ(SettingsLines(area, &extra).end()[-2], "FeedFile=/srv/www/feed.xml");
  // A path is kept as the host's bytes, not in code page 437.
  ASSERT_EQ(ApplySettings(area, &extra, {"WebPage=/srv/www/v\xc3\xa4st.html"}), "");
  EXPECT_EQ(extra.WebPage, "/srv/www/v\xc3\xa4st.html");
  EXPECT_EQ(SettingsLines(area, &extra).end()[-5], "WebPage=/srv/www/v\xc3\xa4st.html");
  // An empty path turns it off again.
  ASSERT_EQ(ApplySettings(area, &extra, {"WebPage="}), "");
  EXPECT_EQ(extra.WebPage.size(), 0u);

  const ExtraSettingsBlock before = extra;
  const struct {
    std::string assignment, why;
  } refused[] = {
      {"KeepHistory=maybe", "KeepHistory must be yes or no, not \"maybe\"."},
      {"JsonFile=a\tb", "JsonFile holds a control character: \"a?b\"."},
      {"WebPage=/" + std::string(255, 'x'), "WebPage takes at most 255 bytes, not 256."},
      {"BoardName=" + std::string(41, 'x'), "BoardName takes at most 40 characters, not 41."},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(ApplySettings(area, &extra, {"MakeFame=no", c.assignment}), c.why);
    EXPECT_EQ(std::memcmp(&extra, &before, sizeof extra), 0) << c.assignment;
  }
  // A block of the first layout holds the settings up to JsonFile, one of the second up to FeedFile.
  ExtraSettingsBlock first = DefaultExtraSettings;
  first.Layout = 1;
  EXPECT_EQ(ApplySettings(area, &first, {"FeedFile=x"}),
            "FeedFile is not stored in this lumitor: it was built before that setting.");
  EXPECT_EQ(SettingsLines(area, &first).back(), "JsonFile=");
  ExtraSettingsBlock second = DefaultExtraSettings;
  second.Layout = 2;
  EXPECT_EQ(ApplySettings(area, &second, {"BoardFolder=/srv/bbs"}),
            "BoardFolder is not stored in this lumitor: it was built before that setting.");
  EXPECT_EQ(SettingsLines(area, &second).back(), "FeedFile=");
  // The board's folder is an absolute path.
  ASSERT_EQ(ApplySettings(area, &extra, {"BoardFolder=/srv/bbs"}), "");
  EXPECT_EQ(SettingsLines(area, &extra).back(), "BoardFolder=/srv/bbs");
  EXPECT_EQ(ApplySettings(area, &extra, {"BoardFolder=srv"}), "BoardFolder must be an absolute path, not \"srv\".");
  // Without the block, as in an older lumitor.
  EXPECT_EQ(ApplySettings(area, nullptr, {"MakeFame=no"}),
            "MakeFame is not stored in this lumitor: it was built before that setting.");
}

struct SettingMenu : ScreenTest {};

// With every line shown, each DOS setting's row carries its key and label.
TEST_F(SettingMenu, EachRowIsTheTablesOwn) {
  Settings.MakeMessage = Settings.MakeFiles = Settings.GiveReward = Settings.WinnerMessage = 1;
  plat::EnterFullScreen();
  DrawConfigurationScreen();
  int rows = 0;
  for (const SettingRow& s : SettingTable()) {
    if (s.menu_row == 0) continue;
    EXPECT_EQ(s.block, SettingBlock::Dos);
    EXPECT_EQ(Row(s.menu_row).substr(0, s.menu_text.size()), s.menu_text) << s.name;
    rows = std::max(rows, s.menu_row);
  }
  EXPECT_EQ(rows, 23);
  EXPECT_EQ(Row(rows + 1), "");
}

}  // namespace
}  // namespace lumi
