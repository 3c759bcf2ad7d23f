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
  plat::RecordFile UserFile;
  plat::TextFile LeechersFile;
};

extern RunState Run;

void ClearRunState();

}  // namespace lumi
