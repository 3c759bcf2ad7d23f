// The state of one start of the program that the command line decides. The files of the weekly
// run belong to the user file's code, the figures to the ranking's.
#pragma once

#include <cstdint>

namespace lumi {

struct RunState {
  bool ForceRun = false;
  int32_t TodayStamp = 0;  // DOS packed date-time of today at 01:01:01
};

extern RunState Run;

// Closes the run's files and forgets every figure of the run, this state included.
void ClearRunState();

}  // namespace lumi
