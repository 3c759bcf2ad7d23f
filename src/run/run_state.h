// The state of one start of the program: what the command line asked for, the files of the weekly
// run, and the figures that the ranking steps hand to the reports.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos.h"

namespace lumi {

struct RunState {
  bool ForceRun = false;
  bool LeechersOpen = false;
  int32_t EntryCount = 0;  // ranked users
  int32_t WeekUploadMegs = 0;
  int32_t WeekDownloadMegs = 0;
  int32_t TodayStamp = 0;  // DOS packed date-time of today at 01:01:01
  // From the week calculation until the reset, the two baseline fields of the user records hold
  // the week's deltas: this counts the records, from the first, that were turned so far. A fatal
  // end in that window must put their baselines back.
  uint64_t DeltaRecords = 0;
  // The reset turns them back from the first on; records before this one are baselines again.
  uint64_t DeltaFirst = 0;
  plat::RecordFile UserFile;
  plat::TextFile LeechersFile;
};

extern RunState Run;

void ClearRunState();

}  // namespace lumi
