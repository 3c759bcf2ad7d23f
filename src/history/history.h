// What the history keeps of one weekly run, and what the hall of fame sums from all of them. Texts
// are UTF-8 (the host's code page 437 converted), names and locations as the bulletins publish
// them; dates are ISO 8601, 2024-03-04.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ranking/ranking.h"

namespace lumi {

// One place of a published top-ten table.
struct HistoryPlace {
  int place = 0;  // 1 to 10
  std::string name;
  std::string location;
  int64_t bytes = 0;  // the week's upload (uploaders) or download (downloaders)
  bool operator==(const HistoryPlace&) const = default;
};

// The reward given to the winner: the bytes added to one of the winner's counters in users.dat
// (less than 0: taken off it) and that counter, "UPLOAD", "DOWNLOAD" or "FREE".
struct HistoryReward {
  int64_t amount = 0;
  std::string counter;
  bool operator==(const HistoryReward&) const = default;
};

struct HistoryRun {
  std::string date;   // the run's date; one run per date
  bool forced = false;  // started with /F on another day than the run day
  int64_t upload_megs = 0;  // the week's totals as published
  int64_t download_megs = 0;
  std::vector<HistoryPlace> uploaders;  // the places that hold a user, in order
  std::vector<HistoryPlace> downloaders;
  std::string winner;  // place 1 of the uploaders; empty when no one uploaded
  std::optional<HistoryReward> reward;  // none when no reward was given
  // A late week: published (with /F, by hand or by the scheduler's catch-up) on `date`, after its
  // run day `run_day` passed without a run. `run_day` is the run day whose week this is (empty: a
  // forced run between two run days); `run_days` the run days since the run before, this one's
  // included, all of them one week: more than 1 when run days passed without a run.
  bool late = false;
  std::string run_day;
  int run_days = 1;
  bool operator==(const HistoryRun&) const = default;
};

// The run of the week from the published tables and totals: the places 1 to 10 that hold a caller,
// each name and location as the bulletins show it (controls as '?'). A place that moved no byte
// holds the table's filler ("NO UPLOAD"), which is no one's: it is left out.
HistoryRun PlanHistoryRun(std::string_view iso_date, bool forced, const TopTable& uploaders,
                          const TopTable& downloaders, int32_t upload_megs, int32_t download_megs,
                          std::optional<HistoryReward> reward);
// The same from the ranking's tables and totals.
HistoryRun PlanHistoryRun(std::string_view iso_date, bool forced, const WeekFigures& week,
                          std::optional<HistoryReward> reward);

// A caller in the hall of fame: summed over every week counted.
struct FameEntry {
  std::string name;
  std::string location;  // of the latest week the caller was in the table
  int64_t bytes = 0;     // the sum of the caller's weekly bytes in the table
  int weeks = 0;         // the weeks the caller was in the table
  bool operator==(const FameEntry&) const = default;
};

// A record of one table: the most weeks at place 1, and the best single week.
struct FameRecords {
  std::string most_name;  // empty: no week counted
  int most_weeks = 0;
  std::string best_name;
  int64_t best_bytes = 0;
  std::string best_date;
  int most_ties = 0;  // the other callers with as many weeks at place 1 as most_name
  bool operator==(const FameRecords&) const = default;
};

struct HallOfFame {
  int weeks = 0;       // the runs counted
  std::string since;   // the date of the first of them
  std::string latest;  // and of the last
  int64_t upload_megs = 0;    // all weeks' totals summed
  int64_t download_megs = 0;
  std::vector<FameEntry> uploaders;  // the ten best by summed bytes, best first
  std::vector<FameEntry> downloaders;
  FameRecords upload_records;
  FameRecords download_records;
  bool operator==(const HallOfFame&) const = default;
};

// The date as the history writes it: 2024-03-04.
std::string IsoDate(int year, int month, int day);

}  // namespace lumi
