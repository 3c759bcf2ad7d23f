/*
 * Turns the runs of the history into text, once as indented lines for a reader and once as JSON.
 * Both walk the runs in the order given and sort nothing, so the caller must pass them newest
 * first. Strings from the runs go through Escaped in the lines and through TerminalJson in the
 * JSON, and a missing winner, reward or place becomes "none", null or no words at all.
 */
#include "view/history_list.h"

#include "reports/web_text.h"
#include "view/escaped.h"

namespace view {

namespace {

std::string Label(const std::string& label) {
  std::string out = "  " + label + ":";
  // Pads to 18 columns so that the values line up. "Top downloader" with its indent and colon
  // takes 17, which leaves one space; a longer label would lose that space or be cut.
  out.resize(18, ' ');
  return out;
}

// Shows just the first entry of the list, so the best place has to stand first.
std::string PlaceText(const std::vector<lumi::HistoryPlace>& places) {
  if (places.empty()) return "none";
  const lumi::HistoryPlace& p = places.front();
  return Escaped(p.name) + " (" + Escaped(p.location) + "), " + lumi::GroupedNumber(p.bytes) + " bytes";
}

std::string Json(std::string_view text) { return TerminalJson(text); }

// The same first entry as PlaceText takes, but with its number and with the bytes as plain digits,
// since grouped digits are no JSON number.
std::string PlaceJson(const std::vector<lumi::HistoryPlace>& places) {
  if (places.empty()) return "null";
  const lumi::HistoryPlace& p = places.front();
  return "{\"place\": " + std::to_string(p.place) + ", \"name\": " + Json(p.name) + ", \"location\": " +
         Json(p.location) + ", \"bytes\": " + std::to_string(p.bytes) + "}";
}

}  // namespace

std::string HistoryText(const std::string& file, const std::vector<lumi::HistoryRun>& runs) {
  std::string out = "History in " + Escaped(file) + ": ";
  if (runs.empty()) return out + "no runs yet\n";
  out += std::to_string(runs.size()) + (runs.size() == 1 ? " run" : " runs") + ", newest first\n";
  for (const lumi::HistoryRun& r : runs) {
    out += "\n" + Escaped(r.date) + (r.forced ? ", forced with /F" : "");
    if (r.late) out += ", late: the week of the run day " + Escaped(r.run_day);
    // One run day is the normal case and goes unmentioned; the JSON gives run_days in each run.
    if (r.run_days > 1) out += ", one week for " + std::to_string(r.run_days) + " run days";
    out += "\n";
    out += Label("Totals") + std::to_string(r.upload_megs) + " Megs up, " + std::to_string(r.download_megs) +
           " Megs down\n";
    out += Label("Winner") + (r.winner.empty() ? std::string("none") : Escaped(r.winner));
    // The reward may be absent even when there is a winner, so it is tested on its own and must
    // not be read before that.
    if (r.reward)
      out += "; reward " + lumi::GroupedNumber(r.reward->amount) + " bytes, " + Escaped(r.reward->counter);
    out += "\n";
    out += Label("Top uploader") + PlaceText(r.uploaders) + "\n";
    out += Label("Top downloader") + PlaceText(r.downloaders) + "\n";
  }
  return out;
}

std::string HistoryJson(const std::string& file, const std::vector<lumi::HistoryRun>& runs) {
  std::string out = "{\n  \"version\": " + std::to_string(kHistoryJsonVersion) + ",\n  \"file\": " + Json(file) +
                    ",\n  \"runs\": [";
  for (size_t i = 0; i < runs.size(); ++i) {
    const lumi::HistoryRun& r = runs[i];
    // The comma goes before each run but the first, because JSON allows none after the last one.
    out += (i == 0 ? "\n    " : ",\n    ");
    out += "{\"date\": " + Json(r.date) + ", \"forced\": " + (r.forced ? "true" : "false") +
           ", \"late\": " + (r.late ? "true" : "false") +
           ", \"run_day\": " + (r.run_day.empty() ? std::string("null") : Json(r.run_day)) +
           ", \"run_days\": " + std::to_string(r.run_days) +
           ", \"totals\": {\"upload_megs\": " + std::to_string(r.upload_megs) +
           ", \"download_megs\": " + std::to_string(r.download_megs) + "}, \"winner\": " +
           (r.winner.empty() ? "null" : Json(r.winner)) + ", \"reward\": " +
           (r.reward ? "{\"amount\": " + std::to_string(r.reward->amount) + ", \"counter\": " + Json(r.reward->counter) +
                           "}"
                     : "null") +
           ", \"top_uploader\": " + PlaceJson(r.uploaders) + ", \"top_downloader\": " + PlaceJson(r.downloaders) + "}";
  }
  // Without runs the bracket closes at once and gives "[]"; otherwise it goes on a line of its own
  // below the last run.
  out += runs.empty() ? "]" : "\n  ]";
  return out + "\n}\n";
}

}  // namespace view
