/*
 * Turns the week's top-ten tables and totals into one history record, and formats the dates that
 * such records carry. Both planning overloads end in the same code, which filters each table
 * before it picks the winner.
 */
#include "history/history.h"

#include <cstdio>

#include "term/cp437.h"

namespace lumi {

namespace {

std::vector<HistoryPlace> Published(const TopTable& table, int32_t TopEntry::*value) {
  std::vector<HistoryPlace> places;
  for (int place = 1; place <= 10; ++place) {
    const TopEntry& e = table[static_cast<size_t>(place)];
    // A skipped place leaves a gap, since the others keep their own numbers: with place 1 empty,
    // the list starts at place 2.
    if (e.Name.size() == 0 || e.*value == 0) continue;
    places.push_back({place, plat::Cp437ToUtf8(plat::SafeText(e.Name.view())),
                      plat::Cp437ToUtf8(plat::SafeText(e.Location.view())), e.*value});
  }
  return places;
}

}  // namespace

HistoryRun PlanHistoryRun(std::string_view iso_date, bool forced, const TopTable& uploaders,
                          const TopTable& downloaders, int32_t upload_megs, int32_t download_megs,
                          std::optional<HistoryReward> reward) {
  HistoryRun run;
  run.date = iso_date;
  run.forced = forced;
  run.upload_megs = upload_megs;
  run.download_megs = download_megs;
  run.uploaders = Published(uploaders, &TopEntry::WeekUpload);
  run.downloaders = Published(downloaders, &TopEntry::WeekDownload);
  // The first element may therefore be a lower place, which must not become the winner.
  if (!run.uploaders.empty() && run.uploaders[0].place == 1) run.winner = run.uploaders[0].name;
  run.reward = std::move(reward);
  return run;
}

HistoryRun PlanHistoryRun(std::string_view iso_date, bool forced, const WeekFigures& week,
                          std::optional<HistoryReward> reward) {
  return PlanHistoryRun(iso_date, forced, week.TopUploaders, week.TopDownloaders, week.WeekUploadMegs,
                        week.WeekDownloadMegs, std::move(reward));
}

std::string IsoDate(int year, int month, int day) {
  char buf[16];
  // The remainders bound the width so the text fits buf, but don't validate: month 13 stays 13,
  // year 12024 becomes 2024.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year % 10000, month % 100, day % 100);
  return buf;
}

}  // namespace lumi
