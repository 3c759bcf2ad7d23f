/*
 * Turns the span words of the top command into a query on the history database, and its answer
 * into lines or JSON. TopOfSpan is the way in: it splits the words into option and value, parses
 * them, opens the database, reads totals and both tables into one SpanTop and hands that to
 * TopText or TopJson. Those two only format, with Places and PlacesJson for the tables. Failures
 * come back as a ViewResult, with code 2 for a bad span and 1 for a database that cannot be read.
 */
#include "view/top_list.h"

#include <optional>

#include "history/history_db.h"
#include "reports/web_text.h"
#include "view/escaped.h"
#include "view/history_file.h"

namespace view {

namespace {

constexpr std::string_view kSpanOptions[] = {"--month", "--year", "--weeks"};
constexpr std::string_view kSpanUsage = "top takes one of --month YYYY-MM, --year YYYY or --weeks N";

ViewResult Failure(int code, const std::string& line) { return {code, "", "lumitor-view: " + line + "\n"}; }

std::string Places(const std::vector<lumi::FameEntry>& table) {
  if (table.empty()) return "    none\n";
  std::string out;
  for (size_t i = 0; i < table.size(); ++i) {
    const lumi::FameEntry& e = table[i];
    std::string place = std::to_string(i + 1) + ".";
    // Right-aligns the number in seven columns: "1." gets five spaces and "10." four, so the names
    // line up. The subtraction is unsigned, so the number with its dot must stay within seven
    // characters, far more than ten places need.
    place.insert(0, 7 - place.size(), ' ');
    out += place + " " + Escaped(e.name) + " (" + Escaped(e.location) + "), " + lumi::GroupedNumber(e.bytes) +
           " bytes in " + std::to_string(e.weeks) + (e.weeks == 1 ? " week\n" : " weeks\n");
  }
  return out;
}

std::string PlacesJson(const std::vector<lumi::FameEntry>& table) {
  if (table.empty()) return "[]";
  std::string out = "[";
  for (size_t i = 0; i < table.size(); ++i) {
    const lumi::FameEntry& e = table[i];
    out += (i == 0 ? "\n    " : ",\n    ") + std::string("{\"place\": ") + std::to_string(i + 1) +
           ", \"name\": " + TerminalJson(e.name) + ", \"location\": " + TerminalJson(e.location) +
           ", \"bytes\": " + std::to_string(e.bytes) + ", \"weeks\": " + std::to_string(e.weeks) + "}";
  }
  return out + "\n  ]";
}

const char* KindName(lumi::HistorySpan::Kind kind) {
  switch (kind) {
    case lumi::HistorySpan::Kind::Month: return "month";
    case lumi::HistorySpan::Kind::Year: return "year";
    case lumi::HistorySpan::Kind::Weeks: break;
  }
  return "weeks";
}

}  // namespace

bool IsSpanOption(std::string_view word) {
  // A longer word counts only when '=' follows the option directly: --weeks=4 matches, --weeks4
  // does not. The size test comes first so that the index stays inside the word.
  for (std::string_view option : kSpanOptions)
    if (word == option || (word.starts_with(option) && word.size() > option.size() && word[option.size()] == '='))
      return true;
  return false;
}

ViewResult TopOfSpan(const std::vector<std::string>& span, bool json) {
  std::string option, value;
  // Takes both forms: with {"--weeks", "4"} i steps over the value, and {"--weeks=4"} is split at
  // the '='. A turn that starts with an option already set means a second span, which is refused.
  // An option in last place without a value gets the empty string.
  for (size_t i = 0; i < span.size(); ++i) {
    if (!option.empty()) return Failure(2, std::string(kSpanUsage) + ", not more; see lumitor-view --help");
    const size_t eq = span[i].find('=');
    option = span[i].substr(0, eq);
    value = eq != std::string::npos ? span[i].substr(eq + 1) : i + 1 < span.size() ? span[++i] : "";
  }
  if (option.empty()) return Failure(2, std::string(kSpanUsage) + "; see lumitor-view --help");
  // Weeks is the fallback branch, so the option must have passed IsSpanOption before, as ViewMain
  // sees to.
  std::optional<lumi::HistorySpan> parsed = option == "--month" ? lumi::ParseMonthSpan(value)
                                            : option == "--year"  ? lumi::ParseYearSpan(value)
                                                                  : lumi::ParseWeeksSpan(value);
  if (!parsed) {
    const char* form = option == "--month" ? "a month YYYY-MM" : option == "--year" ? "a year YYYY" : "a number of weeks from 1";
    return Failure(2, option + " takes " + form + ", not " + Escaped(value) + "; see lumitor-view --help");
  }
  lumi::HistoryDb db;
  std::string path;
  int schema = 0;
  if (plat::Status opened = OpenHistoryFile(&db, &path, &schema); !opened.ok()) return Failure(1, opened.cause());
  lumi::SpanTop top;
  // Set before the query, because with schema 0 db.Top is not called and the empty result still
  // has to name its span.
  top.span = *parsed;
  if (schema != 0)
    if (plat::Status why = db.Top(*parsed, &top); !why.ok()) return Failure(1, HistoryReadFailure(why));
  return {0, json ? TopJson(path, top) : TopText(path, top), ""};
}

std::string TopText(const std::string& file, const lumi::SpanTop& top) {
  std::string out = "Top of " + lumi::SpanTitle(top.span) + " in " + Escaped(file) + ": ";
  if (top.weeks == 0) return out + "no runs in that span\n";
  out += std::to_string(top.weeks) + (top.weeks == 1 ? " week, " + Escaped(top.first) + "\n"
                                                     : " weeks, " + Escaped(top.first) + " to " + Escaped(top.last) + "\n");
  out += "  Totals:         " + std::to_string(top.upload_megs) + " Megs up, " + std::to_string(top.download_megs) +
         " Megs down\n";
  out += "\n  Uploaders:\n" + Places(top.uploaders);
  out += "\n  Downloaders:\n" + Places(top.downloaders);
  return out;
}

std::string TopJson(const std::string& file, const lumi::SpanTop& top) {
  auto date = [](const std::string& d) { return d.empty() ? std::string("null") : TerminalJson(d); };
  return "{\n  \"version\": " + std::to_string(kTopJsonVersion) + ",\n  \"file\": " + TerminalJson(file) +
         ",\n  \"span\": {\"kind\": \"" + KindName(top.span.kind) + "\", \"name\": " +
         TerminalJson(lumi::SpanName(top.span)) + "},\n  \"weeks\": " + std::to_string(top.weeks) +
         ", \"first\": " + date(top.first) + ", \"last\": " + date(top.last) +
         ",\n  \"totals\": {\"upload_megs\": " + std::to_string(top.upload_megs) +
         ", \"download_megs\": " + std::to_string(top.download_megs) + "},\n  \"uploaders\": " +
         PlacesJson(top.uploaders) + ",\n  \"downloaders\": " + PlacesJson(top.downloaders) + "\n}\n";
}

}  // namespace view
