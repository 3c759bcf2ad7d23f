#include "ranking/ranking.h"

#include <algorithm>
#include <string_view>

#include "console/io_errors.h"
#include "console/output.h"
#include "users/exclusion_list.h"
#include "users/user_file.h"

namespace lumi {

TopTable TopUploaders{};
TopTable TopDownloaders{};
std::vector<TopEntry> EntryList;
int32_t EntryCount = 0;
int32_t WeekUploadMegs = 0;
int32_t WeekDownloadMegs = 0;

namespace {
// users.dat as ReadWeek read it.
struct ReadWeekState {
  bool read = false;   // the candidates wait for LoadEntries
  bool ahead = false;  // read before ComputeWeekTotals, which then reads nothing
  std::string baselines;             // 8 bytes a record, as the file held them
  std::vector<TopEntry> candidates;  // the users who are not excluded, in record order
};
ReadWeekState Week;

}  // namespace

void ClearRankingFigures() {
  Week = ReadWeekState{};
  EntryCount = 0;
  WeekUploadMegs = 0;
  WeekDownloadMegs = 0;
}

RankedWeek RankedFigures() { return {TopUploaders, TopDownloaders, WeekUploadMegs, WeekDownloadMegs}; }

namespace {

void FillTable(TopTable& table, int32_t TopEntry::*value, std::string_view nobody, bool downloaders) {
  // A list of the closing entry alone needs no sorting, and its one place is the same either way.
  const TopTen top = ChooseTopTen(EntryList, downloaders);
  for (size_t place = 1; place <= 10; ++place) {
    TopEntry e{};
    if (place <= top.count) e = EntryList[top.at[place - 1]];
    if (e.*value == 0) e.Name = nobody;
    table[place] = e;
  }
  table[0] = TopEntry{};
}

}  // namespace

// A stable sort gives the same order as exchanging adjacent places whenever the lower one holds the
// strictly greater value, pass after pass, and it stays fast for a list of any length.
void SortEntries(std::vector<TopEntry>& list, int32_t TopEntry::*value) {
  std::stable_sort(list.begin(), list.end(),
                   [value](const TopEntry& a, const TopEntry& b) { return a.*value > b.*value; });
}

// Ten places kept in order while the list goes by once: an entry later in the list goes before a
// kept one only when it is strictly better, so equal entries keep the list's order.
TopTen ChooseTopTen(const std::vector<TopEntry>& list, bool downloaders) {
  TopTen top;
  auto better = [downloaders](const TopEntry& a, const TopEntry& b) {
    if (!downloaders) return a.WeekUpload > b.WeekUpload;
    return a.WeekDownload > b.WeekDownload || (a.WeekDownload == b.WeekDownload && a.WeekUpload > b.WeekUpload);
  };
  for (size_t i = 0; i < list.size(); ++i) {
    const TopEntry& e = list[i];
    if (top.count == top.at.size() && !better(e, list[top.at[top.count - 1]])) continue;
    size_t place = top.count < top.at.size() ? top.count++ : top.count - 1;
    for (; place > 0 && better(e, list[top.at[place - 1]]); --place) top.at[place] = top.at[place - 1];
    top.at[place] = static_cast<uint32_t>(i);
  }
  return top;
}

void ReadWeek() {
  Week = ReadWeekState{};
  RankedTotals.clear();
  // LoadEntries asks about the users that are not excluded: their names are told beforehand, so
  // that leechers.dat is read through them and not kept.
  const uint64_t count = UserCount(UserFile);
  ForetellLeecherLookUps(count);
  Week.baselines.reserve(8 * count);
  RankedTotals.reserve(2 * count);
  // Room for every user, of which only what the users fill takes memory.
  Week.candidates.reserve(count);
  static_assert(user::WeekDownloadBase == user::WeekUploadBase + 4, "the baselines lie side by side");
  EachUserRun(UserFile, count, [](const UserRecord* run, uint64_t, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      const UserRecord& rec = run[i];
      Week.baselines.append(reinterpret_cast<const char*>(rec.bytes.data() + user::WeekUploadBase), 8);
      RankedTotals.push_back(rec.Get(user::UploadBytes));
      RankedTotals.push_back(rec.Get(user::DownloadBytes));
      const int32_t up = rec.Week(user::WeekUploads);
      const int32_t down = rec.Week(user::WeekDownloads);
      // Whole megabytes per user, truncated toward zero, before they are summed.
      WeekUploadMegs = Add32(WeekUploadMegs, up / 1000000);
      WeekDownloadMegs = Add32(WeekDownloadMegs, down / 1000000);
      if (rec.Excluded() != 0) continue;
      ForetellLeecherLookUp(rec.Name());
      TopEntry& e = Week.candidates.emplace_back();
      e.Name = rec.Name();
      e.Location = rec.Location();
      e.WeekUpload = up;
      e.WeekDownload = down;
    }
  });
  Week.read = true;
  Week.ahead = true;
}

std::string TakeReadBaselines() { return std::move(Week.baselines); }

void ComputeWeekTotals() {
  Progress("Calculate Lumitor.");
  if (!Week.ahead) ReadWeek();
  Week.ahead = false;
}

void LoadEntries() {
  Progress("Allocating memory for users.");
  // A list that finds no memory ends the program with the heap's run-time error (see LumitorMain).
  if (!Week.read) ReadWeek();
  EntryList = std::move(Week.candidates);
  Week.candidates.clear();
  Week.read = false;
  EntryList.erase(std::remove_if(EntryList.begin(), EntryList.end(),
                                 [](const TopEntry& e) { return IsLeecher(e.Name.view()); }),
                  EntryList.end());
  EntryCount = static_cast<int32_t>(EntryList.size());
  EntryList.push_back(TopEntry{});
}

void SortTopUploaders() {
  Progress("Sorting TopUploaders.");
  FillTable(TopUploaders, &TopEntry::WeekUpload, "NO UPLOAD", false);
}

void SortTopDownloaders() {
  Progress("Sorting TopDownloaders.");
  FillTable(TopDownloaders, &TopEntry::WeekDownload, "NO DOWNLOAD", true);
}

void FreeEntries() {
  Progress("Free used memory.");
  std::vector<TopEntry>().swap(EntryList);
  Week = ReadWeekState{};
}

}  // namespace lumi
