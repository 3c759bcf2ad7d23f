// Whether the weekly run is due, for a scheduler that starts lumitor daily: the same test that the
// run itself makes (today is RunDay, and LastRunDate is not today), and the week that a missed run
// day left open.
#pragma once

#include <optional>
#include <string>

#include "journal/waiting_journal.h"
#include "os/env.h"
#include "settings/stored_area.h"

namespace lumi {

struct RunDue {
  bool due = false;
  bool late = false;  // due as a forced run (lumitor /F) for a run day that passed without a run
  std::string line;   // why, and the next run day, for the scheduler's log
};

// With `catch_up`, a run is due as well when the last run day before today lies after
// LastRunDate. A lumitor that never ran has no late week: its first week is still open.
// A journal that an interrupted run left (`waiting`) makes a start due whatever the day: the start
// undoes that run (late: lumitor /F then publishes its week) or completes it; the line says which.
RunDue WeeklyRunDue(const StoredAreaBlock& area, const plat::DosDate& today, bool catch_up,
                    const std::optional<WaitingJournal>& waiting = std::nullopt);

// The week that a weekly run on `today` publishes, from the LastRunDate of the run before it.
struct PublishedWeek {
  bool late = false;     // a forced run after a run day that passed without a run
  std::string run_day;   // ISO date of the run day whose week it is; empty: none (a forced run
                         // between two run days)
  int run_days = 1;      // the run days since the run before, this one's included (at least 1)
  std::string since;     // ISO date of the run before; empty: none
};
PublishedWeek WeekPublished(const StoredAreaBlock& area, const plat::DosDate& today, bool forced);

}  // namespace lumi
