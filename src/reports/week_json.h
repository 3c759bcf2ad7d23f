// The JSON file of the week, for a bot or a script. Pure: the bytes from the week's data. Schema
// (version 2; a later version only adds members):
//   { "version": 2, "generator": "Lumitor 3.0",
//     "board": "NAME" or null,          -- version 2: BoardName
//     "week": RUN,
//     "month": SPAN, "year": SPAN,      -- version 2: the month and year the week ran in; only
//                                       -- with a history
//     "history": [RUN, ...] }          -- the last 52 runs, newest first; only with a history
//   RUN = { "date": "2024-03-04", "forced": false,
//           "late": false, "run_day": "2024-03-04" or null, "run_days": 1,   -- version 2: a late
//                                       -- week, its run day, and the run days it holds as one week
//           "totals": { "upload_megs": 12, "download_megs": 34 },
//           "uploaders": [PLACE, ...], "downloaders": [PLACE, ...],
//           "winner": "NAME" or null,
//           "reward": { "amount": 1000, "counter": "UPLOAD" } or null }
//   PLACE = { "place": 1, "name": "NAME", "location": "TOWN", "bytes": 123456 }
//   SPAN = { "name": "2024-03", "weeks": 2, "first": "2024-03-04", "last": "2024-03-11",
//            "totals": { "upload_megs": 12, "download_megs": 34 },
//            "uploaders": [TOP, ...], "downloaders": [TOP, ...] }     -- the ten best, best first
//   TOP = { "place": 1, "name": "NAME", "location": "TOWN", "bytes": 123456, "weeks": 2 }
#pragma once

#include <string>
#include <vector>

#include "history/history.h"
#include "history/history_span.h"

namespace lumi {

inline constexpr int kWeekJsonVersion = 2;

// What the file holds beside the week: the board's name (UTF-8; empty: null) and, with a history,
// the month and the year.
struct JsonExtras {
  std::string board;
  const SpanTop* month = nullptr;
  const SpanTop* year = nullptr;
};

// `recent` null: no history is kept, and the file has no "history" member.
std::string RenderWeekJson(const HistoryRun& week, const std::vector<HistoryRun>* recent, const JsonExtras& extras = {});

}  // namespace lumi
