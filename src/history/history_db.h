// lumitor.db: the history of the weekly runs, an SQLite database in the BBS folder that the sysop
// may query with sqlite3. Layout (schema 6, kept in PRAGMA user_version):
//   runs(id INTEGER PRIMARY KEY, date TEXT NOT NULL UNIQUE, forced INTEGER NOT NULL,
//        upload_megs INTEGER NOT NULL, download_megs INTEGER NOT NULL, winner TEXT NOT NULL,
//        reward_amount INTEGER, reward_counter TEXT,       -- reward NULL: none given
//        late INTEGER NOT NULL DEFAULT 0, run_day TEXT,    -- schema 3: see HistoryRun
//        run_days INTEGER NOT NULL DEFAULT 1)
//   places(run_id INTEGER NOT NULL REFERENCES runs(id), board TEXT NOT NULL ('up' or 'down'),
//        place INTEGER NOT NULL (1 to 10), name TEXT NOT NULL, location TEXT NOT NULL,
//        bytes INTEGER NOT NULL, PRIMARY KEY (run_id, board, place))   -- no place that moved no byte
//   index places_by_name ON places(board, name) WHERE place = 1   -- schema 5 (2: all places)
//   totals(id 1, weeks, upload_megs, download_megs, inexact)   -- schema 5: the hall of fame's
//   standings(board, name, places, bytes, weeks, firsts, first_date, latest_date, latest_place,
//        location, PRIMARY KEY (board, name))               -- running totals, kept by triggers on
//   best_weeks(board PRIMARY KEY, name, bytes, date, place) -- runs and places (history_db.cpp)
//   index standings_by_bytes ON standings(board, bytes DESC, name) WHERE weeks > 0    -- schema 6:
//   index standings_by_firsts ON standings(board, firsts DESC, first_date, name)      -- the fame's
//        WHERE firsts > 0                                                             -- top rows
// A newer lumitor brings an older database up to its schema when it opens it, in one transaction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/history.h"
#include "history/history_span.h"
#include "history/sql_db.h"
#include "os/status.h"

namespace lumi {

inline constexpr std::string_view kHistoryFile = "lumitor.db";
inline constexpr int kHistorySchema = 6;
// How long a write waits for a lock that someone else holds (the sysop's sqlite3, say).
inline constexpr int kHistoryBusyMs = 2000;
// The runs the page, the JSON file and lumitor-view show.
inline constexpr size_t kRecentRuns = 52;

class HistoryDb {
 public:
  struct Options {
    bool read_only = false;  // opens an existing file and changes nothing, not even the schema
    int busy_ms = kHistoryBusyMs;
    int64_t max_pages = 0;   // above 0: the file may grow to this many pages and is full then
    int statement_ms = plat::kStatementMs;  // how long one statement may work
    std::function<bool()> stop;  // asked while a statement runs or waits: true ends it, "stopped by a signal"
    // Every change, the schema's too, is held in memory until WriteHeld, and the file's lock is
    // kept from the first change until the close: a run plans its change of the file whole, with
    // the bytes it replaces, before it changes anything (see HeldChanges).
    bool hold_writes = false;
  };

  // Opens the file, creating it, and brings its schema up to date. Every method answers a Status;
  // a failure's cause is "PATH: database is locked" and the like, and the database then holds
  // what it held before. A database of a newer schema than this build's is refused, and so is one that
  // holds anything but the tables and indexes that lumitor makes for its schema (a view, a trigger,
  // a table of its own, a changed column): whoever could write the file may have put them there.
  plat::Status Open(const std::string& path, Options options);
  plat::Status Open(const std::string& path) { return Open(path, Options{}); }
  void Close() { db_.Close(); }

  // Adds the run in one transaction, in place of a run of the same date if there is one, so that
  // a rerun of the week adds it once.
  plat::Status AddRun(const HistoryRun& run);
  // The same, with `before` called inside the transaction, once the write lock is held and before
  // the first change, with the run of that date that the add replaces (none: nullopt). What it
  // throws ends the transaction with nothing changed. The weekly run journals its undo there.
  using BeforeChange = std::function<void(const std::optional<HistoryRun>& replaced)>;
  plat::Status AddRun(const HistoryRun& run, const BeforeChange& before);
  // Puts the date back as it was: `run` in place of whatever that date holds, or nothing.
  plat::Status RestoreDate(std::string_view date, const std::optional<HistoryRun>& run);
  // Removes the run of that date with its places; none there is no failure.
  plat::Status DeleteRun(std::string_view date);
  // The newest runs, newest first, at most `limit`.
  plat::Status RecentRuns(size_t limit, std::vector<HistoryRun>* runs);
  // The sums of every run, from the running totals (a few rows, whatever the history's length).
  plat::Status Fame(HallOfFame* fame);
  // The same summed from every week's rows, as an older file read as it is needs it.
  plat::Status RecomputedFame(HallOfFame* fame);
  // The sums of the runs of a span (history_span.cpp).
  plat::Status Top(const HistorySpan& span, SpanTop* top);
  // The schema the open file has: kHistorySchema once opened for writing, 0 for an empty file.
  plat::Status Schema(int* version);
  // With hold_writes: what the changes made so far change in the file, and their writing, once
  // synced (a failure may have written a part).
  plat::Status HeldChanges(plat::SqlDb::HeldChange* change) const { return db_.HeldChanges(change); }
  plat::Status WriteHeld() {
    plat::Status why = db_.WriteHeld();
    return why.ok() ? why : Failed(why);
  }

 private:
  // A failure of the library's, or a refusal in words, with the file's name before its cause.
  plat::Status Failed(const plat::Status& why) const { return plat::Status(why.code(), path_ + ": " + why.cause()); }
  plat::Status Failed(std::string_view why) const { return plat::Refused(path_ + ": " + std::string(why)); }
  plat::Status Migrate();
  // Success when the file holds exactly what the schema steps up to `version` make.
  plat::Status CheckSchema(int version);
  plat::Status RemoveRun(std::string_view date);
  plat::Status InsertRun(const HistoryRun& run);
  plat::Status RunOn(std::string_view date, std::optional<HistoryRun>* run);
  // The runs that `where` (with ?1 the date) picks, newest first, at most `limit`.
  plat::Status ReadRuns(std::string_view where, std::string_view date, size_t limit, std::vector<HistoryRun>* runs);
  plat::Status InTransaction(const std::function<plat::Status()>& body);
  plat::SqlDb db_;
  std::string path_;
  int version_ = 0;  // the schema of the open file
};

// The entries of the schema table of a file ("type name table statement", the statement's blanks
// folded): those that the steps up to `version` make in a database of the library's own, and those
// of a file of schema kHistorySchema as lumitor knows them, whose file the check of a schema passes
// without making anything.
plat::Status MadeHistorySchema(int version, std::vector<std::string>* entries);
std::vector<std::string> KnownHistorySchema();

// The rollback journals that may lie beside the database at `path`: its own, X.dbj for X.db (a
// name that DOS can show), and X.db-journal, an earlier lumitor's or the sysop's sqlite3's.
std::vector<std::string> HistoryJournals(const std::string& path);

// What the page, the JSON file and the hall of fame show of the history after a run.
struct HistoryView {
  std::vector<HistoryRun> recent;  // the last kRecentRuns, newest first
  HallOfFame fame;
};

// The weekly run's one call: opens the file (creating it), adds the run in one transaction and
// reads back what the reports show; closes the file again. On a failure the database holds what
// it held before, `view` is left empty, and the week is published without a history.
plat::Status RecordRun(const std::string& path, const HistoryRun& run, HistoryView* view,
                       HistoryDb::Options options = {});
// The same view without a change, the file opened read-only: for a reader such as lumitor-view.
plat::Status ReadHistory(const std::string& path, HistoryView* view, HistoryDb::Options options = {});

}  // namespace lumi
