// The one line on the standard error that every weekly run leaves for the log of the job that
// started it (a unit's journal, cron's mail), whether the screen output is on or off.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ranking/ranking.h"
#include "settings/run_due.h"

namespace lumi {

// A host text in CP437 (a user's name, a fatal message) as UTF-8 for the log: control bytes
// become \xNN, so that no name can steer the terminal that shows the log.
std::string LogText(std::string_view cp437);

// "lumitor: week of 2024-03-04 published: up 12 MB, down 9 MB, winner NAME (+10000000 bytes)",
// from the figures of the run of `today_stamp` that just ended, the week it published and what its
// reward gave, with a newline.
std::string PublishedLine(int32_t today_stamp, const PublishedWeek& week, const WeekFigures& figures,
                          const std::optional<int32_t>& reward);
// When the installed template (what "lumitor-settings install" copies) is a newer build than this
// program: "the installed lumitor 3.2 is newer than this 3.1; lumitor-settings install /srv/bbs
// upgrades it", for the run's line; else "".
std::string UpgradeNote();
// "lumitor: " and the text of the fatal end, with a newline.
std::string FailedLine(std::string_view text);

// The first argument that begins with "--" and is none of lumitor's own long options, or nullptr.
const std::string* UnknownLongOption(const std::vector<std::string>& args);
// "Unknown option ARG; see lumitor --help.", the argument escaped.
std::string UnknownOptionText(const std::string& arg);

}  // namespace lumi
