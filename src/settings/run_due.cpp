#include "settings/run_due.h"

#include <cstdint>
#include <cstdio>

namespace lumi {

namespace {

constexpr const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Days since 1970-01-01 of a civil date, and back (the proleptic Gregorian calendar).
int64_t DayNumber(int y, int m, int d) {
  // January and February count with the year before, which puts the leap day at the end of the
  // counted year.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Days since 1 March: 1 March gives 0 and 1 April gives 31.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::string DateOf(int64_t n) {
  n += 719468;
  const int64_t era = (n >= 0 ? n : n - 146096) / 146097;
  const int64_t doe = n - era * 146097;
  // Takes the leap days out before dividing by 365, so the last day of an era, 146096, still gives
  // year 399.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(y), static_cast<long long>(m),
                static_cast<long long>(d));
  return buf;
}

// 1970-01-01 was a Thursday.
int WeekdayOf(int64_t n) { return static_cast<int>(((n % 7) + 7 + 4) % 7); }

std::string Named(int64_t n) { return std::string(kDays[WeekdayOf(n)]) + " " + DateOf(n); }

}  // namespace

RunDue WeeklyRunDue(const StoredAreaBlock& area, const plat::DosDate& today, bool catch_up,
                    const std::optional<WaitingJournal>& waiting) {
  if (waiting) {
    RunDue r;
    r.due = true;
    const std::string head = "due: " + WaitingText(*waiting);
    if (!waiting->committed) {
      // Its undo puts the week back as it was before the run: a forced run publishes it.
      r.late = true;
      r.line = head + "; lumitor /F undoes it and publishes that week";
      return r;
    }
    // A complete run left its backups: any start removes them, and the week after it is due or not
    // as the settings say.
    RunDue week = WeeklyRunDue(area, today, true);
    r.late = week.late;
    r.line = head + "; a start of lumitor completes it; then " + week.line;
    return r;
  }
  const int64_t now = DayNumber(today.year, today.month, today.day);
  const int run_day = area.Settings.RunDay % 7;
  const int64_t since = (WeekdayOf(now) - run_day + 7) % 7;  // days since the last run day, 0 on it
  const int64_t next = now + (since == 0 ? 7 : 7 - since);
  const int64_t previous = now - (since == 0 ? 7 : since);  // the last run day before today
  const std::string next_text = "the next run day is " + Named(next);
  const auto stamp = static_cast<uint32_t>(area.LastRunDate.get());
  const bool ever = stamp != 0;
  const uint32_t packed = stamp >> 16;
  const int64_t last = ever ? DayNumber(1980 + static_cast<int>(packed >> 9), static_cast<int>((packed >> 5) & 15),
                                        static_cast<int>(packed & 31))
                            : 0;
  const bool ran_today = ever && last == now;
  RunDue r;
  if (since == 0 && !ran_today) {
    r.due = true;
    r.line = "due: today, " + Named(now) + ", is the run day, and the week has not run yet";
    return r;
  }
  if (catch_up && ever && previous > last) {
    r.due = r.late = true;
    r.line = "due: the week of " + Named(previous) + " is late (the last run was on " + DateOf(last) +
             "); lumitor /F publishes it; " + next_text;
    return r;
  }
  if (since == 0) {
    r.line = "not due: the week ran today, " + Named(now) + "; " + next_text;
  } else {
    r.line = "not due: today is " + Named(now) + ", and the run day is " + kDays[run_day] + "; " + next_text;
  }
  return r;
}

PublishedWeek WeekPublished(const StoredAreaBlock& area, const plat::DosDate& today, bool forced) {
  const int64_t now = DayNumber(today.year, today.month, today.day);
  const int run_day = area.Settings.RunDay % 7;
  const int64_t run = now - (WeekdayOf(now) - run_day + 7) % 7;  // the last run day, today included
  const auto stamp = static_cast<uint32_t>(area.LastRunDate.get());
  const uint32_t packed = stamp >> 16;
  PublishedWeek w;
  if (run == now) w.run_day = DateOf(run);
  if (stamp == 0) return w;  // a first week has no run before it
  const int64_t last = DayNumber(1980 + static_cast<int>(packed >> 9), static_cast<int>((packed >> 5) & 15),
                                 static_cast<int>(packed & 31));
  w.since = DateOf(last);
  if (run <= last) return w;  // a forced run after this week's run: no other run day
  w.run_day = DateOf(run);
  w.run_days = static_cast<int>((run - last - 1) / 7 + 1);
  w.late = forced && run != now;
  return w;
}

}  // namespace lumi
