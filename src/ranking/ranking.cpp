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

void ComputeWeekTotals() {
  Progress("Calculate Lumitor.");
  RankedTotals.clear();
  ChangeEveryUser(UserFile, [](UserRecord& rec, uint64_t) {
    RankedTotals.push_back(rec.Get(user::UploadBytes));
    RankedTotals.push_back(rec.Get(user::DownloadBytes));
    // From here to the reset the baselines hold the week itself, which the ranking reads.
    int32_t up = rec.Week(user::WeekUploads);
    int32_t down = rec.Week(user::WeekDownloads);
    rec.Set(user::WeekUploadBase, up);
    rec.Set(user::WeekDownloadBase, down);
    // Whole megabytes per user, truncated toward zero, before they are summed.
    WeekUploadMegs = Add32(WeekUploadMegs, up / 1000000);
    WeekDownloadMegs = Add32(WeekDownloadMegs, down / 1000000);
  });
}

void LoadEntries() {
  Progress("Allocating memory for users.");
  // A list that finds no memory ends the program with the heap's run-time error (see LumitorMain).
  EntryList.clear();
  EntryCount = 0;
  FindUser(UserFile, [](const UserRecord& rec) {
    if (rec.Excluded() != 0) return false;
    if (IsLeecher(rec.Name())) return false;
    TopEntry e{};
    e.Name = rec.Name();
    e.Location = rec.Location();
    e.WeekUpload = rec.Get(user::WeekUploadBase);
    e.WeekDownload = rec.Get(user::WeekDownloadBase);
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
}

}  // namespace lumi
