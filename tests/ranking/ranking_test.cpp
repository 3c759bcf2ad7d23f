#include "ranking/ranking.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fake_platform_test.h"

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fixtures.h"
#include "os/fake_env.h"
#include "run/lumitor.h"
#include "settings/stored_area.h"
#include "users/user_file.h"

namespace {

using fixture::User;

// A user whose week figures are `up` and `down`: totals above baselines by that much.
User Week(std::string name, std::string location, int32_t up, int32_t down, uint8_t excluded = 0) {
  return User{name, location, 700000000 + up, 300000000 + down, 700000000, 300000000, excluded, 0};
}

struct Place {
  std::string name, location;
  int32_t value;
};

class RankingTest : public fixture::FakePlatformTest {
 protected:
  void SetUp() override {
    FakePlatformTest::SetUp();
    lumi::ShowProgress = false;
    env = plat::FakeEnv();
    ranking.EntryList.clear();
  }

  void Rank(const std::vector<User>& users, const std::string* leechers = nullptr) {
    if (!env.HasFile("/bbs/users.dat")) env.AddFile("/bbs/users.dat", fixture::UsersDat(users));
    if (leechers) env.AddFile("/bbs/leechers.dat", *leechers);
    env.AddFile("/bbs/express.cf0", "");
    files = std::make_unique<lumi::RunFiles>();
    lumi::OpenRunFiles(*files);
    lumi::ComputeWeekTotals(ranking, *files);
    lumi::LoadEntries(ranking, *files);
    lumi::SortTopUploaders(ranking);
    lumi::SortTopDownloaders(ranking);
  }

  void TearDown() override {
    files.reset();
    FakePlatformTest::TearDown();
  }

  static void ExpectTable(const lumi::TopTable& table, const std::vector<Place>& want, bool upload) {
    ASSERT_EQ(want.size(), 10u);
    for (size_t p = 1; p <= 10; ++p) {
      const lumi::TopEntry& e = table[p];
      EXPECT_EQ(e.Name.view(), want[p - 1].name) << "place " << p;
      EXPECT_EQ(e.Location.view(), want[p - 1].location) << "place " << p;
      EXPECT_EQ(upload ? e.WeekUpload : e.WeekDownload, want[p - 1].value) << "place " << p;
    }
  }


  std::unique_ptr<lumi::RunFiles> files;
};

TEST_F(RankingTest, FourUsersPlaceTheClosingEntryAndNegativeValues) {
  Rank({Week("A", "TOWN A", 5000000, 0), Week("B", "TOWN B", 0, 2000000), Week("C", "TOWN C", 5000000, 2000000),
        Week("D", "TOWN D", -300, 0)});
  std::vector<Place> up = {{"A", "TOWN A", 5000000}, {"C", "TOWN C", 5000000}, {"NO UPLOAD", "TOWN B", 0},
                           {"NO UPLOAD", "", 0},       {"D", "TOWN D", -300}};
  while (up.size() < 10) up.push_back({"NO UPLOAD", "", 0});
  std::vector<Place> down = {{"C", "TOWN C", 2000000}, {"B", "TOWN B", 2000000}, {"NO DOWNLOAD", "TOWN A", 0},
                             {"NO DOWNLOAD", "", 0},     {"NO DOWNLOAD", "TOWN D", 0}};
  while (down.size() < 10) down.push_back({"NO DOWNLOAD", "", 0});
  ExpectTable(ranking.TopUploaders, up, true);
  ExpectTable(ranking.TopDownloaders, down, false);
  EXPECT_EQ(ranking.WeekUploadMegs, 10);
  EXPECT_EQ(ranking.WeekDownloadMegs, 4);
  EXPECT_EQ(ranking.EntryCount, 4);
  // The tables hold copies: freeing the list leaves them alone.
  lumi::FreeEntries(ranking);
  EXPECT_EQ(ranking.TopUploaders[5].Name.view(), "D");
  EXPECT_TRUE(ranking.EntryList.empty());
}

TEST_F(RankingTest, NobodyRankedFillsBothTablesButCountsTheTotals) {
  std::string leechers = "leech\r\n";
  struct Case {
    const char* what;
    std::vector<User> users;
    int32_t up_megs, down_megs;
  } cases[] = {
      {"empty users.dat", {}, 0, 0},
      {"excluded and leechers", {Week("SYSOP", "HERE", 7000000, 3000000, 1), Week("LEECH", "THERE", 2500000, -4000000)},
       9, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Rank(c.users, &leechers);
    EXPECT_EQ(ranking.EntryCount, 0);
    for (size_t p = 1; p <= 10; ++p) {
      for (const auto* e : {&ranking.TopUploaders[p], &ranking.TopDownloaders[p]}) {
        EXPECT_EQ(e->Location.view(), "");
        EXPECT_EQ(e->WeekUpload, 0);
        EXPECT_EQ(e->WeekDownload, 0);
      }
      EXPECT_EQ(ranking.TopUploaders[p].Name.view(), "NO UPLOAD");
      EXPECT_EQ(ranking.TopDownloaders[p].Name.view(), "NO DOWNLOAD");
    }
    EXPECT_EQ(ranking.WeekUploadMegs, c.up_megs);
    EXPECT_EQ(ranking.WeekDownloadMegs, c.down_megs);
    TearDown();
  }
}

TEST_F(RankingTest, TheWeeksAreTheDeltasAndUsersDatStaysAsItWas) {
  std::vector<User> users = {
      {"ONE", "X", 1999999, 999999, 0, 0, 0, 5},
      {"TWO", "Y", -1500000, 100, 0, 0, 1, 6},
      // Counters lowered by the host: a negative delta.
      {"THREE", "Z", 10, 20, 2000010, 20, 0, 7},
      // 32-bit two's-complement: the most negative total minus one baseline byte.
      {"FOUR", "W", -2147483647 - 1, 0, 1, 0, 0, 8},
  };
  // Bytes at the end that do not fill a record are not a user.
  const std::string tail(100, '\x5a');
  env.AddFile("/bbs/users.dat", fixture::UsersDat(users) + tail);
  Rank(users);
  // The ranking is planned in memory: users.dat is only read.
  EXPECT_EQ(env.FileBytes("/bbs/users.dat"), fixture::UsersDat(users) + tail);
  EXPECT_EQ(ranking.EntryCount, 3);
  const int32_t deltas[][2] = {{1999999, 999999}, {-1500000, 100}, {-2000000, 0}, {2147483647, 0}};
  for (size_t i = 0; i < 4; ++i) {
    auto e = std::find_if(ranking.EntryList.begin(), ranking.EntryList.end(),
                          [&](const lumi::TopEntry& t) { return t.Name.view() == users[i].name; });
    if (i == 1) {
      EXPECT_EQ(e, ranking.EntryList.end());  // excluded
      continue;
    }
    ASSERT_NE(e, ranking.EntryList.end()) << i;
    EXPECT_EQ(e->WeekUpload, deltas[i][0]) << i;
    EXPECT_EQ(e->WeekDownload, deltas[i][1]) << i;
  }
  // 1 + (-1) + (-2) + 2147, truncated per user; 0 + 0 + 0 + 0.
  EXPECT_EQ(ranking.WeekUploadMegs, 1 - 1 - 2 + 2147);
  EXPECT_EQ(ranking.WeekDownloadMegs, 0);
}

TEST_F(RankingTest, FewAndManyUsers) {
  // Three users: the closing entry at place 4, fill places behind it.
  Rank({Week("U1", "L1", 3, 0), Week("U2", "L2", 2, 0), Week("U3", "L3", 1, 0)});
  std::vector<Place> up = {{"U1", "L1", 3}, {"U2", "L2", 2}, {"U3", "L3", 1}};
  while (up.size() < 10) up.push_back({"NO UPLOAD", "", 0});
  ExpectTable(ranking.TopUploaders, up, true);
  TearDown();

  // 600 rankable users, far more than ten places: every one is held, the best are the last records,
  // and the closing entry never shows.
  SetUp();
  std::vector<User> users;
  for (int i = 0; i < 600; ++i)
    users.push_back(Week("USER " + std::to_string(i), "CITY", 1000 + i, i % 7 == 0 ? 5000 : 0));
  Rank(users);
  EXPECT_EQ(ranking.EntryCount, 600);
  EXPECT_EQ(ranking.EntryList.size(), 601u);
  for (size_t p = 1; p <= 10; ++p) {
    EXPECT_EQ(ranking.TopUploaders[p].Name.view(), "USER " + std::to_string(600 - p));
    EXPECT_EQ(ranking.TopUploaders[p].WeekUpload, static_cast<int32_t>(1600 - p));
  }
  // Equal downloads stand in the uploaders' order: the greatest upload first.
  const int want_down[] = {595, 588, 581, 574, 567, 560, 553, 546, 539, 532};
  for (size_t p = 1; p <= 10; ++p)
    EXPECT_EQ(ranking.TopDownloaders[p].Name.view(), "USER " + std::to_string(want_down[p - 1]));
}

TEST_F(RankingTest, ExcludedUsersAndLeechersAreLeftOut) {
  // Upper-casing covers a to z and å ä ö; a trailing blank or É against é does not match.
  std::string leechers = "lasse \x86\x84\x94\r\nTRAILING \r\n\r\nCaf\x82\n";
  Rank({Week("LASSE \x8f\x8e\x99", "A", 9, 9), Week("TRAILING", "B", 8, 8), Week("", "C", 7, 7),
        Week("CAF\x90", "D", 6, 6), Week("OFF", "E", 5, 5, 255), Week("KEPT", "F", 4, 4)},
       &leechers);
  EXPECT_EQ(ranking.EntryCount, 3);
  EXPECT_EQ(ranking.TopUploaders[1].Name.view(), "TRAILING");
  EXPECT_EQ(ranking.TopUploaders[2].Name.view(), "CAF\x90");
  EXPECT_EQ(ranking.TopUploaders[3].Name.view(), "KEPT");
  EXPECT_EQ(ranking.TopUploaders[4].Name.view(), "NO UPLOAD");
  // Left-out users still count in the totals, and users.dat is only read.
  EXPECT_EQ(ranking.WeekUploadMegs, 0);
  EXPECT_EQ(ranking.TopUploaders[1].WeekUpload, 8);
  EXPECT_EQ(ranking.TopUploaders[3].WeekUpload, 4);
}

// A list that is small beside the users is learnt, a long one is read through the users' names:
// both leave out the same users.
TEST_F(RankingTest, ShortAndLongListsLeaveOutTheSameUsers) {
  std::vector<User> users;
  for (int i = 0; i < 40; ++i) users.push_back(Week("CALLER " + std::to_string(i), "AT", 100 + i, 200 - i));
  users.push_back(Week("LASSE \x8f\x8e\x99", "A", 900, 900));
  users.push_back(Week("REN\x90", "B", 800, 800));
  const std::string names = "lasse \x86\x84\x94\r\ncaller 39\r\nCALLER 38 \r\nren\x82\r\ncaller 3\n";
  std::string padding;
  for (int i = 0; i < 200; ++i) padding += "NOBODY OF THAT NAME " + std::to_string(i) + "\r\n";
  for (const std::string& list : {names, padding + names + padding}) {
    SCOPED_TRACE(list.size());
    SetUp();
    Rank(users, &list);
    EXPECT_EQ(ranking.EntryCount, 39);
    const char* up[] = {"REN\x90", "CALLER 38", "CALLER 37", "CALLER 36", "CALLER 35",
                        "CALLER 34", "CALLER 33", "CALLER 32", "CALLER 31", "CALLER 30"};
    const char* down[] = {"REN\x90", "CALLER 0", "CALLER 1", "CALLER 2", "CALLER 4",
                          "CALLER 5", "CALLER 6", "CALLER 7", "CALLER 8", "CALLER 9"};
    for (size_t p = 1; p <= 10; ++p) {
      EXPECT_EQ(ranking.TopUploaders[p].Name.view(), up[p - 1]) << p;
      EXPECT_EQ(ranking.TopDownloaders[p].Name.view(), down[p - 1]) << p;
    }
    TearDown();
  }
}

TEST_F(RankingTest, ProgressLines) {
  lumi::ShowProgress = true;
  Rank({Week("A", "B", 1, 1)});
  lumi::FreeEntries(ranking);
  EXPECT_EQ(env.console,
            "\xFE Calculate Lumitor.\n\xFE Allocating memory for users.\n\xFE Sorting TopUploaders.\n"
            "\xFE Sorting TopDownloaders.\n\xFE Free used memory.\n");
  env.console.clear();
  lumi::ShowProgress = false;
  Rank({Week("A", "B", 1, 1)});
  lumi::FreeEntries(ranking);
  EXPECT_EQ(env.console, "");
}

// The exchange sort the ranking order is defined by: EntryCount passes over the adjacent pairs of
// places 1..EntryCount+1, exchanging when the lower place holds the strictly greater value.
void BubbleSort(std::vector<lumi::TopEntry>& list, int32_t lumi::TopEntry::*value) {
  size_t count = list.size() - 1;
  for (size_t pass = 0; pass < count; ++pass)
    for (size_t i = 0; i < count; ++i)
      if (list[i + 1].*value > list[i].*value) std::swap(list[i], list[i + 1]);
}

TEST(RankingSort, SameOrderAsTheExchangeSort) {
  std::mt19937 rng(20261222);
  for (int round = 0; round < 300; ++round) {
    size_t n = std::uniform_int_distribution<size_t>(0, round < 250 ? 40 : 700)(rng);
    // Narrow ranges make many ties; wide ones reach the ends of the 32-bit range.
    int32_t span = round % 3 == 0 ? 3 : (round % 3 == 1 ? 1000 : 2147483647);
    std::uniform_int_distribution<int32_t> v(-span, span);
    std::vector<lumi::TopEntry> list;
    for (size_t i = 0; i < n; ++i) {
      lumi::TopEntry e{};
      e.Name = std::to_string(i);
      e.WeekUpload = v(rng);
      e.WeekDownload = round % 5 == 0 ? (-2147483647 - 1) : v(rng);
      list.push_back(e);
    }
    list.push_back(lumi::TopEntry{});  // the closing entry
    std::vector<lumi::TopEntry> fast = list, slow = list;
    lumi::SortEntries(fast, &lumi::TopEntry::WeekUpload);
    BubbleSort(slow, &lumi::TopEntry::WeekUpload);
    lumi::SortEntries(fast, &lumi::TopEntry::WeekDownload);
    BubbleSort(slow, &lumi::TopEntry::WeekDownload);
    ASSERT_EQ(fast.size(), slow.size());
    for (size_t i = 0; i < fast.size(); ++i) {
      ASSERT_EQ(fast[i].Name.view(), slow[i].Name.view()) << "round " << round << " place " << i + 1;
      ASSERT_EQ(fast[i].WeekUpload, slow[i].WeekUpload);
    }
  }
}

// The ten places chosen without sorting are the first ten of the two exchange sorts, ties
// included: equal values in the list's order for the uploaders; for the downloaders equal downloads
// by the greater upload and then in the list's order; equal entries at the tenth place and behind
// it, and a later entry that is better, or only as good.
TEST(RankingTopTen, TiesKeepTheOrderOfTheSorts) {
  constexpr int32_t kMin = -2147483647 - 1, kMax = 2147483647;
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, int32_t>> list;  // week upload and download, in the list's order
    std::vector<uint32_t> up, down;                 // the places' indexes into the list, best first
  } cases[] = {
      {"twelve equal entries", std::vector<std::pair<int32_t, int32_t>>(12, {5, 5}),
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"equal values at the tenth place and behind it", {{9, 0}, {8, 0}, {7, 0}, {6, 0}, {5, 0}, {4, 0}, {3, 0},
       {2, 0}, {1, 0}, {1, 0}, {1, 0}}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"a later equal entry stays out, a later better one comes first",
       {{5, 1}, {5, 1}, {5, 1}, {5, 1}, {5, 1}, {5, 1}, {5, 1}, {5, 1}, {5, 1}, {5, 1}, {5, 1}, {6, 1}},
       {11, 0, 1, 2, 3, 4, 5, 6, 7, 8}, {11, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"the best entry last of many", [] {
         std::vector<std::pair<int32_t, int32_t>> v(30, {0, 0});
         v.back() = {1, 1};
         return v;
       }(), {29, 0, 1, 2, 3, 4, 5, 6, 7, 8}, {29, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"equal downloads by the greater upload", {{1, 5}, {3, 5}, {2, 5}, {3, 5}}, {1, 3, 2, 0}, {1, 3, 2, 0}},
      {"equal downloads and uploads in the list's order", {{2, 7}, {2, 7}, {1, 9}, {2, 7}}, {0, 1, 3, 2}, {2, 0, 1, 3}},
      {"equal downloads at the tenth place: the greater upload stays in", [] {
         std::vector<std::pair<int32_t, int32_t>> v(11, {0, 1});
         v[10] = {1, 1};
         v[3] = {-1, 1};
         return v;
       }(), {10, 0, 1, 2, 4, 5, 6, 7, 8, 9}, {10, 0, 1, 2, 4, 5, 6, 7, 8, 9}},
      {"negative values below the closing entry", {{-1, 0}, {0, -1}, {2, 0}, {0, 0}}, {2, 1, 3, 0}, {2, 3, 0, 1}},
      {"the ends of the 32-bit range", {{kMin, kMax}, {kMax, kMin}, {0, 0}, {kMax, kMax}, {kMin, kMin}},
       {1, 3, 2, 0, 4}, {3, 0, 2, 1, 4}},
      {"the closing entry alone", {{0, 0}}, {0}, {0}},
      {"no entry", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<lumi::TopEntry> list;
    for (const auto& [up, down] : c.list) {
      lumi::TopEntry e{};
      e.WeekUpload = up;
      e.WeekDownload = down;
      list.push_back(e);
    }
    for (bool downloaders : {false, true}) {
      const lumi::TopTen top = lumi::ChooseTopTen(list, downloaders);
      const std::vector<uint32_t> got(top.at.begin(), top.at.begin() + static_cast<std::ptrdiff_t>(top.count));
      EXPECT_EQ(got, downloaders ? c.down : c.up) << (downloaders ? "downloaders" : "uploaders");
    }
  }
}

// Against the exchange sorts on many lists: narrow ranges make ties at every place, the tenth too.
TEST(RankingTopTen, SameTenAsTheExchangeSorts) {
  std::mt19937 rng(20270102);
  for (int round = 0; round < 400; ++round) {
    size_t n = std::uniform_int_distribution<size_t>(0, round < 300 ? 40 : 600)(rng);
    int32_t span = round % 4 == 0 ? 1 : (round % 4 == 1 ? 3 : (round % 4 == 2 ? 1000 : 2147483647));
    std::uniform_int_distribution<int32_t> v(-span, span);
    std::vector<lumi::TopEntry> list;
    for (size_t i = 0; i < n; ++i) {
      lumi::TopEntry e{};
      e.Name = std::to_string(i);
      e.WeekUpload = v(rng);
      e.WeekDownload = v(rng);
      list.push_back(e);
    }
    list.push_back(lumi::TopEntry{});  // the closing entry
    std::vector<lumi::TopEntry> sorted = list;
    BubbleSort(sorted, &lumi::TopEntry::WeekUpload);
    const lumi::TopTen up = lumi::ChooseTopTen(list, false);
    ASSERT_EQ(up.count, std::min<size_t>(10, list.size()));
    for (size_t p = 0; p < up.count; ++p)
      ASSERT_EQ(list[up.at[p]].Name.view(), sorted[p].Name.view()) << "round " << round << " upload place " << p + 1;
    BubbleSort(sorted, &lumi::TopEntry::WeekDownload);
    const lumi::TopTen down = lumi::ChooseTopTen(list, true);
    for (size_t p = 0; p < down.count; ++p)
      ASSERT_EQ(list[down.at[p]].Name.view(), sorted[p].Name.view()) << "round " << round << " download place " << p + 1;
  }
}

}  // namespace
