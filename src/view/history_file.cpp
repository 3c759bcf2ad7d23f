#include "view/history_file.h"

#include <limits>
#include <optional>

#include "journal/waiting_journal.h"
#include "os/env.h"
#include "view/escaped.h"

namespace view {

plat::Status OpenHistoryFile(lumi::HistoryDb* db, std::string* path, int* schema) {
  plat::Env& env = plat::TheEnv();
  const std::string name(lumi::kHistoryFile);
  *path = env.CurrentDir() + "/" + name;
  *schema = 0;
  // The database's change is part of the weekly run's one commit: after a run that was cut short,
  // lumitor.db may be torn until the next start of lumitor puts it back from the run's journal.
  if (const std::optional<lumi::WaitingJournal> waiting = lumi::FindWaitingJournal(""))
    return plat::Status(plat::kDiskRead, lumi::WaitingText(*waiting) + " in " + Escaped(waiting->path) + "; " +
                                             name + " is read once the next start of lumitor has " +
                                             (waiting->committed ? "completed" : "undone") + " it");
  plat::EntryInfo info;
  int code = env.Inspect(name, &info);
  if (code == plat::kFileNotFound)
    return plat::Status(code, "no history in " + Escaped(env.CurrentDir()) + ": " + name +
                                  " is not there (lumitor keeps one with KeepHistory=yes)");
  if (code != plat::kOk) return plat::Status(code, CannotRead(*path, code));
  if (info.kind == plat::EntryKind::Link)
    return plat::Refused(Escaped(*path) + " is a symbolic link; the history is read from no link");
  if (info.kind != plat::EntryKind::File) return plat::Refused(Escaped(*path) + " is no file");
  // Read-only: the library then neither creates the file nor leaves a journal of its own, and
  // reads what the last commit left while a writer holds its lock; one that keeps the file to
  // itself for longer than the library's wait is told as locked.
  lumi::HistoryDb::Options options;
  options.read_only = true;
  plat::Status why = db->Open(*path, options);
  if (why.ok()) why = db->Schema(schema);
  if (why.ok()) return {};
  return plat::Status(plat::kDiskRead, HistoryReadFailure(why));
}

plat::Status ReadEveryRun(std::string* path, std::vector<lumi::HistoryRun>* runs) {
  lumi::HistoryDb db;
  int schema = 0;
  if (plat::Status opened = OpenHistoryFile(&db, path, &schema); !opened.ok()) return opened;
  if (schema == 0) return {};
  if (plat::Status why = db.RecentRuns(static_cast<size_t>(std::numeric_limits<int64_t>::max()), runs); !why.ok())
    return plat::Status(plat::kDiskRead, HistoryReadFailure(why));
  return {};
}

std::string HistoryReadFailure(const plat::Status& why) {
  // A writer that was killed in the middle of a change left its journal: only a writer puts the
  // file back, which the next weekly run (or sqlite3) does when it opens it.
  const std::string name(lumi::kHistoryFile);
  std::string line = Escaped(why.cause());
  for (const std::string& journal : lumi::HistoryJournals(name)) {
    if (!plat::TheEnv().Exists(journal)) continue;
    line += "; " + journal + " is there from a change that was cut short, and the next run of lumitor undoes it";
    break;
  }
  return line;
}

}  // namespace view
