// The Atom 1.0 feed of the weeks (RFC 4287), for a visitor's feed reader: one entry per run, each
// with the week's totals, its reward and its two top-ten tables. Pure: the bytes from the runs.
//   feed id   the feed's own address, a file: URL of its absolute path
//   entry id  that address with "#" and the run's date: 2024-03-04 stays the same entry as long
//             as the feed stays where it is, and a rerun of the day replaces its content
//   updated   the run's date at 00:00:00 UTC (the history keeps no time of day)
#pragma once

#include <string>
#include <vector>

#include "history/history.h"

namespace lumi {

// The file: URL of an absolute path, every byte but the unreserved ones and "/" as %XX.
std::string FileUrl(const std::string& absolute_path);

// `runs` newest first, at least one (the week); `board` the board's name in UTF-8, or empty.
std::string RenderWeekFeed(const std::vector<HistoryRun>& runs, const std::string& board, const std::string& feed_url);

}  // namespace lumi
