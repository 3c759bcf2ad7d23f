// What a weekly run writes beyond the DOS program's files, each behind its own setting: the week in
// the history (lumitor.db, KeepHistory), the hall of fame bulletins (lumifame.ans and lumifame.asc,
// MakeFame with KeepHistory), the web page (WebPage=PATH), the JSON file (JsonFile=PATH) and the
// Atom feed (FeedFile=PATH). With all of them off the run writes nothing more and behaves as it always has.
//
// The history's change is part of the run's transaction: its undo is journaled before the database
// is opened and again, with the run it replaces, before the database's transaction changes a row;
// the database commits before the run's commit point. An undone run leaves no trace in it, a rerun
// of the day adds the week once. A database that cannot be written (locked, damaged, full) does
// not stop the run: the week is published without it, and the run ends with code 1; the week is
// kept in lumitor.hst, and the next run that can write the database adds it. Nor does a
// stop signal that arrives while the database is read or written: it ends that step, which then
// fails as such a database does, and the week is published.
//
// The other files are staged (journal/staged_file.h) and take their names with the bulletins.
//
// lumitor.mnt keeps the file system (its device number) of each folder on another file system than
// the BBS folder's that the page, the JSON file and the feed were written to, so that a folder whose disk is not
// mounted, where the bare mount point stands, is not written to: such a file is not made, with one
// line, as a bulletin that cannot be made, and the rest of the week is published. The file is
// private (0600), staged with the run's files when what it holds changes, and trusted as the
// journal is. Layout, numbers little-endian: "LM", version 1 (8), the count (16), then each
// folder's path (a 16-bit length and the bytes) and device (64); a CRC-32 of the bytes before it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dos/dos.h"
#include "history/history.h"
#include "history/history_db.h"
#include "history/history_span.h"
#include "journal/journal.h"
#include "os/status.h"

namespace lumi {

// The month and the year that the week ran in, as the page and the JSON file show them.
struct WeekSpans {
  SpanTop month, year;
};

// What the run planned for the history, and what the files show of it.
struct HistoryPlan {
  HistoryRun week;
  std::vector<HistoryRun> pending;  // the missed weeks other than a rerun's of the day
  std::vector<HistoryRun> missed;   // those that are not in once the run is complete
  HistoryView view;
  WeekSpans spans;
  bool created = false;
  plat::Status failure;  // why the week is not in; ok: it is, once the run's change is made
};

// What the extras of one run find and decide, from the check of their leftovers to the run's end.
struct WeekExtras {
  // Why the week is not in the history although KeepHistory is on; ok when it is (or the setting
  // is off).
  plat::Status history_failure;
  // The weeks that earlier runs published without their history, as lumitor.hst holds them,
  // whether the file is there, whether the run planned it with its first write, and whether the
  // run removes it once it is committed.
  std::vector<HistoryRun> missed;
  bool missed_there = false, missed_planned = false, remove_missed = false;
  // The folders and their devices as lumitor.mnt holds them, the bytes that the run stages there
  // (empty: nothing changes), and the targets whose folder is on another file system now.
  std::vector<std::pair<std::string, uint64_t>> mounts;
  std::string mounts_bytes;
  std::vector<std::string> moved;
  HistoryPlan plan;
};

// Before the run changes anything: a stale new file or backup at one of these files' names that is
// not the running user's own is refused with its line, exit code 1.
void CheckWeekExtrasLeftovers(WeekExtras& x);

// A start that found no journal: the new files and backups that a run planned, whose journal's
// name never lasted, go.
void RemoveWeekExtrasLeftovers();

// While the run plans, with the bulletins: plans every file that StageWeekExtras makes, so that
// their names are journaled in the journal's first write and their backups made with it. A file
// that cannot be planned ends the program, "Cannot create PATH.", code 1, before anything changes.
class RunTransaction;
void PlanWeekExtras(RunTransaction& txn);

// While the run plans, once the reward is planned: adds the week (and the weeks that lumitor.hst
// holds) to the history with the database's writes held, reads back what the files show, and plans
// the change into `txn`: the bytes it replaces in the journal's first write, the change itself
// written and synced once in its Apply. A history that cannot be written (locked, damaged, full)
// changes nothing, and the week is published without it; when a stop signal ended the step,
// `answered` holds the stops for the rest of the run.
void PlanWeekHistory(RunTransaction& txn, std::optional<plat::StopHold>* answered);

// Once the week is ranked, posted and rewarded, before the run's files take their names: makes the
// bytes of the files planned from the history that PlanWeekHistory planned (the hall of fame's
// files go unmade when the history could not be written) and stages lumitor.hst when the week is
// not in it. A file that cannot be staged ends the program, "Cannot create PATH.", code 1, and the
// run is undone.
void StageWeekExtras(RunTransaction& txn);

// Once the run is complete: removes lumitor.hst when every week it held is in the history.
void EndWeekExtras(WeekExtras& x);

// Whether `path` is one that StageWeekExtras writes (WebPage, JsonFile, FeedFile and their new files and
// backups, which may lie outside the BBS folder): the journal may name it.
bool WeekExtrasReach(const std::string& path);

// The undo of the journal's history notes, for the recovery's table.
NoteHandler HistoryNoteHandler();

}  // namespace lumi
