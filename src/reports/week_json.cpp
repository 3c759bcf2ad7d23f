/*
 * Writes the JSON file as text, straight into one string and without a JSON library, so commas,
 * brackets and indentation are set by hand. RenderWeekJson writes the outer object and calls
 * AppendRun for the week and for each run of the history, and Span for the month and the year.
 * Strings go through JsonString or AppendJsonString, which add the quotes themselves.
 */
#include "reports/week_json.h"

#include <charconv>
#include <cstdint>

#include "console/credits.h"
#include "os/version.h"
#include "reports/web_text.h"

namespace lumi {

namespace {

// The longest int64_t, with its minus sign, takes 20 characters, so 24 are enough and to_chars
// cannot fail. It writes no terminating zero; the returned pointer gives the length.
void AppendNumber(std::string& out, int64_t n) {
  char digits[24];
  out.append(digits, static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, n).ptr - digits));
}

// The places and the run are appended to `out`: a history of 52 weeks is one string, made once.
void AppendPlaces(std::string& out, const std::vector<HistoryPlace>& places, const std::string& indent) {
  if (places.empty()) {
    out += "[]";
    return;
  }
  out += '[';
  for (size_t i = 0; i < places.size(); ++i) {
    const HistoryPlace& p = places[i];
    // The comma goes before each place but the first, so none is left before the closing bracket.
    out += i == 0 ? "\n" : ",\n";
    out += indent;
    out += "  {\"place\": ";
    AppendNumber(out, p.place);
    out += ", \"name\": ";
    AppendJsonString(out, p.name);
    out += ", \"location\": ";
    AppendJsonString(out, p.location);
    out += ", \"bytes\": ";
    AppendNumber(out, p.bytes);
    out += '}';
  }
  out += '\n';
  out += indent;
  out += ']';
}

// The opening brace goes where `out` ends, after a key or an indentation that the caller has
// written. `indent` is that of the closing brace, and the members stand two spaces deeper.
void AppendRun(std::string& out, const HistoryRun& r, const std::string& indent) {
  const std::string in = indent + "  ";
  out += "{\n";
  out += in + "\"date\": " + JsonString(r.date) + ",\n";
  out += in + "\"forced\": " + (r.forced ? "true" : "false") + ",\n";
  out += in + "\"late\": " + (r.late ? "true" : "false") + ", \"run_day\": " +
         (r.run_day.empty() ? std::string("null") : JsonString(r.run_day)) + ", \"run_days\": " +
         std::to_string(r.run_days) + ",\n";
  out += in + "\"totals\": {\"upload_megs\": " + std::to_string(r.upload_megs) +
         ", \"download_megs\": " + std::to_string(r.download_megs) + "},\n";
  out += in + "\"uploaders\": ";
  AppendPlaces(out, r.uploaders, in);
  out += ",\n" + in + "\"downloaders\": ";
  AppendPlaces(out, r.downloaders, in);
  out += ",\n";
  // Missing values are written as null rather than left out, so a run has the same members each
  // time.
  out += in + "\"winner\": " + (r.winner.empty() ? "null" : JsonString(r.winner)) + ",\n";
  out += in + "\"reward\": " +
         (r.reward ? "{\"amount\": " + std::to_string(r.reward->amount) + ", \"counter\": " + JsonString(r.reward->counter) + "}"
                   : "null") +
         "\n";
  out += indent;
  out += '}';
}

// The indentation is fixed for a member of the outermost object. A place is the position in the
// table, counted from 1, as the entries are ranked by their order.
std::string Span(const SpanTop& top) {
  auto table = [](const std::vector<FameEntry>& t) {
    if (t.empty()) return std::string("[]");
    std::string out = "[";
    for (size_t i = 0; i < t.size(); ++i)
      out += (i == 0 ? "\n      " : ",\n      ") + std::string("{\"place\": ") + std::to_string(i + 1) +
             ", \"name\": " + JsonString(t[i].name) + ", \"location\": " + JsonString(t[i].location) +
             ", \"bytes\": " + std::to_string(t[i].bytes) + ", \"weeks\": " + std::to_string(t[i].weeks) + "}";
    return out + "\n    ]";
  };
  return "{\n    \"name\": " + JsonString(SpanName(top.span)) + ", \"weeks\": " + std::to_string(top.weeks) +
         ", \"first\": " + JsonString(top.first) + ", \"last\": " + JsonString(top.last) +
         ",\n    \"totals\": {\"upload_megs\": " + std::to_string(top.upload_megs) +
         ", \"download_megs\": " + std::to_string(top.download_megs) + "},\n    \"uploaders\": " + table(top.uploaders) +
         ",\n    \"downloaders\": " + table(top.downloaders) + "\n  }";
}

}  // namespace

std::string RenderWeekJson(const HistoryRun& week, const std::vector<HistoryRun>* recent, const JsonExtras& extras) {
  std::string out = "{\n  \"version\": " + std::to_string(kWeekJsonVersion) + ",\n  \"generator\": " +
                    JsonString(std::string("Lumitor ") + plat::kVersion) + ",\n  \"board\": " +
                    (extras.board.empty() ? std::string("null") : JsonString(extras.board)) +
                    ",\n  \"week\": ";
  AppendRun(out, week, "  ");
  if (extras.month != nullptr) out += ",\n  \"month\": " + Span(*extras.month);
  if (extras.year != nullptr) out += ",\n  \"year\": " + Span(*extras.year);
  // Null and empty differ: null leaves the member out, while an empty vector gives "history": [].
  if (recent != nullptr) {
    out += ",\n  \"history\": [";
    for (size_t i = 0; i < recent->size(); ++i) {
      out += i == 0 ? "\n    " : ",\n    ";
      // The same writer as for the week, two spaces deeper, so a change to the form of a run
      // reaches both.
      AppendRun(out, (*recent)[i], "    ");
    }
    out += recent->empty() ? "]" : "\n  ]";
  }
  return out + "\n}\n";
}

}  // namespace lumi
