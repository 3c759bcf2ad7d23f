// The editor of single users' week counters (/W).
#pragma once

namespace lumi {

void EditWeekCounters();

}  // namespace lumi
