// A span of the history and what its weeks sum to: a calendar month or year of run dates, or the
// newest N runs. A week belongs to the month and the year of the day it ran on, even when some of
// its days lie in the month before. The top tens are summed from the weekly top tens the history
// keeps: a caller counts for the weeks that caller was in a table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/history.h"

namespace lumi {

struct HistorySpan {
  enum class Kind { Month, Year, Weeks };
  Kind kind = Kind::Weeks;
  int year = 0;   // Month and Year
  int month = 0;  // Month: 1 to 12
  int weeks = 0;  // Weeks: 1 or more
  bool operator==(const HistorySpan&) const = default;
};

// "2024-03", "2024" and "12" as the command line gives them; nullopt for anything else (a month
// from 01 to 12, a year from 1980 to 2107, a number of weeks from 1 to 99999).
std::optional<HistorySpan> ParseMonthSpan(std::string_view text);
std::optional<HistorySpan> ParseYearSpan(std::string_view text);
std::optional<HistorySpan> ParseWeeksSpan(std::string_view text);
// The month and the year that a run of that ISO date counts in.
HistorySpan MonthOf(std::string_view iso_date);
HistorySpan YearOf(std::string_view iso_date);
// "2024-03", "2024", "the last 12 weeks".
std::string SpanName(const HistorySpan& span);
// "March 2024", "2024", "the last 12 weeks".
std::string SpanTitle(const HistorySpan& span);

struct SpanTop {
  HistorySpan span;
  int weeks = 0;       // the runs in the span
  std::string first;   // the dates of the first and the last of them; empty without runs
  std::string last;
  int64_t upload_megs = 0;  // the weeks' totals summed
  int64_t download_megs = 0;
  std::vector<FameEntry> uploaders;  // the ten best by summed weekly bytes, best first; of equals,
  std::vector<FameEntry> downloaders;  // by name
  bool operator==(const SpanTop&) const = default;
};

}  // namespace lumi
