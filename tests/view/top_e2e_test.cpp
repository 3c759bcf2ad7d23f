// lumitor-view top on a history of three years that the history module wrote: every month's and
// every year's top tens and totals, and the last N weeks', against the sums that the test makes
// itself from the weekly rows; a week that straddles two months counts in the month of its run
// day. The JSON is read by a parser; a bad span is a usage error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bbs_run.h"
#include "fixtures.h"
#include "history/history_db.h"
#include "shell_tools.h"
#include "view/top_list.h"

namespace {

using fixture::RunResult;

constexpr int kDaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
int DaysIn(int y, int m) { return m == 2 && y % 4 == 0 ? 29 : kDaysIn[m - 1]; }

// Fourteen callers who move in and out of the tables, two of them named alike but for one letter
// (the order of equal sums is by name), and a location that changes.
const char* const kNames[] = {"ANSI ANNA", "BAUD BARBARA", "BBS BOB",    "CARRIER CAROL", "DIALUP DAN",
                              "FIRST CALLER", "MODEM MIKE", "NIGHT OWL", "PIXEL PETE",   "ROBOT RITA",
                              "SECOND CALLER", "TERMINAL TOM", "ZMODEM ZED", "ZMODEM ZEE"};

struct Row {
  std::string date;
  const char* board;
  std::string name, location;
  int64_t bytes;
};

class Top : public ::testing::Test {
 protected:
  // Every Monday from 2022-01-03 to 2024-12-30: 157 runs. Each week's tables hold ten of the
  // callers with bytes that a small generator picks; some weeks fill fewer places, and one place
  // that moved no byte stands in the table as the bulletins show it.
  void SetUp() override {
    lumi::HistoryDb h;
    ASSERT_EQ(h.Open(bbs.Path("lumitor.db")), "");
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
    int y = 2022, m = 1, d = 3;
    for (int week = 0; y < 2025; ++week) {
      lumi::HistoryRun run;
      run.date = lumi::IsoDate(y, m, d);
      run.upload_megs = next() % 500;
      run.download_megs = next() % 700;
      for (int b = 0; b < 2; ++b) {
        std::vector<lumi::HistoryPlace>& table = b == 0 ? run.uploaders : run.downloaders;
        const int places = week % 9 == 4 ? 3 : 10;
        std::vector<std::pair<int64_t, std::string>> picked;
        for (int n = 0; n < 14; ++n) picked.push_back({static_cast<int64_t>(next() % 40) * 250000, kNames[n]});
        std::sort(picked.begin(), picked.end(), [](auto& a, auto& b) { return a.first > b.first; });
        for (int p = 0; p < places; ++p) {
          std::string location = picked[p].second + std::string(" TOWN") + (y == 2024 && m > 6 ? " NEW" : "");
          int64_t bytes = week % 13 == 7 && p == places - 1 ? 0 : picked[p].first;
          table.push_back({p + 1, picked[p].second, location, bytes});
          rows.push_back({run.date, b == 0 ? "up" : "down", picked[p].second, location, bytes});
        }
      }
      run.winner = run.uploaders[0].name;
      runs.push_back(run);
      ASSERT_EQ(h.AddRun(run), "");
      d += 7;
      if (d > DaysIn(y, m)) d -= DaysIn(y, m), ++m;
      if (m > 12) m = 1, ++y;
    }
  }

  // The span's sums from the rows, as the test reckons them: the weeks whose run date lies in it.
  lumi::SpanTop Expected(const lumi::HistorySpan& span, const std::vector<std::string>& dates) const {
    lumi::SpanTop top;
    top.span = span;
    for (const lumi::HistoryRun& r : runs) {
      if (std::find(dates.begin(), dates.end(), r.date) == dates.end()) continue;
      ++top.weeks;
      if (top.first.empty()) top.first = r.date;
      top.last = r.date;
      top.upload_megs += r.upload_megs;
      top.download_megs += r.download_megs;
    }
    for (int b = 0; b < 2; ++b) {
      std::map<std::string, lumi::FameEntry> sums;
      for (const Row& row : rows) {
        if (row.board != std::string(b == 0 ? "up" : "down") || row.bytes == 0) continue;
        if (std::find(dates.begin(), dates.end(), row.date) == dates.end()) continue;
        lumi::FameEntry& e = sums[row.name];
        e.name = row.name;
        e.location = row.location;  // the rows come oldest first: the latest stays
        e.bytes += row.bytes;
        ++e.weeks;
      }
      std::vector<lumi::FameEntry> all;
      for (auto& [name, e] : sums) all.push_back(e);
      std::stable_sort(all.begin(), all.end(), [](auto& a, auto& b) { return a.bytes > b.bytes; });
      if (all.size() > 10) all.resize(10);
      (b == 0 ? top.uploaders : top.downloaders) = all;
    }
    return top;
  }
  std::vector<std::string> DatesWhere(const std::string& prefix) const {
    std::vector<std::string> dates;
    for (const lumi::HistoryRun& r : runs)
      if (r.date.rfind(prefix, 0) == 0) dates.push_back(r.date);
    return dates;
  }
  RunResult View(const std::vector<std::string>& args) const {
    fixture::RunOptions o;
    o.program = VIEW_BIN;
    o.separate_stderr = true;
    return bbs.Run(args, o);
  }

  fixture::TempBbs bbs{LUMITOR_BIN};
  std::vector<lumi::HistoryRun> runs;
  std::vector<Row> rows;
};

TEST_F(Top, EveryMonthAndYearOfThreeYearsIsTheSumOfItsWeeks) {
  ASSERT_EQ(runs.size(), 157u);
  const std::string file = bbs.Path("lumitor.db");
  int checked = 0;
  for (int y = 2022; y <= 2024; ++y) {
    for (int m = 1; m <= 12; ++m) {
      char name[8];
      std::snprintf(name, sizeof name, "%04d-%02d", y, m);
      const lumi::SpanTop want = Expected(*lumi::ParseMonthSpan(name), DatesWhere(name));
      ASSERT_GE(want.weeks, 4) << name;
      RunResult r = View({"top", bbs.dir, "--month", name});
      ASSERT_EQ(r.exit_code, 0) << r.error;
      EXPECT_EQ(r.output, view::TopText(file, want)) << name;
      ++checked;
    }
    const std::string year = std::to_string(y);
    RunResult r = View({"top", bbs.dir, "--year=" + year});
    ASSERT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.output, view::TopText(file, Expected(*lumi::ParseYearSpan(year), DatesWhere(year + "-"))));
  }
  EXPECT_EQ(checked, 36);
  // The last 10 weeks: from 2024-10-28 on.
  std::vector<std::string> last;
  for (size_t i = runs.size() - 10; i < runs.size(); ++i) last.push_back(runs[i].date);
  RunResult r = View({"--weeks", "10", "top", bbs.dir});
  EXPECT_EQ(r.output, view::TopText(file, Expected(*lumi::ParseWeeksSpan("10"), last)));
  // More weeks than there are: all of them.
  std::vector<std::string> all;
  for (const lumi::HistoryRun& run : runs) all.push_back(run.date);
  lumi::SpanTop everything = Expected(*lumi::ParseWeeksSpan("1000"), all);
  EXPECT_EQ(everything.first, "2022-01-03");
  EXPECT_EQ(View({"top", bbs.dir, "--weeks", "1000"}).output, view::TopText(file, everything));
}

// 2024-04-01 is a Monday: its week ran in April though six of its days were in March.
TEST_F(Top, AWeekThatStraddlesTwoMonthsCountsInTheMonthOfItsRunDay) {
  RunResult march = View({"--json", "top", bbs.dir, "--month", "2024-03"});
  RunResult april = View({"--json", "top", bbs.dir, "--month", "2024-04"});
  ASSERT_EQ(march.exit_code, 0) << march.error;
  const std::string json = testing::TempDir() + "/top-" + std::to_string(getpid()) + ".json";
  const std::string read =
      "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
      "print(d[\"version\"], d[\"span\"][\"kind\"], d[\"span\"][\"name\"], d[\"weeks\"], d[\"first\"], d[\"last\"], "
      "d[\"totals\"][\"upload_megs\"], len(d[\"uploaders\"]), d[\"uploaders\"][0][\"place\"], "
      "sum(p[\"bytes\"] for p in d[\"downloaders\"]))' " + json;
  fixture::WriteFile(json, march.output);
  const lumi::SpanTop m = Expected(*lumi::ParseMonthSpan("2024-03"), DatesWhere("2024-03"));
  int64_t down = 0;
  for (const lumi::FameEntry& e : m.downloaders) down += e.bytes;
  EXPECT_EQ(fixture::RunShell(read).out, "1 month 2024-03 4 2024-03-04 2024-03-25 " + std::to_string(m.upload_megs) +
                                             " 10 1 " + std::to_string(down) + "\n");
  fixture::WriteFile(json, april.output);
  EXPECT_EQ(fixture::RunShell(read).out.substr(0, 37), "1 month 2024-04 5 2024-04-01 2024-04-");
  std::remove(json.c_str());
  // A month without a run, and one of the text's own lines.
  RunResult none = View({"top", bbs.dir, "--month", "2021-12"});
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_EQ(none.output, "Top of December 2021 in " + bbs.Path("lumitor.db") + ": no runs in that span\n");
  EXPECT_NE(View({"top", bbs.dir, "--year", "2023"}).output.find("\n  Totals:         "), std::string::npos);
}

TEST_F(Top, ASpanThatIsNoneIsAUsageError) {
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"top", bbs.dir}, "top takes one of --month YYYY-MM, --year YYYY or --weeks N; see lumitor-view --help"},
      {{"top", bbs.dir, "--month", "2024-3"}, "--month takes a month YYYY-MM, not 2024-3; see lumitor-view --help"},
      {{"top", bbs.dir, "--month=2024-13"}, "--month takes a month YYYY-MM, not 2024-13; see lumitor-view --help"},
      {{"top", bbs.dir, "--year", "24"}, "--year takes a year YYYY, not 24; see lumitor-view --help"},
      {{"top", bbs.dir, "--weeks", "0"}, "--weeks takes a number of weeks from 1, not 0; see lumitor-view --help"},
      {{"top", bbs.dir, "--weeks", "2", "--year", "2024"},
       "top takes one of --month YYYY-MM, --year YYYY or --weeks N, not more; see lumitor-view --help"},
      {{"top", bbs.dir, "--weeks"}, "--weeks needs a value; see lumitor-view --help"},
      {{"history", bbs.dir, "--year", "2024"}, "history has no --year; see lumitor-view --help"},
  };
  for (const auto& c : cases) {
    RunResult r = View(c.args);
    EXPECT_EQ(r.exit_code, 2) << c.error;
    EXPECT_EQ(r.error, "lumitor-view: " + c.error + "\n");
    EXPECT_EQ(r.output, "");
  }
}

}  // namespace
