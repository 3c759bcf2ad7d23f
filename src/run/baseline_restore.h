// Putting the week baselines back after a fatal end of the weekly run.
#pragma once

namespace lumi {

// From the week calculation until the reset, the two baseline fields of every user record hold the
// week's deltas. When the run ends fatally in that window, this turns them back into baselines
// (total - delta, on the current totals, so that a reward already given stays out of next week's
// figures) through the run's own UserFile, which is still open. It writes nothing to the console
// unless it fails itself, and never ends the program.
void RestoreWeekBaselines();

}  // namespace lumi
