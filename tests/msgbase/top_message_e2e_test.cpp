// Forced weekly runs of the real binary on message bases built here: the posted top message line by
// line, the header against its template, a base that cannot be used (and users.dat after that), and
// conference folders given as DOS paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "bbs_run.h"
#include "fixtures.h"
#include "message_reader.h"
#include "os/version.h"

namespace {

using fixture::Le32;
using fixture::TempBbs;

// Totals come first, then the baselines they are counted from. BETA's week of downloads is
// 3,000,000 - 1,000,000 = 2,000,000; GAMMA moved nothing and must not appear in the lists.
const std::vector<fixture::User> kUsers = {
    {"ALPHA", "TOWN", 5000000, 1000000, 0, 0, 0, 0},
    {"BETA", "CITY", 12345678, 3000000, 0, 1000000, 0, 0},
    {"GAMMA", "VILLAGE", 0, 0, 0, 0, 1, 0},
};

// The same users after the weekly reset: the baselines are the totals.
std::string ResetUsers() {
  // With each baseline equal to its total, the next week starts from zero. A successful run must
  // leave exactly these bytes in users.dat, a failed one the bytes from before.
  std::vector<fixture::User> users = kUsers;
  for (auto& u : users) {
    u.upload_base = u.upload;
    u.download_base = u.download;
  }
  return fixture::UsersDat(users);
}

// Cuts a long text as well as filling a short one, so the names keep their column.
std::string Pad(std::string s, size_t n) { return s.size() >= n ? s.substr(0, n) : s + std::string(n - s.size(), ' '); }
// Fills only and never cuts: a number too long for its column would widen the line rather than
// lose digits.
std::string Right(std::string s, size_t n) { return s.size() >= n ? s : std::string(n - s.size(), ' ') + s; }
// One rank of both lists, uploads on the left and downloads on the right. With the fills at their
// full width the line has 77 characters.
std::string Both(int p, const std::string& up, const std::string& ub, const std::string& down, const std::string& db) {
  std::string place = Right(std::to_string(p), 2);
  return " " + place + ". " + Pad(up, 19) + " " + Right(ub, 13) + " " + place + ". " + Pad(down, 19) + " " +
         Right(db, 13) + " ";
}

// The line that each run here leaves on stderr.
const std::string kPublished =
    "lumitor: week of 2024-03-05 published: up 17 MB, down 3 MB, winner BETA (no reward)\n";

// 1 + 77 + 1 = 79 characters, the widest line that the message may have.
const std::string kSeparator = "-" + std::string(77, '=') + "-";

// The whole expected message: 20 lines with the week's megs and 17 without, the closing empty line
// included.
std::vector<std::string> TopMessage(bool week_megs) {
  std::vector<std::string> lines = {
      "          Lumitor v" + std::string(plat::kVersion) + "  -  Updated on 05-03-2024 10:00:00 (Week 9)",
      "",
      "  #  UPLOADER            BYTES          #  DOWNLOADER          BYTES     ",
      kSeparator,
      Both(1, "BETA", "12,345,678", "BETA", "2,000,000"),
      Both(2, "ALPHA", "5,000,000", "ALPHA", "1,000,000"),
  };
  // Only two users moved anything, so places 3 to 10 are filled with the texts for an empty place.
  for (int p = 3; p <= 10; ++p) lines.push_back(Both(p, "NO UPLOAD", "0", "NO DOWNLOAD", "0"));
  lines.push_back(kSeparator);
  // The week's sums are 17,345,678 bytes up and 3,000,000 down, shown as 17 and 3. The block
  // brings its own separator, hence three lines.
  if (week_megs) {
    lines.push_back(" Total Week Uploads   : [17] Megs.");
    lines.push_back(" Total Week Downloads : [3] Megs.");
    lines.push_back(kSeparator);
  }
  lines.push_back(" Coded by : Quennick [V O R T A S]");
  // Not part of the list itself: this is the empty line that ends each message, and the reader
  // returns it too.
  lines.push_back("");
  return lines;
}

// The clock under libfaketime runs on from the given time; on a slow machine some seconds may pass
// before the title is made.
void SteadyClock(std::vector<std::string>& lines) {
  if (lines.empty()) return;
  // Only the last digit of the seconds is set to 0, so a title made from 10:00:00 to 10:00:09
  // compares equal. A later one stays as it is and fails the test.
  auto at = lines[0].find("10:00:0");
  if (at != std::string::npos && at + 8 <= lines[0].size()) lines[0][at + 7] = '0';
}

class TopMessageRun : public ::testing::Test {
 protected:
  TopMessageRun() : bbs(LUMITOR_BIN) {}
  // Builds the BBS directly in the temporary folder. Tests with several cases call it again, since
  // a run changes both the base and users.dat.
  void SetUp() override { Build(""); }

  // The BBS in `sub` (relative to the temporary folder), conference 2 in `folder` below it.
  void Build(const std::string& sub, const std::string& folder_text = "CONF2", const std::string& folder = "CONF2") {
    // Either empty or ending in a slash, so it can stand in front of any name.
    root = sub.empty() ? "" : sub + "/";
    bbs.Write(root + "users.dat", fixture::UsersDat(kUsers));
    // The folder text goes into express.cf0 as given, while the files go to the real folder on
    // disk; the two differ in the tests of DOS paths.
    bbs.Write(root + "express.cf0", fixture::ExpressCf0({{0, "MAIN"}, {2, folder_text}}));
    fixture::Header older;
    older.text_end = 110;
    fixture::Header last;
    last.subject = "Last week";
    last.text_start = 110;
    // Equals the 120 lines written below, so a run on the untouched base must start its message at
    // 120.
    last.text_end = 120;
    template_header = fixture::MessageHeader(last, 3);
    headers_path = root + folder + "/msgbase/headers.dat";
    text_path = root + folder + "/msgbase/msgtext.dat";
    bbs.Write(headers_path, fixture::MessageHeader(older, 1) + template_header);
    bbs.Write(text_path, fixture::MessageLines(std::vector<std::string>(120, "old line")));
    // With these two off, a test can compare the whole output with kPublished or with an error
    // text.
    bbs.Set("ScreenOutput", "0");
    bbs.Set("MakeFiles", "0");
  }

  // New headers are appended, so the last one read is the message that the run posted.
  fixture::PostedMessage Last() { return fixture::ReadMessages(bbs.Path(root + "CONF2")).back(); }

 public:
  // Public because the case tables below use lambdas that reach these members through a
  // TopMessageRun reference, which protected access would not allow.
  TempBbs bbs;
  std::string root, headers_path, text_path, template_header;
};

TEST_F(TopMessageRun, PostsTheListsSideBySide) {
  struct Case {
    bool week_megs;
    bool is_private;
    // The message starts at 120, so it ends at 120 + 20 = 140 with the megs block and at 120 + 17
    // = 137 without it.
    int32_t text_end;
  } cases[] = {{true, false, 140}, {false, true, 137}};
  for (const Case& c : cases) {
    // The round before has posted a message and moved the baselines; without a new BBS this week
    // would have no bytes left to rank.
    SetUp();
    bbs.Set("MessageWeekMegs", c.week_megs ? "1" : "0");
    bbs.Set("MessagePrivate", c.is_private ? "1" : "0");
    bbs.Set("MessageTo", "ALL CALLERS");
    bbs.Set("MessageFrom", "The Sysop");
    fixture::RunResult r = bbs.Run({"/F"});
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output, kPublished);
    fixture::PostedMessage m = Last();
    SteadyClock(m.lines);
    EXPECT_EQ(m.lines, TopMessage(c.week_megs));
    EXPECT_EQ(m.text_start, 120);
    EXPECT_EQ(m.text_end, c.text_end);
    EXPECT_EQ(m.to, "ALL CALLERS");
    EXPECT_EQ(m.from, "The Sysop");
    EXPECT_EQ(m.subject, "Lumitor Upload & Downloaders");
    EXPECT_EQ(m.is_private, c.is_private);
    // Character 18, the last digit of the seconds, is left out of the comparison because the clock
    // runs on; all the others are fixed.
    EXPECT_TRUE(m.posted_at.size() == 24 && m.posted_at.compare(0, 18, "Tue Mar 05 10:00:0") == 0 &&
                m.posted_at.compare(19, 5, " 2024") == 0)
        << m.posted_at;
    // These 24 bytes are not set by the writer and must be the template's, while byte 118 and
    // bytes 144 and 145 are set to zero.
    EXPECT_EQ(m.header.substr(119, 24), template_header.substr(119, 24));
    EXPECT_EQ(m.header[118], 0);
    EXPECT_EQ(m.header.substr(144, 2), std::string(2, '\0'));
    for (const std::string& line : m.lines) EXPECT_LE(line.size(), 79u);
    EXPECT_EQ(bbs.Read("users.dat"), ResetUsers());
  }
}

TEST_F(TopMessageRun, MessageOffLeavesTheBase) {
  // The week is still closed without a message: the same line is published and the baselines move.
  bbs.Set("MakeMessage", "0");
  // Without a message base at all the run does not even look for it.
  std::filesystem::remove_all(bbs.Path("CONF2"));
  fixture::RunResult r = bbs.Run({"/F"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output, kPublished);
  EXPECT_EQ(bbs.Read("users.dat"), ResetUsers());
}

TEST_F(TopMessageRun, NewTextAfterOrphanedLines) {
  // Ten lines more than the last header accounts for. The message must start at the real end, 130,
  // and end at 130 + 20 = 150.
  bbs.Write(text_path, fixture::MessageLines(std::vector<std::string>(130, "old line")));
  fixture::RunResult r = bbs.Run({"/F"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  fixture::PostedMessage m = Last();
  EXPECT_EQ(m.text_start, 130);
  EXPECT_EQ(m.text_end, 150);
  EXPECT_EQ(m.lines.front().substr(0, 19), "          Lumitor v");
  EXPECT_EQ(bbs.Read(text_path).size(), 150u * 81);
}

TEST_F(TopMessageRun, UnusableBaseEndsTheRunAndKeepsTheWeek) {
  struct Case {
    const char* what;
    std::function<void(TopMessageRun&)> setup;
    // A string and not a literal, because some texts contain the temporary folder's path.
    std::string output;
  } cases[] = {
      {"no headers.dat", [](TopMessageRun& t) { std::filesystem::remove(t.bbs.Path(t.headers_path)); },
       "Cannot find headers.dat.\nheaders.dat is not in " + bbs.dir + "/CONF2/msgbase.\n"},
      {"empty headers.dat", [](TopMessageRun& t) { t.bbs.Write(t.headers_path, ""); },
       "This program cannot handle headers.dat if its empty.\n"},
      {"no msgtext.dat", [](TopMessageRun& t) { std::filesystem::remove(t.bbs.Path(t.text_path)); },
       "Cannot find Msgtext.dat.\nmsgtext.dat is not in " + bbs.dir + "/CONF2/msgbase.\n"},
      {"no folder for the conference",
       [](TopMessageRun& t) { t.bbs.Write("express.cf0", fixture::ExpressCf0({{0, "MAIN"}})); },
       "Cannot find headers.dat.\nConference 2 has no folder in express.cf0.\n"},
  };
  for (const Case& c : cases) {
    SetUp();
    c.setup(*this);
    // Read after the damage, so the comparison shows what the run itself changed.
    const std::string users = bbs.Read("users.dat");
    const std::string headers = bbs.Read(headers_path);
    const std::string text = bbs.Read(text_path);
    fixture::RunResult r = bbs.Run({"/F"});
    EXPECT_EQ(r.exit_code, 1) << c.what;
    EXPECT_EQ(r.output, fixture::WithFailedRunLine(c.output)) << c.what;
    // The baselines must not move when the post fails: the week's bytes would be gone from the
    // next ranking without ever having been published.
    EXPECT_EQ(bbs.Read("users.dat"), users) << c.what;
    EXPECT_EQ(bbs.Read(headers_path), headers) << c.what;
    EXPECT_EQ(bbs.Read(text_path), text) << c.what;
  }
}

TEST_F(TopMessageRun, RerunAfterTheBaseIsMendedRanksTheSameWeek) {
  const std::string headers = bbs.Read(headers_path);
  std::filesystem::remove(bbs.Path(headers_path));
  // The failed run is the point of this test: it must leave users.dat so that the second run finds
  // the same week.
  EXPECT_EQ(bbs.Run({"/F"}).exit_code, 1);
  bbs.Write(headers_path, headers);
  fixture::RunResult r = bbs.Run({"/F"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  fixture::PostedMessage m = Last();
  SteadyClock(m.lines);
  // The lines with the week's megs are expected although the test does not set MessageWeekMegs.
  EXPECT_EQ(m.lines, TopMessage(true));
  EXPECT_EQ(bbs.Read("users.dat"), ResetUsers());
}

TEST_F(TopMessageRun, DosFoldersWithDriveLetters) {
  // The emulator mounts dosc as drive C:; the BBS is C:\BBS and its conference C:\BBS\CONF2, with
  // the names in upper case as DOS made them.
  struct Case {
    // The first four cases name the same folder: in upper case, in lower case, without a drive
    // letter, and with the drive mapped by hand. The last two must fail, one for a wrong mapping
    // and one for a missing folder.
    const char* folder_text;
    std::vector<std::string> env;  // "@" stands for the temporary folder
    std::string output;            // "" for a posted message
  } cases[] = {
      {"C:\\BBS\\CONF2", {}, ""},
      {"c:\\bbs\\conf2", {}, ""},
      {"\\BBS\\CONF2", {}, ""},
      {"C:\\BBS\\CONF2", {"LUMITOR_DRIVE_C=@/dosc"}, ""},
      {"C:\\BBS\\CONF2", {"LUMITOR_DRIVE_C=@/elsewhere"},
       "Cannot find headers.dat.\nFolder C:\\BBS\\CONF2 not found on drive C: = @/elsewhere (LUMITOR_DRIVE_C).\n"},
      {"C:\\BBS\\CONF9", {},
       "Cannot find headers.dat.\nFolder C:\\BBS\\CONF9 not found at or above @/dosc/BBS; map drive C: with "
       "LUMITOR_DRIVE_C=<host folder>.\n"},
  };
  // The temporary folder is known only at run time, so the table holds "@" and the path is put in
  // here, for the environment and the expected output alike.
  auto at = [this](std::string s) {
    for (size_t i; (i = s.find('@')) != std::string::npos;) s.replace(i, 1, bbs.dir);
    return s;
  };
  // The copy stays beside the drive's folder; it is the copy of the board in C:\BBS.
  bbs.Set("BoardFolder", bbs.Path("dosc/BBS"));
  for (const Case& c : cases) {
    std::filesystem::remove_all(bbs.Path("dosc"));
    // The folder exists but stays empty, so the wrong mapping fails on the path below the drive
    // and not on the drive itself.
    std::filesystem::create_directories(bbs.Path("elsewhere"));
    Build("dosc/BBS", c.folder_text, "CONF2");
    // The files are renamed before their folder, because these paths still go through the
    // lower-case msgbase.
    std::filesystem::rename(bbs.Path("dosc/BBS/CONF2/msgbase/headers.dat"), bbs.Path("dosc/BBS/CONF2/msgbase/HEADERS.DAT"));
    std::filesystem::rename(bbs.Path("dosc/BBS/CONF2/msgbase/msgtext.dat"), bbs.Path("dosc/BBS/CONF2/msgbase/MSGTEXT.DAT"));
    std::filesystem::rename(bbs.Path("dosc/BBS/CONF2/msgbase"), bbs.Path("dosc/BBS/CONF2/MSGBASE"));
    std::vector<std::string> env;
    for (const std::string& e : c.env) env.push_back(at(e));
    const std::string users = bbs.Read("dosc/BBS/users.dat");
    // The run starts inside dosc/BBS; without a mapping, drive C: is worked out from that folder.
    fixture::RunResult r = bbs.Run({"/F"}, "2024-03-05 10:00:00", env, "dosc/BBS");
    EXPECT_EQ(r.output, c.output.empty() ? kPublished : fixture::WithFailedRunLine(at(c.output))) << c.folder_text;
    std::vector<fixture::PostedMessage> all = fixture::ReadMessages(bbs.Path("dosc/BBS/CONF2"));
    if (c.output.empty()) {
      EXPECT_EQ(r.exit_code, 0) << c.folder_text;
      // Two messages from Build and the one just posted. A failed run must leave the two.
      ASSERT_EQ(all.size(), 3u) << c.folder_text;
      EXPECT_EQ(all[2].text_start, 120);
      EXPECT_EQ(all[2].lines.size(), 20u);
    } else {
      EXPECT_EQ(r.exit_code, 1) << c.folder_text;
      EXPECT_EQ(all.size(), 2u) << c.folder_text;
      EXPECT_EQ(bbs.Read("dosc/BBS/users.dat"), users) << c.folder_text;
    }
  }
}

}  // namespace
