#include "ranking/ranking.h"

#include <algorithm>
#include <string_view>

#include "console/io_errors.h"
#include "console/output.h"
#include "users/exclusion_list.h"
#include "users/user_file.h"

namespace lumi {

namespace {

void FillTable(const std::vector<TopEntry>& list, TopTable& table, int32_t TopEntry::*value, std::string_view nobody,
               bool downloaders) {
  // A list of the closing entry alone needs no sorting, and its one place is the same either way.
  const TopTen top = ChooseTopTen(list, downloaders);
  for (size_t place = 1; place <= 10; ++place) {
    TopEntry e{};
    if (place <= top.count) e = list[top.at[place - 1]];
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

void ReadWeek(Ranking& ranking, RunFiles& files) {
  Ranking::Reading& week = ranking.week;
  std::vector<int32_t>& totals = ranking.RankedTotals;
  week = Ranking::Reading{};
  totals.clear();
  // LoadEntries asks about the users that are not excluded: their names are told beforehand, so
  // that leechers.dat is read through them and not kept.
  ExclusionList& leechers = files.Leechers;
  const uint64_t count = UserCount(files.UserFile);
  leechers.ForetellLeecherLookUps(count);
  week.baselines.reserve(8 * count);
  totals.reserve(2 * count);
  // Room for every user, of which only what the users fill takes memory.
  week.candidates.reserve(count);
  static_assert(user::WeekDownloadBase == user::WeekUploadBase + 4, "the baselines lie side by side");
  EachUserRun(files.UserFile, count, [&ranking, &week, &totals, &leechers](const UserRecord* run, uint64_t, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      const UserRecord& rec = run[i];
      week.baselines.append(reinterpret_cast<const char*>(rec.bytes.data() + user::WeekUploadBase), 8);
      totals.push_back(rec.Get(user::UploadBytes));
      totals.push_back(rec.Get(user::DownloadBytes));
      const int32_t up = rec.Week(user::WeekUploads);
      const int32_t down = rec.Week(user::WeekDownloads);
      // Whole megabytes per user, truncated toward zero, before they are summed.
      ranking.WeekUploadMegs = Add32(ranking.WeekUploadMegs, up / 1000000);
      ranking.WeekDownloadMegs = Add32(ranking.WeekDownloadMegs, down / 1000000);
      if (rec.Excluded() != 0) continue;
      leechers.ForetellLeecherLookUp(rec.Name());
      TopEntry& e = week.candidates.emplace_back();
      e.Name = rec.Name();
      e.Location = rec.Location();
      e.WeekUpload = up;
      e.WeekDownload = down;
    }
  });
  week.read = true;
  week.ahead = true;
}

std::string TakeReadBaselines(Ranking& ranking) { return std::move(ranking.week.baselines); }

void ComputeWeekTotals(Ranking& ranking, RunFiles& files) {
  Progress("Calculate Lumitor.");
  if (!ranking.week.ahead) ReadWeek(ranking, files);
  ranking.week.ahead = false;
}

void LoadEntries(Ranking& ranking, RunFiles& files) {
  Progress("Allocating memory for users.");
  // A list that finds no memory ends the program with the heap's run-time error (see LumitorMain).
  if (!ranking.week.read) ReadWeek(ranking, files);
  std::vector<TopEntry>& list = ranking.EntryList;
  list = std::move(ranking.week.candidates);
  ranking.week.candidates.clear();
  ranking.week.read = false;
  ExclusionList& leechers = files.Leechers;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&leechers](const TopEntry& e) { return leechers.IsLeecher(e.Name.view()); }),
             list.end());
  ranking.EntryCount = static_cast<int32_t>(list.size());
  list.push_back(TopEntry{});
}

void SortTopUploaders(Ranking& ranking) {
  Progress("Sorting TopUploaders.");
  FillTable(ranking.EntryList, ranking.TopUploaders, &TopEntry::WeekUpload, "NO UPLOAD", false);
}

void SortTopDownloaders(Ranking& ranking) {
  Progress("Sorting TopDownloaders.");
  FillTable(ranking.EntryList, ranking.TopDownloaders, &TopEntry::WeekDownload, "NO DOWNLOAD", true);
}

void FreeEntries(Ranking& ranking) {
  Progress("Free used memory.");
  std::vector<TopEntry>().swap(ranking.EntryList);
  ranking.week = Ranking::Reading{};
}

}  // namespace lumi
