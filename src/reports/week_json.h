// The JSON file of the week, for a bot or a script. Pure: the bytes from the week's data. Schema
// (version 1; a later version only adds members):
//   { "version": 1, "generator": "Lumitor 3.0",
//     "week": RUN,
//     "history": [RUN, ...] }          -- the last 52 runs, newest first; only with a history
//   RUN = { "date": "2024-03-04", "forced": false,
//           "totals": { "upload_megs": 12, "download_megs": 34 },
//           "uploaders": [PLACE, ...], "downloaders": [PLACE, ...],
//           "winner": "NAME" or null,
//           "reward": { "amount": 1000, "counter": "UPLOAD" } or null }
//   PLACE = { "place": 1, "name": "NAME", "location": "TOWN", "bytes": 123456 }
#pragma once

#include <string>
#include <vector>

#include "history/history.h"

namespace lumi {

inline constexpr int kWeekJsonVersion = 1;

// `recent` null: no history is kept, and the file has no "history" member.
std::string RenderWeekJson(const HistoryRun& week, const std::vector<HistoryRun>* recent);

}  // namespace lumi
