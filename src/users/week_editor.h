// The editor of single users' week counters (/W).
#pragma once

namespace lumi {

// Steps through users.dat one record at a time; 2 and 3 set the shown record's week upload and
// download (by moving its baseline), S writes the record back, ESC, Q or q leave.
void EditWeekCounters();

}  // namespace lumi
