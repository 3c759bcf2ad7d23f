// Whether the weekly run is due, day by day around a Monday run day, with and without catching up
// a run day that passed without a run.
#include "settings/run_due.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// run_day counts from 0 for Sunday to 6 for Saturday. last_run is a stamp as PackStamp makes it,
// or 0 for a board that has never run. The other settings keep their defaults.
lumi::StoredAreaBlock Area(int run_day, int32_t last_run) {
  lumi::StoredAreaBlock area = lumi::DefaultStoredArea;
  area.Settings.RunDay = static_cast<uint8_t>(run_day);
  area.LastRunDate.set(last_run);
  return area;
}

TEST(RunDue, TheRunDayOnceAndALateWeekWhenCatchingUp) {
  const int32_t feb26 = lumi::PackStamp(2024, 2, 26), mar4 = lumi::PackStamp(2024, 3, 4);
  const struct {
    const char* what;
    int run_day;
    int32_t last;
    // Year, month, day and weekday, with Sunday as 0. The weekday is written by hand and must fit
    // the date.
    plat::DosDate today;
    // One input, then two expected results: three bools in a row, so a swapped pair would still
    // compile.
    bool catch_up, due, late;
    std::string line;
  } cases[] = {
      {"the run day, not run yet", 1, feb26, {2024, 3, 4, 1}, false, true, false,
       "due: today, Monday 2024-03-04, is the run day, and the week has not run yet"},
      {"the run day, never run", 1, 0, {2024, 3, 4, 1}, true, true, false,
       "due: today, Monday 2024-03-04, is the run day, and the week has not run yet"},
      {"the run day, run already", 1, mar4, {2024, 3, 4, 1}, true, false, false,
       "not due: the week ran today, Monday 2024-03-04; the next run day is Monday 2024-03-11"},
      {"the day after a run", 1, mar4, {2024, 3, 5, 2}, true, false, false,
       "not due: today is Tuesday 2024-03-05, and the run day is Monday; the next run day is Monday 2024-03-11"},
      {"a missed run day, not caught up", 1, feb26, {2024, 3, 5, 2}, false, false, false,
       "not due: today is Tuesday 2024-03-05, and the run day is Monday; the next run day is Monday 2024-03-11"},
      {"a missed run day, caught up", 1, feb26, {2024, 3, 5, 2}, true, true, true,
       "due: the week of Monday 2024-03-04 is late (the last run was on 2024-02-26); lumitor /F publishes it; "
       "the next run day is Monday 2024-03-11"},
      {"the Sunday before the run day, caught up the Wednesday before", 1, lumi::PackStamp(2024, 2, 28),
       {2024, 3, 3, 0}, true, false, false,
       "not due: today is Sunday 2024-03-03, and the run day is Monday; the next run day is Monday 2024-03-04"},
      {"never run, nothing late", 1, 0, {2024, 3, 5, 2}, true, false, false,
       "not due: today is Tuesday 2024-03-05, and the run day is Monday; the next run day is Monday 2024-03-11"},
      {"a Saturday run day across the year's end", 6, lumi::PackStamp(2024, 12, 21), {2025, 1, 1, 3}, true, true, true,
       "due: the week of Saturday 2024-12-28 is late (the last run was on 2024-12-21); lumitor /F publishes it; "
       "the next run day is Saturday 2025-01-04"},
      {"a Sunday run day across 29 February", 0, lumi::PackStamp(2024, 2, 25), {2024, 2, 29, 4}, false, false, false,
       "not due: today is Thursday 2024-02-29, and the run day is Sunday; the next run day is Sunday 2024-03-03"},
  };
  // Lateness depends on whether a run came on or after the latest run day. On Tuesday 2024-03-05
  // that day is 03-04, and a last run on 02-26 lies before it, so the week is late. On Sunday
  // 03-03 it is 02-26, and a run on 02-28 already covers it. A board that has never run has
  // nothing late.
  for (const auto& c : cases) {
    lumi::RunDue d = lumi::WeeklyRunDue(Area(c.run_day, c.last), c.today, c.catch_up);
    EXPECT_EQ(d.due, c.due) << c.what;
    // Late is narrower than due: on the run day itself a run is due without being late.
    EXPECT_EQ(d.late, c.late) << c.what;
    // Comparing the whole text also checks the date arithmetic. From Wednesday 2025-01-01 the last
    // Saturday is four days back, 2024-12-28, and the next one three days ahead, 2025-01-04.
    EXPECT_EQ(d.line, c.line) << c.what;
  }
}

// A journal that an interrupted run left makes a start due on any day, with or without catching
// up: an undone run's week is published by a forced run; a complete one is only finished, and the
// week after it is due as the settings say.
TEST(RunDue, AWaitingJournalIsDueWhateverTheDay) {
  const int32_t feb26 = lumi::PackStamp(2024, 2, 26), mar4 = lumi::PackStamp(2024, 3, 4);
  // The flag tells a complete run from one to be undone. A stamp of 0 stands for a date that could
  // not be read, and the line then names none.
  const lumi::WaitingJournal undo{"lumitor.jnl", false, mar4}, complete{"lumitor.cmt", true, mar4},
      unknown{"lumitor.jnl", false, 0};
  const struct {
    const char* what;
    lumi::WaitingJournal journal;
    int32_t last;
    plat::DosDate today;
    bool catch_up, late;
    std::string line;
  } cases[] = {
      {"killed on the run day, the day after", undo, feb26, {2024, 3, 5, 2}, true, true,
       "due: an interrupted run of 2024-03-04 waits; lumitor /F undoes it and publishes that week"},
      {"the same, without catching up", undo, feb26, {2024, 3, 6, 3}, false, true,
       "due: an interrupted run of 2024-03-04 waits; lumitor /F undoes it and publishes that week"},
      {"killed after the copy took the executable's name", undo, mar4, {2024, 3, 9, 6}, true, true,
       "due: an interrupted run of 2024-03-04 waits; lumitor /F undoes it and publishes that week"},
      {"a begin entry that cannot be read", unknown, feb26, {2024, 3, 5, 2}, true, true,
       "due: an interrupted run waits; lumitor /F undoes it and publishes that week"},
      {"a complete run, nothing due after it", complete, mar4, {2024, 3, 5, 2}, true, false,
       "due: an interrupted run of 2024-03-04 waits; a start of lumitor completes it; then not due: today is "
       "Tuesday 2024-03-05, and the run day is Monday; the next run day is Monday 2024-03-11"},
      {"a complete run a week old, the next week late", complete, mar4, {2024, 3, 12, 2}, false, true,
       "due: an interrupted run of 2024-03-04 waits; a start of lumitor completes it; then due: the week of "
       "Monday 2024-03-11 is late (the last run was on 2024-03-04); lumitor /F publishes it; the next run day is "
       "Monday 2024-03-18"},
  };
  for (const auto& c : cases) {
    // For a complete run the line goes on with the weekly answer. With the last run on 03-04 and
    // today Tuesday 03-12, the run day 03-11 has passed, and it counts as late although catch_up
    // is false.
    lumi::RunDue d = lumi::WeeklyRunDue(Area(1, c.last), c.today, c.catch_up, c.journal);
    EXPECT_TRUE(d.due) << c.what;
    // A run to be undone is late even where the stored date already says 2024-03-04: the journal
    // outweighs that date.
    EXPECT_EQ(d.late, c.late) << c.what;
    EXPECT_EQ(d.line, c.line) << c.what;
  }
}

// The week that a run publishes: its run day, whether it is late, and the run days it holds.
TEST(RunDue, TheWeekARunPublishes) {
  const int32_t mar4 = lumi::PackStamp(2024, 3, 4), mar11 = lumi::PackStamp(2024, 3, 11);
  const struct {
    const char* what;
    int32_t last;
    plat::DosDate today;
    bool forced;
    // run_day is empty when a forced run falls between run days and has no missed one to publish;
    // since is empty when no run came before.
    lumi::PublishedWeek week;
  } cases[] = {
      {"the run day after the last one", mar4, {2024, 3, 11, 1}, false, {false, "2024-03-11", 1, "2024-03-04"}},
      {"the first run ever", 0, {2024, 3, 11, 1}, false, {false, "2024-03-11", 1, ""}},
      {"a first forced run between run days", 0, {2024, 3, 13, 3}, true, {false, "", 1, ""}},
      {"a forced run after this week's run", mar11, {2024, 3, 13, 3}, true, {false, "", 1, "2024-03-11"}},
      {"a forced rerun on the run day", mar11, {2024, 3, 11, 1}, true, {false, "2024-03-11", 1, "2024-03-11"}},
      {"a run day missed, published on Wednesday", mar4, {2024, 3, 13, 3}, true, {true, "2024-03-11", 1, "2024-03-04"}},
      {"two run days missed, published on Wednesday", mar4, {2024, 3, 20, 3}, true,
       {true, "2024-03-18", 2, "2024-03-04"}},
      {"one missed, then the run day itself", mar4, {2024, 3, 18, 1}, false, {false, "2024-03-18", 2, "2024-03-04"}},
      {"the Sunday before the next run day", mar4, {2024, 3, 17, 0}, true, {true, "2024-03-11", 1, "2024-03-04"}},
      {"five weeks missed across the year's end", lumi::PackStamp(2023, 12, 4), {2024, 1, 9, 2}, true,
       {true, "2024-01-08", 5, "2023-12-04"}},
  };
  for (const auto& c : cases) {
    const lumi::PublishedWeek w = lumi::WeekPublished(Area(1, c.last), c.today, c.forced);
    // A run on the run day is not late even when it takes in a missed week, as on 03-18 after a
    // last run on 03-04.
    EXPECT_EQ(w.late, c.week.late) << c.what;
    EXPECT_EQ(w.run_day, c.week.run_day) << c.what;
    // Counts the run days after the last run up to today, and is 1 even where there are none. From
    // 2024-03-04 to Wednesday 03-20 these are 03-11 and 03-18, so 2; from 2023-12-04 to 2024-01-09
    // they are 12-11, 12-18, 12-25, 01-01 and 01-08, so 5.
    EXPECT_EQ(w.run_days, c.week.run_days) << c.what;
    EXPECT_EQ(w.since, c.week.since) << c.what;
  }
}

}  // namespace
