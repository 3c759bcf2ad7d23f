#include "ranking/ranking.h"

#include <algorithm>
#include <string_view>

#include "console/io_errors.h"
#include "console/output.h"
#include "users/user_file.h"

namespace lumi {

TopTable TopUploaders{};
TopTable TopDownloaders{};
std::vector<TopEntry> EntryList;
int32_t EntryCount = 0;
int32_t WeekUploadMegs = 0;
int32_t WeekDownloadMegs = 0;

void ClearRankingFigures() {
  EntryCount = 0;
  WeekUploadMegs = 0;
  WeekDownloadMegs = 0;
}

namespace {

void FillTable(TopTable& table, int32_t TopEntry::*value, std::string_view nobody) {
  for (size_t place = 1; place <= 10; ++place) {
    TopEntry e{};
    if (place <= EntryList.size()) e = EntryList[place - 1];
    if (e.*value == 0) e.Name = nobody;
    table[place] = e;
  }
  table[0] = TopEntry{};
}

void SortInto(TopTable& table, int32_t TopEntry::*value, std::string_view nobody) {
  // A list of the closing entry alone needs no sorting.
  if (EntryCount >= 1) SortEntries(EntryList, value);
  FillTable(table, value, nobody);
}

}  // namespace

// A stable sort gives the same order as exchanging adjacent places whenever the lower one holds the
// strictly greater value, pass after pass, and it stays fast for a list of any length.
void SortEntries(std::vector<TopEntry>& list, int32_t TopEntry::*value) {
  std::stable_sort(list.begin(), list.end(),
                   [value](const TopEntry& a, const TopEntry& b) { return a.*value > b.*value; });
}

namespace {
// The week of every record as it was ranked: its uploads and downloads, in record order. The run
// plans in memory, so users.dat is only read here; its baselines change once, at the reset.
std::vector<int32_t> RankedWeeks;
}  // namespace

void ComputeWeekTotals() {
  Progress("Calculate Lumitor.");
  RankedTotals.clear();
  RankedWeeks.clear();
  // LoadEntries asks about the users that are not excluded: their names are told beforehand, so
  // that leechers.dat is read through them and not kept.
  ForetellLeecherLookUps();
  FindUser(UserFile, [](const UserRecord& rec) {
    if (rec.Excluded() == 0) ForetellLeecherLookUp(rec.Name());
    RankedTotals.push_back(rec.Get(user::UploadBytes));
    RankedTotals.push_back(rec.Get(user::DownloadBytes));
    int32_t up = rec.Week(user::WeekUploads);
    int32_t down = rec.Week(user::WeekDownloads);
    RankedWeeks.push_back(up);
    RankedWeeks.push_back(down);
    // Whole megabytes per user, truncated toward zero, before they are summed.
    WeekUploadMegs = Add32(WeekUploadMegs, up / 1000000);
    WeekDownloadMegs = Add32(WeekDownloadMegs, down / 1000000);
    return false;
  });
}

void LoadEntries() {
  Progress("Allocating memory for users.");
  // A list that finds no memory ends the program with the heap's run-time error (see LumitorMain).
  EntryList.clear();
  EntryCount = 0;
  size_t n = 0;
  FindUser(UserFile, [&n](const UserRecord& rec) {
    size_t at = n++;
    if (rec.Excluded() != 0) return false;
    if (IsLeecher(rec.Name())) return false;
    TopEntry e{};
    e.Name = rec.Name();
    e.Location = rec.Location();
    bool ranked = 2 * at + 1 < RankedWeeks.size();
    e.WeekUpload = ranked ? RankedWeeks[2 * at] : rec.Week(user::WeekUploads);
    e.WeekDownload = ranked ? RankedWeeks[2 * at + 1] : rec.Week(user::WeekDownloads);
    EntryList.push_back(e);
    ++EntryCount;
    return false;
  });
  EntryList.push_back(TopEntry{});
}

void SortTopUploaders() {
  Progress("Sorting TopUploaders.");
  SortInto(TopUploaders, &TopEntry::WeekUpload, "NO UPLOAD");
}

void SortTopDownloaders() {
  Progress("Sorting TopDownloaders.");
  SortInto(TopDownloaders, &TopEntry::WeekDownload, "NO DOWNLOAD");
}

void FreeEntries() {
  Progress("Free used memory.");
  std::vector<TopEntry>().swap(EntryList);
  std::vector<int32_t>().swap(RankedWeeks);
}

}  // namespace lumi
