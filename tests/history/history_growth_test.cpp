// What the weekly run reads back of lumitor.db for its files once the week is added (the last
// weeks, the hall of fame, the month and the year) does not grow with the weeks the file holds:
// over a history of a few dozen weeks and over one ten times as long, in which a newcomer joins
// each table every week, it reads the same pages but for a level more of a tree.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "history/history_db.h"
#include "history/history_span.h"
#include "os/env.h"
#include "os/env_wrapper.h"
#include "os/fake_env.h"

namespace lumi {
namespace {

// The bytes read from the database itself (not its journal), counted.
class CountingEnv : public plat::EnvWrapper {
 public:
  using EnvWrapper::EnvWrapper;
  uint64_t read = 0;
  int OpenOwn(const std::string& path, bool write, plat::Handle* h, plat::EntryInfo* info) override {
    const int code = EnvWrapper::OpenOwn(path, write, h, info);
    if (code == plat::kOk) counted_[*h] = path == std::string(kHistoryFile);
    return code;
  }
  int ReadAt(plat::Handle h, uint64_t off, void* buf, size_t n, size_t* got) override {
    const int code = EnvWrapper::ReadAt(h, off, buf, n, got);
    if (counted_[h]) read += *got;
    return code;
  }

 private:
  std::map<plat::Handle, bool> counted_;
};

// The week `ago` weeks before 2030-01-05: nine places held by forty regulars in turn, and a
// newcomer at place 10.
HistoryRun PastWeek(int ago) {
  HistoryRun run;
  using namespace std::chrono;
  const year_month_day day{sys_days{year{2030} / January / 5} - days{7 * ago}};
  run.date = IsoDate(int(day.year()), static_cast<int>(unsigned(day.month())), static_cast<int>(unsigned(day.day())));
  run.upload_megs = 1000 + ago;
  run.download_megs = 2000 + ago;
  for (int board = 0; board < 2; ++board) {
    for (int p = 1; p <= 10; ++p) {
      char name[32];
      if (p < 10) std::snprintf(name, sizeof name, "REGULAR %02d", (ago * 3 + p * 7 + board * 5) % 40);
      else std::snprintf(name, sizeof name, "NEWCOMER %05d", 2 * ago + board);
      (board == 0 ? run.uploaders : run.downloaders).push_back({p, name, "TOWN", int64_t{50000000} - p * 100000 - ago});
    }
  }
  run.winner = run.uploaders.front().name;
  return run;
}

struct Cost {
  uint64_t read_back = 0;
  HallOfFame fame, summed;
};

// A history of `weeks` weeks, then the weekly run's step: the bytes that reading back reads.
Cost WeekOver(int weeks) {
  plat::FakeEnv fake;
  CountingEnv env(fake);
  plat::SetEnv(&env);
  Cost cost;
  {
    HistoryDb db;
    EXPECT_EQ(db.Open(std::string(kHistoryFile)), "");
    for (int ago = weeks; ago >= 1; --ago) EXPECT_EQ(db.AddRun(PastWeek(ago)), "");
  }
  HistoryRun week = PastWeek(0);
  for (HistoryPlace& p : week.uploaders) p.name = "THIS WEEK'S " + p.name;
  HistoryDb db;
  HistoryDb::Options options;
  options.hold_writes = true;
  EXPECT_EQ(db.Open(std::string(kHistoryFile), options), "");
  EXPECT_EQ(db.AddRun(week), "");
  env.read = 0;
  HistoryView view;
  SpanTop month, year;
  EXPECT_EQ(db.RecentRuns(kRecentRuns, &view.recent), "");
  EXPECT_EQ(db.Fame(&view.fame), "");
  EXPECT_EQ(db.Top(MonthOf(week.date), &month), "");
  EXPECT_EQ(db.Top(YearOf(week.date), &year), "");
  cost.read_back = env.read;
  EXPECT_EQ(view.recent.size(), kRecentRuns);
  cost.fame = view.fame;
  EXPECT_EQ(db.RecomputedFame(&cost.summed), "");
  db.Close();
  plat::SetEnv(nullptr);
  return cost;
}

TEST(HistoryGrowth, ReadingBackTheWeeksAndTheFameCostsTheSameOverTenTimesTheWeeks) {
  const Cost few = WeekOver(60), many = WeekOver(600);
  constexpr uint64_t kPage = 4096;
  // Summed from every caller's row, the fame at 600 weeks read 23 pages more than at 60.
  EXPECT_LE(many.read_back, few.read_back + 4 * kPage) << few.read_back << " bytes over 60 weeks";
  EXPECT_EQ(few.fame, few.summed);
  EXPECT_EQ(many.fame, many.summed);
  EXPECT_EQ(many.fame.weeks, 601);
}

}  // namespace
}  // namespace lumi
