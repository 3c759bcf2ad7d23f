// Week deltas, week totals and the two top-ten tables.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dos/pstring.h"

namespace lumi {

struct RunFiles;

struct TopEntry {
  plat::PString<30> Name;
  plat::PString<30> Location;
  int32_t WeekUpload;
  int32_t WeekDownload;
};

// Places 1 to 10; place 0 stays a zero entry, so that nothing reads outside a table.
using TopTable = std::array<TopEntry, 11>;

// The figures that the ranking hands to the reports: the two top-ten tables, the ranked users and
// the week's totals.
struct WeekFigures {
  TopTable TopUploaders{};
  TopTable TopDownloaders{};
  int32_t EntryCount = 0;
  int32_t WeekUploadMegs = 0;
  int32_t WeekDownloadMegs = 0;
};

// One week's ranking, made by the run that ranks it and handed to each step that reads it.
struct Ranking : WeekFigures {
  // The ranking list from LoadEntries to FreeEntries: place n at index n - 1, the kept users in the
  // order of users.dat, then the closing zero entry at place EntryCount + 1, which is sorted like
  // any other entry. The list holds every user that passes the filters; there is no upper limit.
  std::vector<TopEntry> EntryList;
  // The week's totals that the run ranked on: UploadBytes and DownloadBytes of each record, in
  // record order, as they were read when the week was taken; a reward into one of them is added to
  // it. The run's new baselines are these, not the totals at the moment of the reset, so that
  // bytes that callers move during the run count in the next week.
  std::vector<int32_t> RankedTotals;

  // users.dat as ReadWeek read it.
  struct Reading {
    bool read = false;   // the candidates wait for LoadEntries
    bool ahead = false;  // read before ComputeWeekTotals, which then reads nothing
    std::string baselines;             // 8 bytes a record, as the file held them
    std::vector<TopEntry> candidates;  // the users who are not excluded, in record order
  } week;
};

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
void ReadWeek(Ranking& ranking, RunFiles& files);
// The baselines that ReadWeek read, upload then download of each record as the file holds them,
// handed over: the ranking keeps no copy.
std::string TakeReadBaselines(Ranking& ranking);

void ComputeWeekTotals(Ranking& ranking, RunFiles& files);
void LoadEntries(Ranking& ranking, RunFiles& files);
void SortTopUploaders(Ranking& ranking);
void SortTopDownloaders(Ranking& ranking);
void FreeEntries(Ranking& ranking);

}  // namespace lumi
