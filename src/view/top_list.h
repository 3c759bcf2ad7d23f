// lumitor-view top: the ten best uploaders and downloaders of a month, a year or the last N weeks
// of lumitor.db, with the span's totals, as lines for a terminal or as JSON for a script.
//
// The JSON (version 1; a later version only adds members):
//   { "version": 1, "file": "/srv/bbs/lumitor.db",
//     "span": { "kind": "month", "name": "2024-03" },  -- kind "month", "year" or "weeks"
//     "weeks": 4, "first": "2024-03-04", "last": "2024-03-25",  -- null, null without runs
//     "totals": { "upload_megs": 12, "download_megs": 34 },
//     "uploaders": [PLACE, ...], "downloaders": [PLACE, ...] }  -- best first, at most ten
//   PLACE = { "place": 1, "name": "NAME", "location": "TOWN", "bytes": 123456, "weeks": 3 }
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "history/history_span.h"
#include "view/view_main.h"

namespace view {

inline constexpr int kTopJsonVersion = 1;

// Whether a command-line word names the span: --month, --year or --weeks, alone or with =VALUE.
bool IsSpanOption(std::string_view word);

// The top command in the BBS folder in use: `span` holds the span's words as given (an option and
// its value, or one OPTION=VALUE), exactly one span.
ViewResult TopOfSpan(const std::vector<std::string>& span, bool json);

// Pure: `file` is the database's path, named in the first line.
std::string TopText(const std::string& file, const lumi::SpanTop& top);
std::string TopJson(const std::string& file, const lumi::SpanTop& top);

}  // namespace view
