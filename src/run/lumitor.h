// Start-up, the command line, the guards of the weekly run and the order of its steps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/status.h"
#include "ranking/ranking.h"
#include "settings/run_due.h"
#include "users/user_file.h"

namespace lumi {

struct RunOutcome;
// Runs one start of the program with these arguments (without the program name) and answers the
// exit code. Every fatal end comes back here, so that files are closed on the way out. A weekly
// run that went through leaves what it published in *outcome, when one is given.
int LumitorMain(const std::vector<std::string>& args, RunOutcome* outcome = nullptr);

void ShowHelp();
bool IsRunDay(uint8_t weekday);
// Sets *today_stamp to today's date at 01:01:01, packed as LastRunDate is, and answers whether it
// is LastRunDate.
bool AlreadyRanToday(int32_t* today_stamp);
// Whether a file of this name is there: a regular file, even one that may not be read. A folder,
// FIFO or device under the name counts as missing, as it does for every later use of the file.
bool FileExists(std::string_view name);
void OpenRunFiles(RunFiles& files);
void CloseRunFiles(RunFiles& files);
// What a weekly run that went through leaves for its line.
struct RunOutcome {
  std::optional<int32_t> reward;  // what the reward added to the winner's counter, if it gave
  plat::Status history_failure;   // why the week is not in the history; ok when it is
  int32_t today = 0;              // the run's date stamp
  PublishedWeek week;             // the week that it published
  WeekFigures figures;            // the week's tables and totals, as it ranked them
  std::vector<std::string> not_created;  // the files it could not make, which kept their old ones
};
// `forced`: run by /F, on any day and again on the same day.
RunOutcome WeeklyRun(RunFiles& files, bool forced);

}  // namespace lumi
