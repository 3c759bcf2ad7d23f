// The journal that an interrupted run left, as a scheduler and a check see it: read, never obeyed.
// The start of lumitor that finds it undoes the run (lumitor.jnl) or completes it (lumitor.cmt)
// before anything else.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lumi {

struct WaitingJournal {
  std::string path;        // the journal, as found in the folder
  bool committed = false;  // lumitor.cmt: the run was complete, its backups are left to remove
  int32_t run_id = 0;      // the run's date stamp; 0 when its begin entry cannot be read
};

// The journal in `folder` ("" for the current one), lumitor.jnl before lumitor.cmt, as recovery
// takes them; nullopt when there is none. Only its first entry is read.
std::optional<WaitingJournal> FindWaitingJournal(const std::string& folder);

// "an interrupted run of 2024-03-04 waits", or "an interrupted run waits" when its day is unknown.
std::string WaitingText(const WaitingJournal& journal);

}  // namespace lumi
