// Forced weekly runs of the real binary with the reward on: the winner's record in users.dat after
// the run, the winner message behind the top message, and a failure after the reward was given.
#include <gtest/gtest.h>

#include "bbs_run.h"
#include "fixtures.h"
#include "message_reader.h"

namespace {

using fixture::TempBbs;
using fixture::User;

// USER 11 uploads most (11,000,033) and is the winner; place 10 is USER 02 (2,000,006). A second
// record named USER 11 comes later in the file.
std::vector<User> WeekUsers() {
  // With bases of 0 the totals are also the week's figures. Uploads rise and downloads fall with
  // the number, so uploader place p is USER 12-p and downloader place p is USER p; a reward that
  // reads the wrong table gives a different sum.
  std::vector<User> users;
  for (int i = 1; i <= 11; ++i) {
    std::string name = std::string("USER ") + (i < 10 ? "0" : "") + std::to_string(i);
    users.push_back({name, "TOWN", i * 1000003, (12 - i) * 500000, 0, 0, 0, 1000 * i});
  }
  // This record shows that the reward goes to the first match in file order. Its upload of 1 keeps
  // it out of the winner's place.
  users.push_back({"USER 11", "ELSEWHERE", 1, 0, 0, 0, 0, 5});
  return users;
}

// Index from 0 of the first USER 11 in WeekUsers.
constexpr size_t kWinner = 10;

enum Counter { kNone, kUpload, kDownload, kFree };

// users.dat after the run: every baseline is its total, the winner's counter changed by `amount`.
std::string AfterRun(std::vector<User> users, Counter counter, int32_t amount) {
  // The list is passed by value, so the caller's users stay as they were before the run.
  User& w = users[kWinner];
  // The sum is made in uint32_t, where it wraps; signed overflow would be undefined.
  auto add = [amount](int32_t& v) { v = static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(amount)); };
  if (counter == kUpload) add(w.upload);
  if (counter == kDownload) add(w.download);
  if (counter == kFree) add(w.free_bytes);
  // The baselines are copied after the reward is added, so a rewarded upload does not count as an
  // upload of the next week. With UL1 to UPLOAD the winner has 11000033 + 11000033 = 22000066 as
  // total and as baseline.
  for (User& u : users) {
    u.upload_base = u.upload;
    u.download_base = u.download;
  }
  return fixture::UsersDat(users);
}

class RewardRun : public ::testing::Test {
 protected:
  RewardRun() : bbs(LUMITOR_BIN) {}
  void SetUp() override { Build(WeekUsers()); }
  // The header's text_end and the number of text lines must agree, both 120 here, because a new
  // message starts where the last one ends. The header bytes are kept to compare with those of the
  // posted messages.
  void Build(const std::vector<User>& users) {
    bbs.Write("users.dat", fixture::UsersDat(users));
    bbs.Write("express.cf0", fixture::ExpressCf0({{2, "CONF2"}}));
    fixture::Header last;
    last.text_end = 120;
    template_header = fixture::MessageHeader(last, 4);
    bbs.Write("CONF2/msgbase/headers.dat", template_header);
    bbs.Write("CONF2/msgbase/msgtext.dat", fixture::MessageLines(std::vector<std::string>(120, "old")));
    bbs.Set("ScreenOutput", "0");
    bbs.Set("MakeFiles", "0");
    bbs.Set("GiveReward", "1");
    bbs.Set("WinnerMessage", "1");
  }
  // Index 0 is the message that Build put there, 1 the top message and 2 the winner message, if
  // there is one.
  std::vector<fixture::PostedMessage> Messages() { return fixture::ReadMessages(bbs.Path("CONF2")); }

  TempBbs bbs;
  std::string template_header;
};

TEST_F(RewardRun, EveryFormOfTheAmount) {
  // The place form multiplies a week upload. UL5*3 is USER 07 with 7000021 * 3 = 21000063, and
  // UL20 is held to place 10. A small "ul" selects the downloaders' table, where place 10 is USER
  // 10: 10000030 * 2 = 20000060. The constant form posts no winner message. The row of defaults
  // stands first, before any row has set the three values.
  struct Case {
    const char* amount;  // nullptr: the defaults UL10*2, TAKE, DOWNLOAD
    const char* mode;
    const char* target;
    Counter counter;
    int32_t change;
    bool winner_message;
  } cases[] = {
      {nullptr, nullptr, nullptr, kDownload, -4000012, true},
      {"UL1", "GIVE", "UPLOAD", kUpload, 11000033, true},
      {"C5000000", "GIVE", "FREE", kFree, 5000000, false},
      {"c5000000", "GIVE", "FREE", kFree, 5000000, false},
      {"C12x", "GIVE", "UPLOAD", kUpload, 0, false},
      {"UL10*2", "GIVE", "FREE", kFree, 4000012, true},
      {"UL5*3", "GIVE", "FREE", kFree, 21000063, true},
      {"DL3*4", "GIVE", "FREE", kFree, 12000036, true},  // the week upload of downloader place 3
      {"UL20*2", "GIVE", "FREE", kFree, 4000012, true},
      {"ul10*2", "GIVE", "FREE", kFree, 20000060, true},
      {"UL10x", "GIVE", "FREE", kFree, 2000006, true},
      {"UL10 *2", "GIVE", "FREE", kFree, 0, true},
      {"UL0", "GIVE", "FREE", kFree, 0, true},
      {"UL1", "GIVE", "XTRA", kNone, 11000033, true},  // no counter, the message still tells
      {"C99999999", "TAKE", "FREE", kFree, -99999999, false},  // the counter goes negative
  };
  for (const Case& c : cases) {
    // The last run moved the baselines, changed a counter and added messages, so each case needs
    // fresh files.
    SetUp();
    if (c.amount != nullptr) {
      bbs.Set("RewardAmount", c.amount);
      bbs.Set("RewardMode", c.mode);
      bbs.Set("RewardTarget", c.target);
    }
    const std::string label = c.amount ? c.amount : "defaults";
    fixture::RunResult r = bbs.Run({"/F"});
    EXPECT_EQ(r.exit_code, 0) << label << r.output;
    // The whole file is compared, so a change to any other user or field fails as well.
    EXPECT_EQ(bbs.Read("users.dat"), AfterRun(WeekUsers(), c.counter, c.change)) << label;
    std::vector<fixture::PostedMessage> all = Messages();
    // An assertion and not an expectation, since the lines below index the list by this count.
    ASSERT_EQ(all.size(), c.winner_message ? 3u : 2u) << label;
    if (!c.winner_message) continue;
    const fixture::PostedMessage& top = all[1];
    const fixture::PostedMessage& win = all[2];
    // The first figure is the winner's own week, whichever place the reward was worked out from.
    // The second keeps its sign, so a TAKE shows a negative number.
    EXPECT_EQ(win.lines, (std::vector<std::string>{"", "The winner of this weeks Uploads is USER 11.", "",
                                                   "His Upload this week was : 11000033 Bytes",
                                                   "and he gets              : " + std::to_string(c.change) + " Bytes",
                                                   "", "Keep Up the good UL:s!", ""}))
        << label;
    // The second message takes the first as its template.
    EXPECT_EQ(win.text_start, top.text_end) << label;
    // The end is the line after the last, so the eight lines of the text give start + 8.
    EXPECT_EQ(win.text_end, top.text_end + 8) << label;
    EXPECT_EQ(win.subject, "The Winner!");
    // These 24 bytes have gone through two copies, from the first header to the top message and
    // from there to this one.
    EXPECT_EQ(win.header.substr(119, 24), template_header.substr(119, 24)) << label;
  }
}

// WinnerMessage is still on from Build, so it is GiveReward alone that keeps the message back. The
// baselines move all the same.
TEST_F(RewardRun, OffGivesNothingAndPostsNoWinnerMessage) {
  bbs.Set("GiveReward", "0");
  fixture::RunResult r = bbs.Run({"/F"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(bbs.Read("users.dat"), AfterRun(WeekUsers(), kNone, 0));
  EXPECT_EQ(Messages().size(), 2u);
}

TEST_F(RewardRun, WeekWithoutUploads) {
  std::vector<User> users = WeekUsers();
  // A baseline equal to the total makes the week's upload 0 for everyone, though the totals stay
  // high.
  for (User& u : users) u.upload_base = u.upload;
  for (const char* amount : {"UL1", "C5000000"}) {
    Build(users);
    bbs.Set("RewardAmount", amount);
    bbs.Set("RewardMode", "GIVE");
    bbs.Set("RewardTarget", "UPLOAD");
    fixture::RunResult r = bbs.Run({"/F"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(bbs.Read("users.dat"), AfterRun(users, kNone, 0)) << amount;
    std::vector<fixture::PostedMessage> all = Messages();
    // The place form still reports the week, with the placeholder name and zero sums; the constant
    // form adds no message, as in other weeks.
    if (std::string(amount) == "UL1") {
      ASSERT_EQ(all.size(), 3u);
      EXPECT_EQ(all[2].lines[1], "The winner of this weeks Uploads is NO UPLOAD.");
      EXPECT_EQ(all[2].lines[3], "His Upload this week was : 0 Bytes");
      EXPECT_EQ(all[2].lines[4], "and he gets              : 0 Bytes");
    } else {
      EXPECT_EQ(all.size(), 2u);
    }
  }
}

TEST_F(RewardRun, AWinnerConferenceWithoutABaseChangesNothingAndTheDaysRerunWorks) {
  bbs.Set("RewardAmount", "UL1");
  bbs.Set("RewardMode", "GIVE");
  bbs.Set("RewardTarget", "UPLOAD");
  // express.cf0 lists conference 2 alone, so 7 has no folder.
  bbs.Set("WinnerConference", "7");
  bbs.Set("RunDay", "2");  // 2024-03-05 is a Tuesday
  // The copies are taken after the last Set, so that a difference can come only from the run
  // itself.
  const std::string users = bbs.Read("users.dat"), exe = bbs.Read("lumitor");
  const std::string headers = bbs.Read("CONF2/msgbase/headers.dat"), text = bbs.Read("CONF2/msgbase/msgtext.dat");
  fixture::RunResult r = bbs.Run({});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output,
            fixture::WithFailedRunLine("Cannot find headers.dat.\nConference 7 has no folder in express.cf0.\n"));
  // Checked before the reward: the top message is taken back too, and the day is not used up.
  EXPECT_EQ(bbs.Read("users.dat"), users);
  EXPECT_EQ(bbs.Read("CONF2/msgbase/headers.dat"), headers);
  EXPECT_EQ(bbs.Read("CONF2/msgbase/msgtext.dat"), text);
  EXPECT_EQ(bbs.Read("lumitor"), exe);

  bbs.Set("WinnerConference", "2");
  // Run without /F like the failed one, on the same day, so it publishes only if that day is still
  // open. In the line it prints, each user's bytes are cut to whole megabytes before they are
  // added: the downloads come to 33000000 bytes but give 5+5+4+4+3+3+2+2+1+1 = 30.
  r = bbs.Run({});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  // The run's line on stderr names the winner and the reward.
  EXPECT_EQ(r.output,
            "lumitor: week of 2024-03-05 published: up 66 MB, down 30 MB, winner USER 11 (+11000033 bytes)\n");
  EXPECT_EQ(bbs.Read("users.dat"), AfterRun(WeekUsers(), kUpload, 11000033));
  std::vector<fixture::PostedMessage> all = Messages();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2].lines[1], "The winner of this weeks Uploads is USER 11.");
}

}  // namespace
