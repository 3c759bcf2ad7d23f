/*
 * Reads a span of the history from text, names it for display and sums the weeks inside it.
 * HistoryDb::Top reduces a month, a year or the newest N runs to a first and a last date, and from
 * there on the same queries serve each kind. SQLite adds up the weekly totals, while SumByName
 * adds up the callers' places in memory. Dates are compared as texts, so the ranges depend on the
 * zero-padded month that SpanName writes.
 */
#include "history/history_span.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "history/history_db.h"

namespace lumi {

namespace {

using plat::SqlStatement;
using Step = SqlStatement::Step;

// Takes digits alone, so a sign, a blank or an empty text gives nullopt. The length is checked
// first: the callers here allow five digits at most, and 99999 cannot overflow the int.
std::optional<int> Digits(std::string_view text, size_t min, size_t max) {
  if (text.size() < min || text.size() > max) return std::nullopt;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

// The places of one table in the runs from ?2 to ?3, newest first: the runs of the span are found by
// their dates, and each run's places by its id, so that a span costs its own weeks alone.
constexpr std::string_view kSpanPlaces =
    "SELECT p.name, p.location, p.bytes FROM runs r CROSS JOIN places p ON p.run_id = r.id AND p.board = ?1"
    " WHERE r.date BETWEEN ?2 AND ?3 ORDER BY r.date DESC, p.place DESC";

// The places summed by name, best first and of equals by name, ten at most; each caller with the
// location of the latest of their weeks. A place that moved no byte is nobody's. False when a sum
// overflows.
bool SumByName(const std::vector<FameEntry>& places, std::vector<FameEntry>* top) {
  // The map holds the names in ascending order, which the stable sort below keeps among equal
  // sums.
  std::map<std::string, FameEntry> callers;
  for (const FameEntry& p : places) {
    // The rows come newest first, so the first one met of a name fixes the location; try_emplace
    // leaves an existing entry as it is.
    auto at = callers.try_emplace(p.name, FameEntry{p.name, p.location, 0, 0}).first;
    if (p.bytes <= 0) continue;
    if (__builtin_add_overflow(at->second.bytes, p.bytes, &at->second.bytes)) return false;
    ++at->second.weeks;
  }
  std::vector<FameEntry> sums;
  for (auto& [name, e] : callers)
    if (e.weeks > 0) sums.push_back(std::move(e));
  // Stable, so that sums of A 5, B 9 and C 5 come out as B, A, C.
  std::stable_sort(sums.begin(), sums.end(), [](const FameEntry& a, const FameEntry& b) { return a.bytes > b.bytes; });
  if (sums.size() > 10) sums.resize(10);
  *top = std::move(sums);
  return true;
}

}  // namespace

// The fixed length makes the leading zero necessary: "2024-3" is refused by its size, "2024-13" by
// the range check.
std::optional<HistorySpan> ParseMonthSpan(std::string_view text) {
  if (text.size() != 7 || text[4] != '-') return std::nullopt;
  std::optional<int> year = Digits(text.substr(0, 4), 4, 4), month = Digits(text.substr(5), 2, 2);
  if (!year || !month || *year < 1980 || *year > 2107 || *month < 1 || *month > 12) return std::nullopt;
  return HistorySpan{HistorySpan::Kind::Month, *year, *month, 0};
}

std::optional<HistorySpan> ParseYearSpan(std::string_view text) {
  std::optional<int> year = Digits(text, 4, 4);
  if (!year || *year < 1980 || *year > 2107) return std::nullopt;
  return HistorySpan{HistorySpan::Kind::Year, *year, 0, 0};
}

std::optional<HistorySpan> ParseWeeksSpan(std::string_view text) {
  std::optional<int> weeks = Digits(text, 1, 5);
  if (!weeks || *weeks < 1) return std::nullopt;
  return HistorySpan{HistorySpan::Kind::Weeks, 0, 0, *weeks};
}

// The date must have at least five characters, since substr throws when it starts past the end. A
// part that is not all digits becomes 0 instead of failing.
HistorySpan MonthOf(std::string_view iso_date) {
  return HistorySpan{HistorySpan::Kind::Month, Digits(iso_date.substr(0, 4), 4, 4).value_or(0),
                     Digits(iso_date.substr(5, 2), 2, 2).value_or(0), 0};
}

HistorySpan YearOf(std::string_view iso_date) {
  return HistorySpan{HistorySpan::Kind::Year, Digits(iso_date.substr(0, 4), 4, 4).value_or(0), 0, 0};
}

std::string SpanName(const HistorySpan& span) {
  char buf[32];
  switch (span.kind) {
    case HistorySpan::Kind::Month:
      std::snprintf(buf, sizeof buf, "%04d-%02d", span.year, span.month);
      return buf;
    case HistorySpan::Kind::Year:
      return std::to_string(span.year);
    case HistorySpan::Kind::Weeks:
      break;
  }
  return span.weeks == 1 ? "the last week" : "the last " + std::to_string(span.weeks) + " weeks";
}

// MonthOf gives month 0 for a date it cannot read; the range check keeps that from indexing
// kMonths and falls back to the plain name.
std::string SpanTitle(const HistorySpan& span) {
  if (span.kind == HistorySpan::Kind::Month && span.month >= 1 && span.month <= 12)
    return std::string(kMonths[span.month - 1]) + " " + std::to_string(span.year);
  return SpanName(span);
}

plat::Status HistoryDb::Top(const HistorySpan& span, SpanTop* top) {
  *top = SpanTop{};
  top->span = span;
  // The span as a range of run dates, which compare as texts.
  std::string from, to;
  SqlStatement s;
  plat::Status why;
  if (span.kind == HistorySpan::Kind::Month) {
    // Days 00 and 99 enclose the whole month without knowing its length: "2024-03-00" to
    // "2024-03-99" takes in "2024-03-31" and leaves out "2024-04-01".
    from = to = SpanName(span);
    from += "-00";
    to += "-99";
  } else if (span.kind == HistorySpan::Kind::Year) {
    from = std::to_string(span.year) + "-00-00";
    to = std::to_string(span.year) + "-99-99";
  } else {
    // The inner query picks the newest N runs and the outer one their first and last date. As a
    // date holds one run only, that range contains exactly those runs, or the whole history when
    // it has fewer than N. An empty table gives two empty texts, and the answer is then a success
    // with no weeks.
    if (why = s.Prepare(db_, "SELECT IFNULL(MIN(date), ''), IFNULL(MAX(date), '') FROM"
                             " (SELECT date FROM runs ORDER BY date DESC LIMIT ?1)");
        !why.ok())
      return Failed(why);
    s.Bind(1, int64_t{span.weeks});
    if (s.Next() != Step::Row) return Failed(db_.LastError());
    from = s.Text(0);
    to = s.Text(1);
    if (from.empty()) return {};
  }
  if (why = s.Prepare(db_, "SELECT COUNT(*), IFNULL(MIN(date), ''), IFNULL(MAX(date), ''),"
                           " IFNULL(SUM(upload_megs), 0), IFNULL(SUM(download_megs), 0)"
                           " FROM runs WHERE date BETWEEN ?1 AND ?2");
      !why.ok())
    return Failed(why);
  s.Bind(1, from);
  s.Bind(2, to);
  // An aggregate without GROUP BY gives one row even when no run matches, so anything but a row is
  // a failure.
  if (s.Next() != Step::Row) return Failed(db_.LastError());
  top->weeks = static_cast<int>(s.Int(0));
  top->first = s.Text(1);
  top->last = s.Text(2);
  top->upload_megs = s.Int(3);
  top->download_megs = s.Int(4);
  for (int b = 0; b < 2; ++b) {
    std::vector<FameEntry>& table = b == 0 ? top->uploaders : top->downloaders;
    if (why = s.Prepare(db_, kSpanPlaces); !why.ok()) return Failed(why);
    s.Bind(1, std::string_view(b == 0 ? "up" : "down"));
    s.Bind(2, from);
    s.Bind(3, to);
    std::vector<FameEntry> places;
    Step step;
    while ((step = s.Next()) == Step::Row) places.push_back({s.Text(0), s.Text(1), s.Int(2), 1});
    if (step == Step::Failed) return Failed(db_.LastError());
    if (!SumByName(places, &table)) return Failed("integer overflow");
  }
  return {};
}

}  // namespace lumi
