// Names, locations and dates as lumitor.db may hold them (the sysop's sqlite3 or anyone who can
// write the file may have put any bytes there), and any bulletin bytes: the web page, the JSON file
// and lumitor-view's JSON stay well-formed UTF-8 with every name escaped, every reader of a name
// takes the same sequences for characters as a decoder of its own here does (each byte of the
// rest is one U+FFFD, or one \xNN on a terminal), and the hall of fame shows no control character.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "reports/fame.h"
#include "reports/web_page.h"
#include "reports/web_text.h"
#include "reports/week_json.h"
#include "term/text.h"
#include "view/escaped.h"
#include "view/history_list.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The length of the well-formed sequence at the start of `s` by the table of well-formed byte
// sequences of the Unicode standard, written apart from the code under test; 0: none.
size_t WellFormedAt(std::string_view s) {
  auto b = [&](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0x100u; };
  auto in = [](unsigned v, unsigned lo, unsigned hi) { return v >= lo && v <= hi; };
  const unsigned c = b(0);
  if (c < 0x80) return 1;
  if (in(c, 0xC2, 0xDF)) return in(b(1), 0x80, 0xBF) ? 2 : 0;
  if (c == 0xE0) return in(b(1), 0xA0, 0xBF) && in(b(2), 0x80, 0xBF) ? 3 : 0;
  if (in(c, 0xE1, 0xEC) || in(c, 0xEE, 0xEF)) return in(b(1), 0x80, 0xBF) && in(b(2), 0x80, 0xBF) ? 3 : 0;
  if (c == 0xED) return in(b(1), 0x80, 0x9F) && in(b(2), 0x80, 0xBF) ? 3 : 0;
  if (c == 0xF0) return in(b(1), 0x90, 0xBF) && in(b(2), 0x80, 0xBF) && in(b(3), 0x80, 0xBF) ? 4 : 0;
  if (in(c, 0xF1, 0xF3)) return in(b(1), 0x80, 0xBF) && in(b(2), 0x80, 0xBF) && in(b(3), 0x80, 0xBF) ? 4 : 0;
  if (c == 0xF4) return in(b(1), 0x80, 0x8F) && in(b(2), 0x80, 0xBF) && in(b(3), 0x80, 0xBF) ? 4 : 0;
  return 0;
}

bool WellFormed(std::string_view s) {
  for (size_t i = 0, n; i < s.size(); i += n)
    if ((n = WellFormedAt(s.substr(i))) == 0) return false;
  return true;
}

// The text with each byte of what is not well-formed as U+FFFD.
std::string Replaced(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const size_t n = WellFormedAt(s.substr(i));
    out += n == 0 ? std::string_view("\xEF\xBF\xBD") : s.substr(i, n);
    i += n == 0 ? 1 : n;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // The first third is a name, the second a location, the rest the bulletin.
  const std::string name = bytes.substr(0, size / 3);
  const std::string location = bytes.substr(size / 3, size / 3);
  const std::string ansi = bytes.substr(2 * (size / 3));

  lumi::HistoryRun run;
  run.date = location;
  run.winner = name;
  run.uploaders = {{1, name, location, 5}};
  run.reward = lumi::HistoryReward{-1, name};
  // A late week of several run days, its run day from the file too.
  run.late = size % 2 == 1;
  run.run_day = name;
  run.run_days = 3;
  lumi::HallOfFame fame;
  fame.since = location;
  fame.uploaders = {{name, location, 7, 1}};
  fame.upload_records = {name, 1, name, 7, location};
  const std::vector<lumi::HistoryRun> recent = {run, run};

  // Every reader decides alike what is a character.
  Check(lumi::ValidUtf8(name) == Replaced(name));
  Check(WellFormed(lumi::HtmlEscape(name)) && WellFormed(lumi::JsonString(name)));
  Check(plat::Utf8SequenceAt(name) == WellFormedAt(name));
  for (const std::string& shown : {plat::EscapedText(name), view::Escaped(name)}) Check(WellFormed(shown));
  const std::string view_json = view::HistoryJson(location, recent);
  Check(WellFormed(view_json));
  for (char c : view_json) Check(static_cast<unsigned char>(c) >= 32 || c == '\n');

  const std::string page = lumi::RenderWebPage(run, ansi, &fame, recent);
  Check(WellFormed(page));
  Check(lumi::ValidUtf8(page) == page);
  Check(page.find("<script") == std::string::npos);
  const std::string escaped = lumi::HtmlEscape(name);
  Check(escaped.find_first_of("<>\"'") == std::string::npos);
  const std::string json = lumi::RenderWeekJson(run, &recent);
  Check(WellFormed(json));
  for (char c : json) Check(static_cast<unsigned char>(c) >= 32 || c == '\n');
  // The hall of fame fits the callers' 80 columns whatever the history holds.
  fame.upload_records.most_ties = static_cast<int>(size);
  // Any sum of 64 bits, as a file that someone else wrote may hold.
  fame.uploaders[0].bytes = static_cast<int64_t>(static_cast<uint64_t>(size) * UINT64_C(0x9E3779B97F4A7C15));
  for (const std::string& line : lumi::FamePlainLines(fame, "2024-04-15")) {
    Check(line.size() <= 79);
    for (char c : line) Check(static_cast<unsigned char>(c) >= 32 || c == '\f');
  }
  return 0;
}
