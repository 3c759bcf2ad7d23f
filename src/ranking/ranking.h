// Week deltas, week totals and the two top-ten tables.
#pragma once

#include <array>
#include <cstdint>
#include <string>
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

// The first ten places of the list as the two sorts leave it, without sorting it: the uploaders'
// order is by week upload, highest first, then the list's order; the downloaders' (the list sorted
// by upload and then by download) by week download, then by week upload, then the list's order.
// Answers the places' indexes into the list, best first; fewer when the list is shorter.
struct TopTen {
  std::array<uint32_t, 10> at{};
  size_t count = 0;
};
TopTen ChooseTopTen(const std::vector<TopEntry>& list, bool downloaders);

// users.dat read once, in large runs, from its first record to its last: the week of every record
// and the totals, the entries of the users who are not excluded, the totals that the reset takes
// (RankedTotals), and both baselines of every record as they were, 8 bytes a record, for the
// journal to put back. ComputeWeekTotals reads the week unless ReadWeek was called just before it,
// and LoadEntries takes the entries of the last reading.
void ReadWeek();
// The baselines that ReadWeek read, upload then download of each record as the file holds them,
// handed over: the ranking keeps no copy.
std::string TakeReadBaselines();

// The figures that the ranking hands to the reports: the ranked users and the week's totals.
extern int32_t EntryCount;
extern int32_t WeekUploadMegs;
extern int32_t WeekDownloadMegs;
// Sets the three figures back to zero.
void ClearRankingFigures();

// The week as ranked, as the reports show it: both top-ten tables and the week's totals.
struct RankedWeek {
  TopTable uploaders{};
  TopTable downloaders{};
  int32_t upload_megs = 0;
  int32_t download_megs = 0;
};
// The ranking's own tables and totals, copied.
RankedWeek RankedFigures();

void ComputeWeekTotals();
void LoadEntries();
void SortTopUploaders();
void SortTopDownloaders();
void FreeEntries();

}  // namespace lumi
