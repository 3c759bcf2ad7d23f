// Week deltas, week totals and the two top-ten tables.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pstring.h"

namespace lumi {

struct TopEntry {
  plat::PString<30> Name;
  plat::PString<30> Location;
  int32_t WeekUpload;
  int32_t WeekDownload;
};

// Places 1 to 10; place 0 stays a zero entry, so that nothing reads outside a table.
using TopTable = std::array<TopEntry, 11>;
extern TopTable TopUploaders;
extern TopTable TopDownloaders;

void ComputeWeekTotals();
void LoadEntries();
void SortTopUploaders();
void SortTopDownloaders();
void FreeEntries();

}  // namespace lumi
