// The Atom feed of the weekly runs, FeedFile with the history on, read by a real feed parser
// (python3-feedparser, for the system's python3): one entry per week with its winners and totals, the last 52 of them, and
// the board's name in its title; without a history the week alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bbs_run.h"
#include "fixtures.h"
#include "history/history.h"
#include "shell_tools.h"
#include "stored_area_file.h"
#include "users/user_file.h"

namespace {

namespace fs = std::filesystem;
using fixture::RunShell;
using fixture::ShellQuote;

// The feed as feedparser reads it: whether it took it as valid Atom 1.0, the feed's title and
// author, and one line per entry of its title, id, date and the words of its content that count.
const char kReadFeed[] = R"(
import feedparser, re, sys
d = feedparser.parse(sys.argv[1])
print(d.bozo, d.version, len(d.entries), d.feed.title, d.feed.author, d.feed.id.endswith(sys.argv[2]))
ids = set()
for e in d.entries:
    ids.add(e.id)
    text = re.sub('<[^>]+>', ' ', e.content[0].value)
    print(e.title, '|', e.id[len(d.feed.id):], '|', e.updated, '|', e.content[0].type, '|', ' '.join(text.split())[:120])
print('distinct ids', len(ids))
)";

class Feed : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture::WriteSampleBbs(bbs.dir);
    for (auto [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"RunDay", "1"}, {"ScreenOutput", "0"}, {"MakeMessage", "0"}, {"KeepHistory", "1"},
             {"FeedFile", "www/feed xml.atom"}, {"BoardName", "Nordic Star <BBS>"}})
      bbs.Set(name, value);
    fs::create_directory(bbs.Path("www"));
    fixture::WriteFile(bbs.Path("read_feed.py"), kReadFeed);
  }
  // Week n's transfers: caller n % 4 of the file uploads most.
  void AddWeek(int n) {
    std::string users = fixture::ReadFile(bbs.Path("users.dat"));
    for (size_t r = 0; (r + 1) * lumi::kUserRecordSize <= users.size(); ++r) {
      char* rec = users.data() + r * lumi::kUserRecordSize;
      auto add = [&](size_t field, int32_t bytes) {
        int32_t v = fixture::Le32(users, r * lumi::kUserRecordSize + field) + bytes;
        for (int i = 0; i < 4; ++i) rec[field + i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
      };
      add(lumi::user::UploadBytes, static_cast<int32_t>((r == static_cast<size_t>(n % 4) ? 9 : 1) * 1048576));
      add(lumi::user::DownloadBytes, static_cast<int32_t>(2 * 1048576));
    }
    fixture::WriteFile(bbs.Path("users.dat"), users);
  }
  // Monday n of the weeks from 2024-01-01 on.
  static std::string Monday(int n) {
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 31};
    int y = 2024, m = 0, d = 1 + 7 * n;
    while (d > kDays[m]) d -= kDays[m++];
    if (m >= 12) m -= 12, ++y;
    return lumi::IsoDate(y, m + 1, d);
  }
  void RunWeek(int n) {
    AddWeek(n);
    fixture::RunOptions o;
    o.when = Monday(n) + " 10:00:00";
    fixture::RunResult r = bbs.Run({}, o);
    ASSERT_EQ(r.exit_code, 0) << Monday(n) << ": " << r.output;
  }
  std::string Read() {
    // The parser writes file:/// as file://: the path's end is compared.
    const std::string url = bbs.dir + "/www/feed%20xml.atom";
    fixture::Shell r = RunShell("cd " + ShellQuote(bbs.dir) + " && /usr/bin/python3 read_feed.py " +
                                ShellQuote(bbs.Path("www/feed xml.atom")) + " " + ShellQuote(url));
    EXPECT_EQ(r.code, 0) << r.out;
    return r.out;
  }
  fixture::TempBbs bbs{LUMITOR_BIN};
};

TEST_F(Feed, FiftyTwoWeeksGiveFiftyTwoEntriesAndTheFiftyThirdDropsTheOldest) {
  if (RunShell("/usr/bin/python3 -c 'import feedparser'").code != 0) GTEST_SKIP() << "python3-feedparser is not installed";
  for (int n = 0; n < 52; ++n) RunWeek(n);
  std::string feed = Read();
  const std::string head = "False atom10 52 Nordic Star <BBS>: Top uploaders and downloaders Nordic Star <BBS> True\n";
  ASSERT_EQ(feed.substr(0, head.size()), head) << feed;
  // Newest first: week 51 ran on 2024-12-23, and caller 51 % 4 = 3 uploaded most: 9 MiB of the 28
  // that the 20 callers uploaded, each downloading 2.
  const std::string newest = feed.substr(head.size(), feed.find('\n', head.size()) + 1 - head.size());
  EXPECT_EQ(newest.substr(0, newest.find(" | ")), "Week of 2024-12-23: NIGHT OWL uploaded most") << feed;
  EXPECT_NE(newest.find(" | #2024-12-23 | 2024-12-23T00:00:00Z | text/html | "), std::string::npos) << newest;
  EXPECT_NE(newest.find("28 MB uploaded, 40 MB downloaded."), std::string::npos) << newest;
  EXPECT_NE(newest.find("Uploaders NIGHT OWL (HILLCREST), 9,437,184 bytes up"), std::string::npos) << newest;
  EXPECT_NE(feed.find("| #2024-01-01 |"), std::string::npos);
  EXPECT_NE(feed.find("distinct ids 52\n"), std::string::npos) << feed;

  RunWeek(52);
  feed = Read();
  EXPECT_EQ(feed.substr(0, 19), "False atom10 52 Nor");
  EXPECT_NE(feed.find("| #2024-12-30 |"), std::string::npos) << feed;
  EXPECT_EQ(feed.find("| #2024-01-01 |"), std::string::npos) << feed;
  EXPECT_NE(feed.find("| #2024-01-08 |"), std::string::npos) << feed;
  // Staged and placed as the page is: nothing of it is left beside it.
  for (const char* left : {"www/feed xml.atom.new", "www/feed xml.atom.old"}) EXPECT_FALSE(fs::exists(bbs.Path(left))) << left;
}

TEST_F(Feed, WithoutAHistoryTheFeedHoldsTheWeekAlone) {
  if (RunShell("/usr/bin/python3 -c 'import feedparser'").code != 0) GTEST_SKIP() << "python3-feedparser is not installed";
  bbs.Set("KeepHistory", "0");
  bbs.Set("BoardName", "");
  RunWeek(0);
  RunWeek(1);
  const std::string feed = Read();
  EXPECT_EQ(feed.substr(0, feed.find('\n') + 1), "False atom10 1 Top uploaders and downloaders Lumitor True\n") << feed;
  EXPECT_NE(feed.find("| #2024-01-08 |"), std::string::npos) << feed;
  EXPECT_FALSE(fs::exists(bbs.Path("lumitor.db")));
}

}  // namespace
