// lumitor-view history: the runs that lumitor.db holds, newest first, as lines for a terminal or
// as JSON for a script. Pure: the texts from the runs read.
//
// The JSON (version 2; a later version only adds members):
//   { "version": 2, "file": "/srv/bbs/lumitor.db",
//     "runs": [RUN, ...] }                 -- newest first; [] when none is kept yet
//   RUN = { "date": "2024-03-04", "forced": false,
//           "late": false, "run_day": "2024-03-04" or null, "run_days": 1,   -- version 2
//           "totals": { "upload_megs": 12, "download_megs": 34 },
//           "winner": "NAME" or null,
//           "reward": { "amount": 1000, "counter": "UPLOAD" } or null,
//           "top_uploader": PLACE or null, "top_downloader": PLACE or null }
//   PLACE = { "place": 1, "name": "NAME", "location": "TOWN", "bytes": 123456 }
#pragma once

#include <string>
#include <vector>

#include "history/history.h"

namespace view {

inline constexpr int kHistoryJsonVersion = 2;

// `file` is the database's path, named in the first line.
std::string HistoryText(const std::string& file, const std::vector<lumi::HistoryRun>& runs);
std::string HistoryJson(const std::string& file, const std::vector<lumi::HistoryRun>& runs);

}  // namespace view
