// Week deltas, week totals and the two top-ten tables.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "dos/pstring.h"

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

// The ranking list from LoadEntries to FreeEntries: place n at index n - 1, the kept users in the
// order of users.dat, then the closing zero entry at place EntryCount + 1, which is sorted like any
// other entry. The list holds every user that passes the filters; there is no upper limit.
extern std::vector<TopEntry> EntryList;

// Sorts the list by one week value, highest first; entries with equal values keep their order.
void SortEntries(std::vector<TopEntry>& list, int32_t TopEntry::*value);

// The figures that the ranking hands to the reports: the ranked users and the week's totals.
extern int32_t EntryCount;
extern int32_t WeekUploadMegs;
extern int32_t WeekDownloadMegs;
// Sets the three figures back to zero.
void ClearRankingFigures();

void ComputeWeekTotals();
void LoadEntries();
void SortTopUploaders();
void SortTopDownloaders();
void FreeEntries();

}  // namespace lumi
