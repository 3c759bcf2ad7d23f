// What one start of the program leaves behind it: the files of the weekly run belong to the user
// file's code, the figures to the ranking's; the rest of a run is its transaction's, which ends
// with it.
#pragma once

namespace lumi {

// Closes the run's files and forgets every figure of the run.
void ClearRunState();

}  // namespace lumi
