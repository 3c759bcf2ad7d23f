// lumitor.db of the BBS folder in use, as the history's readers open it.
#pragma once

#include <string>
#include <vector>

#include "history/history_db.h"
#include "os/status.h"

namespace view {

// Opens lumitor.db of the current folder read-only into `db`; *path is its full name and *schema
// the schema it holds (0: a file that a first run left before its first commit, which holds no
// run). A failure gives the line (without the program's name) that says why it cannot be read:
// it is not there (kFileNotFound), is a link or no file (kAccessDenied), is locked, damaged or
// newer (kDiskRead), or cannot be looked at (the code of the look); or an interrupted run's journal
// waits beside it (lumitor.jnl, lumitor.cmt: kDiskRead), which the next start of lumitor obeys
// first, and until then lumitor.db may be torn.
plat::Status OpenHistoryFile(lumi::HistoryDb* db, std::string* path, int* schema);

// Opens lumitor.db as OpenHistoryFile does and reads every run of it, newest first, into *runs
// (none for schema 0); a failure gives the line that says why.
plat::Status ReadEveryRun(std::string* path, std::vector<lumi::HistoryRun>* runs);

// The line for a failed read of an open history: the cause of `why`, and a word on a journal that
// a writer cut short left beside it.
std::string HistoryReadFailure(const plat::Status& why);

}  // namespace view
