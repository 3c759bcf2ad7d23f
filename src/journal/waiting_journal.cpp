#include "journal/waiting_journal.h"

#include <cstdio>

#include "journal/journal.h"
#include "os/env.h"

namespace lumi {

std::optional<WaitingJournal> FindWaitingJournal(const std::string& folder) {
  plat::Env& env = plat::TheEnv();
  const std::string prefix = folder.empty() || folder == "." ? "" : folder + "/";
  for (std::string_view name : {kJournalFile, kCommittedFile}) {
    WaitingJournal j{prefix + std::string(name), name == kCommittedFile, 0};
    if (!env.Exists(j.path)) continue;
    // The begin entry is the first, and short: a few bytes tell the day, whatever follows.
    plat::Handle h = -1;
    if (env.Open(j.path, false, &h) == plat::kOk) {
      char head[64];
      size_t got = 0;
      if (env.ReadAt(h, 0, head, sizeof head, &got) == plat::kOk) {
        JournalContents c = DecodeJournal(std::string_view(head, got));
        if (c.valid) {
          j.run_id = c.run_id;
        } else if (got >= 16 && head[0] == 'L' && head[1] == 'J' && head[2] == 1 && head[3] == 1) {
          // lumitor 3.0's start entry, too long to read whole here: the last run date, then the
          // run's id.
          auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(head[i])); };
          j.run_id = static_cast<int32_t>(byte(12) | byte(13) << 8 | byte(14) << 16 | byte(15) << 24);
        }
      }
      env.Close(h);
    }
    return j;
  }
  return std::nullopt;
}

std::string WaitingText(const WaitingJournal& journal) {
  const uint32_t day = static_cast<uint32_t>(journal.run_id) >> 16;
  const unsigned month = (day >> 5) & 15, date = day & 31;
  if (journal.run_id == 0 || month < 1 || month > 12 || date < 1) return "an interrupted run waits";
  char iso[16];
  std::snprintf(iso, sizeof iso, "%04u-%02u-%02u", (day >> 9) + 1980, month, date);
  return std::string("an interrupted run of ") + iso + " waits";
}

}  // namespace lumi
