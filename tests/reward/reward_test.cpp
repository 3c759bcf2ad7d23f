// The reward expression, the change to the winner's record and the winner message, against the fake
// platform with top-ten tables set by hand.
#include "reward/reward.h"

#include <gtest/gtest.h>

#include "fake_platform_test.h"

#include <functional>

#include "fixtures.h"
#include "msgbase/message_base.h"
#include "dos/dos.h"
#include "os/fake_env.h"
#include "ranking/ranking.h"
#include "settings/stored_area.h"
#include "fatal_end.h"

namespace {

// The reward and its message planned and made, as the run does it.
void GiveWinnerReward(lumi::Ranking& ranking) {
  // Calls below with one argument reach this helper, while the lumi function of the same name also
  // takes the plans. It fills them first, then the message is appended, and users.dat is changed
  // last and just when a reward was planned.
  lumi::WinnerPlans plans;
  lumi::GiveWinnerReward(plans, ranking);
  lumi::AppendPosts(plans);
  if (plans.reward) lumi::GiveReward(*plans.reward);
}

using lumi::Settings;

// A leading capital "U" alone picks the uploaders, so "ul" and "XY" mean the downloaders. "UL20*2"
// gives place 10, and a multiplier with trailing characters or too many digits becomes 0. 40000
// passes 32767 and wraps to 40000 - 65536 = -25536.
TEST(RewardParse, PlaceForm) {
  struct Case {
    const char* text;
    bool uploaders;
    int place;
    int multiplier;
  } cases[] = {
      {"UL10*2", true, 10, 2},
      {"UL1", true, 1, 1},
      {"UL5*3", true, 5, 3},
      {"DL3*4", false, 3, 4},
      {"UL20*2", true, 10, 2},
      {"ul10*2", false, 10, 2},
      {"UL10x", true, 10, 1},
      {"UL10 *2", true, 10, 0},
      // Beyond the examples: place 0 for a leading "0", a non-digit or nothing at all.
      {"UL05", true, 0, 1},
      {"UL00*3", true, 0, 3},
      {"ULx*3", true, 0, 3},
      {"UL", true, 0, 1},
      {"U", true, 0, 1},
      {"", false, 0, 1},
      {"XY7*-2", false, 7, -2},
      {"UL1*65537", true, 1, 1},  // the low 16 bits
      {"UL1*40000", true, 1, 40000 - 65536},
      {"UL1* 5", true, 1, 5},
      {"UL1*5 ", true, 1, 0},
      {"UL1*99999999999", true, 1, 0},
  };
  for (const Case& c : cases) {
    lumi::RewardExpression e = lumi::ParseRewardAmount(c.text);
    EXPECT_FALSE(e.constant) << c.text;
    EXPECT_EQ(e.uploaders, c.uploaders) << c.text;
    EXPECT_EQ(e.place, c.place) << c.text;
    EXPECT_EQ(e.multiplier, c.multiplier) << c.text;
  }
}

// Either case of "C" selects a fixed amount. Leading spaces are skipped, but a trailing space, a
// letter or a number past the 32-bit range gives 0 instead of a partial or wrapped value. In the
// last row the closing 2 falls outside the cut, which leaves 1.
TEST(RewardParse, ConstantForm) {
  struct Case {
    const char* text;
    int32_t amount;
  } cases[] = {
      {"C5000000", 5000000},     {"c5000000", 5000000},     {"C12x", 0},
      {"C", 0},                  {"C   42", 42},            {"C-7", -7},
      {"C2147483647", 2147483647}, {"C2147483648", 0},      {"C-2147483648", -2147483647 - 1},
      {"C 12 ", 0},              {"C000000000000000000012", 1},  // characters 2 to 21 only
  };
  for (const Case& c : cases) {
    lumi::RewardExpression e = lumi::ParseRewardAmount(c.text);
    EXPECT_TRUE(e.constant) << c.text;
    EXPECT_EQ(e.amount, c.amount) << c.text;
  }
}

// The message base of conference 2, which PostedLines reads. A test that posts to another
// conference has to read that one's files itself.
const std::string kHeaders = "/bbs/CONF2/msgbase/headers.dat";
const std::string kText = "/bbs/CONF2/msgbase/msgtext.dat";

class RewardTest : public fixture::FakePlatformTest {
 protected:
  // Some tests call this again midway to get the starting files, settings and tables back, so
  // whatever a test changes must be set after it.
  void SetUp() override {
    FakePlatformTest::SetUp();
    // Quiet by default, so that MissingUsersDat can compare the whole console with the error text
    // alone.
    lumi::ShowProgress = false;
    Settings.GiveReward = 1;
    // Records 1 and 3 share name and town. The small counters of record 3 show whether a reward
    // wrongly reaches the second match.
    users = {
        {"SYSOP", "BOARD", 1000, 2000, 0, 0, 0, 50},
        {"FIRST CALLER", "TOWN", 50000000, 40000000, 0, 0, 0, 100},
        {"SECOND", "CITY", 7000, 8000, 0, 0, 0, 0},
        {"FIRST CALLER", "TOWN", 1, 2, 0, 0, 0, 3},
    };
    env.AddFile("/bbs/users.dat", fixture::UsersDat(users));
    env.AddFile("/bbs/express.cf0", fixture::ExpressCf0({{2, "CONF2"}, {4, "CONF4"}}));
    fixture::Header last;
    // The message already there owns the three text lines written below, so the end of its text
    // has to agree with them.
    last.text_end = 3;
    env.AddFile(kHeaders, fixture::MessageHeader(last));
    env.AddFile(kText, fixture::MessageLines({"a", "b", ""}));
    // Places count from 1, as in the reward expression; index 0 is left alone.
    for (size_t p = 1; p <= 10; ++p) {
      ranking.TopUploaders[p].Name = "UP" + std::to_string(p);
      // Falls by place: place 5 has 6000 and place 10 has 1000.
      ranking.TopUploaders[p].WeekUpload = static_cast<int32_t>(1000 * (11 - p));
      ranking.TopDownloaders[p].Name = "DOWN" + std::to_string(p);
      // Upload and download differ widely so that a mix-up shows: place 3 has 21 uploaded against
      // 300000 downloaded.
      ranking.TopDownloaders[p].WeekUpload = static_cast<int32_t>(7 * p);
      ranking.TopDownloaders[p].WeekDownload = static_cast<int32_t>(100000 * p);
    }
    // Place 1 is the winner and must match a user in users.dat. The expression may take its amount
    // from another place, but the reward still goes to this user.
    ranking.TopUploaders[1].Name = "FIRST CALLER";
    ranking.TopUploaders[1].WeekUpload = 12345678;
  }

  void Set(const char* amount, const char* mode, const char* target) {
    Settings.RewardAmount = amount;
    Settings.RewardMode = mode;
    Settings.RewardTarget = target;
  }
  // Records count from 0 and are 319 bytes long; off is the counter's offset inside the record.
  int32_t Field(size_t record, size_t off) { return fixture::Le32(env.FileBytes("/bbs/users.dat"), record * 319 + off); }
  std::string Record(size_t n) { return env.FileBytes("/bbs/users.dat").substr(n * 319, 319); }
  // Returns the text lines of the newest message, or nothing while the base still holds just the
  // header from SetUp.
  std::vector<std::string> PostedLines() {
    std::string h = env.FileBytes(kHeaders);
    if (h.size() < 2 * 154) return {};
    std::string last = h.substr(h.size() - 154);
    std::vector<std::string> out;
    for (int32_t r = fixture::Le32(last, 146); r < fixture::Le32(last, 150); ++r)
      out.push_back(fixture::Text(env.FileBytes(kText), static_cast<size_t>(r) * 81, 80));
    return out;
  }

  // Kept as a member so that a test can alter a user and write users.dat again.
  std::vector<fixture::User> users;
};

// Byte offsets of the 32-bit counters inside a user record.
constexpr size_t kUpload = 211, kDownload = 215, kFree = 302;

// "UL5*3" takes 6000 from place 5 and gives 18000. "ul10*2" reads downloader 10, whose upload is
// 70, and gives 140. Place 0 is worth 0, and a target in lower case matches no counter.
TEST_F(RewardTest, ChangesOnlyTheFirstRecordOfTheWinner) {
  struct Case {
    const char* amount;
    const char* mode;
    const char* target;
    size_t field;
    int32_t change;
  } cases[] = {
      {"UL10*2", "TAKE", "DOWNLOAD", kDownload, -2000},
      {"UL1", "GIVE", "UPLOAD", kUpload, 12345678},
      {"UL5*3", "GIVE", "FREE", kFree, 18000},
      {"DL3*4", "GIVE", "FREE", kFree, 84},  // the downloader's week upload, not his download
      {"ul10*2", "GIVE", "FREE", kFree, 140},
      {"UL10 *2", "GIVE", "FREE", kFree, 0},
      {"UL05", "GIVE", "FREE", kFree, 0},
      {"C5000000", "GIVE", "FREE", kFree, 5000000},
      {"c5000000", "GIVE", "FREE", kFree, 5000000},
      {"C5000000", "TAKE", "UPLOAD", kUpload, -5000000},
      {"C100000000", "TAKE", "FREE", kFree, -100000000},  // the counter goes negative
      {"C12x", "GIVE", "UPLOAD", kUpload, 0},
      {"UL1", "GIVE", "upload", kUpload, 0},
      {"UL1", "Take", "UPLOAD", kUpload, 12345678},  // only "TAKE" takes
  };
  for (const Case& c : cases) {
    // Starts each row from the same users.dat; otherwise the changes would add up from row to row.
    SetUp();
    Set(c.amount, c.mode, c.target);
    const std::string before = env.FileBytes("/bbs/users.dat");
    GiveWinnerReward(ranking);
    // The expected file is the old one with four bytes replaced in record 1, so a stray write to
    // any other field or record fails the comparison too.
    std::string want = before;
    int32_t old = fixture::Le32(before, 319 + c.field);
    // Unsigned arithmetic keeps the sum defined when the change is negative or the counter wraps.
    uint32_t now = static_cast<uint32_t>(old) + static_cast<uint32_t>(c.change);
    for (int i = 0; i < 4; ++i) want[319 + c.field + static_cast<size_t>(i)] = static_cast<char>(now >> (8 * i));
    EXPECT_EQ(env.FileBytes("/bbs/users.dat"), want) << c.amount << " " << c.mode << " " << c.target;
    EXPECT_EQ(env.open_handles(), 0) << c.amount;
    EXPECT_EQ(PostedLines().size(), 0u) << "WinnerMessage is off";
  }
}

TEST_F(RewardTest, WinnerMessage) {
  Settings.WinnerMessage = 1;
  // Differs from the conference PostedLines looks at, so this proves that the setting chooses the
  // message base.
  Settings.WinnerConference = 4;
  lumi::ShowProgress = true;
  env.AddFile("/bbs/CONF4/msgbase/headers.dat", fixture::MessageHeader({}));
  env.AddFile("/bbs/CONF4/msgbase/msgtext.dat", "");
  GiveWinnerReward(ranking);  // the defaults: UL10*2, TAKE, DOWNLOAD
  EXPECT_EQ(env.console, "\xFE Calculating Reward\n\xFE Make message with the winner\n");
  std::string h = env.FileBytes("/bbs/CONF4/msgbase/headers.dat");
  ASSERT_EQ(h.size(), 2u * 154);
  std::string last = h.substr(154);
  // The header's text fields start 31 bytes apart, at 0, 31 and 62.
  EXPECT_EQ(fixture::Text(last, 0, 30), "EALL");
  EXPECT_EQ(fixture::Text(last, 31, 30), "Sysop");
  EXPECT_EQ(fixture::Text(last, 62, 30), "The Winner!");
  std::string text = env.FileBytes("/bbs/CONF4/msgbase/msgtext.dat");
  std::vector<std::string> lines;
  for (size_t r = 0; r * 81 < text.size(); ++r) lines.push_back(fixture::Text(text, r * 81, 80));
  // The upload shown is the winner's own 12345678, while the amount comes from place 10: 1000 * 2,
  // negative because the mode is TAKE.
  EXPECT_EQ(lines, (std::vector<std::string>{"", "The winner of this weeks Uploads is FIRST CALLER.", "",
                                             "His Upload this week was : 12345678 Bytes",
                                             "and he gets              : -2000 Bytes", "", "Keep Up the good UL:s!",
                                             ""}));
  EXPECT_EQ(Field(1, kDownload), 40000000 - 2000);
}

// "NO UPLOAD" stands in the winner's place but is no user in users.dat. With a place expression
// the message is still posted, showing 0, and users.dat stays as it was.
TEST_F(RewardTest, WeekWithoutUploads) {
  Settings.WinnerMessage = 1;
  Set("UL1", "GIVE", "UPLOAD");
  ranking.TopUploaders[1].Name = "NO UPLOAD";
  ranking.TopUploaders[1].WeekUpload = 0;
  const std::string before = env.FileBytes("/bbs/users.dat");
  GiveWinnerReward(ranking);
  EXPECT_EQ(env.FileBytes("/bbs/users.dat"), before);
  std::vector<std::string> lines = PostedLines();
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[1], "The winner of this weeks Uploads is NO UPLOAD.");
  EXPECT_EQ(lines[3], "His Upload this week was : 0 Bytes");
  EXPECT_EQ(lines[4], "and he gets              : 0 Bytes");

  // The constant form changes nothing either, and posts nothing.
  SetUp();
  Settings.WinnerMessage = 1;
  Set("C5000000", "GIVE", "FREE");
  // SetUp has put WeekUpload back to 12345678, so a zero upload is not what holds back the reward
  // and the message here.
  ranking.TopUploaders[1].Name = "NO UPLOAD";
  GiveWinnerReward(ranking);
  // The bytes saved before the first half still serve, because SetUp writes the same users again.
  EXPECT_EQ(env.FileBytes("/bbs/users.dat"), before);
  EXPECT_TRUE(PostedLines().empty());
}

TEST_F(RewardTest, ControlCharactersInTheWinnersName) {
  Settings.WinnerMessage = 1;
  Set("UL1", "GIVE", "UPLOAD");
  users[1].name = "FIRST\x1b[2JCALLER\x7f";
  env.AddFile("/bbs/users.dat", fixture::UsersDat(users));
  // Both sides hold the same raw bytes, so the user must be looked up by the unaltered name;
  // replacing characters first would lose the match.
  ranking.TopUploaders[1].Name = users[1].name;
  GiveWinnerReward(ranking);
  EXPECT_EQ(Field(1, kUpload), 50000000 + 12345678);
  std::vector<std::string> lines = PostedLines();
  ASSERT_EQ(lines.size(), 8u);
  // Just the two control bytes turn into "?"; the printable "[2J" after the escape stays.
  EXPECT_EQ(lines[1], "The winner of this weeks Uploads is FIRST?[2JCALLER?.");
}

// GiveReward at 0 also silences the message and the progress lines, which are switched on here so
// that an empty result means something.
TEST_F(RewardTest, OffDoesNothing) {
  Settings.GiveReward = 0;
  Settings.WinnerMessage = 1;
  lumi::ShowProgress = true;
  const std::string before = env.FileBytes("/bbs/users.dat");
  GiveWinnerReward(ranking);
  EXPECT_EQ(env.FileBytes("/bbs/users.dat"), before);
  EXPECT_TRUE(PostedLines().empty());
  EXPECT_EQ(env.console, "");
}

TEST_F(RewardTest, MissingUsersDat) {
  env.Remove("/bbs/users.dat");
  // The run ends the program, so ExitCodeOf catches the exit code and the console can still be
  // checked afterwards.
  EXPECT_EQ(fixture::ExitCodeOf([this] { GiveWinnerReward(ranking); }), 1);
  EXPECT_EQ(env.console, "Can't find users.dat\nusers.dat is not in /bbs.\n");
}

}  // namespace
