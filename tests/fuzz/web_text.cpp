// Names, locations and dates as lumitor.db may hold them (the sysop's sqlite3 or anyone who can
// write the file may have put any bytes there), and any bulletin bytes: the web page and the JSON
// file stay valid UTF-8 with every name escaped, and the hall of fame shows no control character.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "reports/fame.h"
#include "reports/web_page.h"
#include "reports/web_text.h"
#include "reports/week_json.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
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
  lumi::HallOfFame fame;
  fame.since = location;
  fame.uploaders = {{name, location, 7, 1}};
  fame.upload_records = {name, 1, name, 7, location};
  const std::vector<lumi::HistoryRun> recent = {run, run};

  const std::string page = lumi::RenderWebPage(run, ansi, &fame, recent);
  Check(lumi::ValidUtf8(page) == page);
  Check(page.find("<script") == std::string::npos);
  const std::string escaped = lumi::HtmlEscape(name);
  Check(escaped.find_first_of("<>\"'") == std::string::npos);
  const std::string json = lumi::RenderWeekJson(run, &recent);
  Check(lumi::ValidUtf8(json) == json);
  for (char c : json) Check(static_cast<unsigned char>(c) >= 32 || c == '\n');
  for (const std::string& line : lumi::FamePlainLines(fame, location))
    for (char c : line) Check(static_cast<unsigned char>(c) >= 32 || c == '\f');
  return 0;
}
