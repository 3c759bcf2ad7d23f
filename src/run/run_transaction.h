// The weekly run as one transaction. The run makes one and hands it to each step; a step plans
// into it (a post, the reward, a staged file) and changes nothing in the BBS. The transaction then
// journals every plan in the journal's one first write, applies them, syncs each changed file once
// and commits.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "journal/staged_file.h"
#include "os/status.h"
#include "ranking/ranking.h"
#include "reward/reward.h"
#include "run/week_extras.h"
#include "settings/run_due.h"
#include "users/user_file.h"

namespace lumi {

class RunTransaction : public WinnerPlans, public StagedFiles {
 public:
  explicit RunTransaction(RunFiles& run_files) : files(run_files) { StagedFiles::journal = &run_journal; }
  RunTransaction(const RunTransaction&) = delete;
  RunTransaction& operator=(const RunTransaction&) = delete;

  // The files that the start opened for the run: users.dat and leechers.dat.
  RunFiles& files;
  // The run's journal, written in one first write when the transaction is sealed.
  RunJournal run_journal;
  // Whether the run was forced (/F), and its date stamp: today at 01:01:01, packed as LastRunDate.
  bool forced = false;
  int32_t today = 0;
  // The marks of lumitor.kpt for today's run: the posts that an undone run of the day left in place.
  uint8_t kept = 0;
  // The week that the run publishes, late or not.
  PublishedWeek week;
  // The week's ranking, which the steps report.
  Ranking ranking;
  // The history, the hall of fame and the files that the settings name beside the bulletins.
  WeekExtras extras;

  // Whether the run posts the message of `kind`: not when an undone run of the day left it in the
  // base.
  bool Posts(PostKind kind) const;

  // A change of a database inside the run's commit: the note that undoes it goes into the
  // journal's first write with the other plans, and `make` makes it in Apply, once the posts and
  // the reward are made; it answers its failure's code and cause. The history's change of
  // lumitor.db is one (PlanWeekHistory).
  struct DatabaseChange {
    JournalNote undo;
    std::function<plat::Status()> make;
  };
  std::vector<DatabaseChange> databases;
  // The database changes that failed; the run goes on without them.
  std::vector<plat::Status> database_failures;

  // Adds the planned posts, the reward and the database changes' undo to the journal's first write
  // (the staged files' entries are there already), writes it, synced, and gives the staged files'
  // old files their second names with it.
  void Seal();
  // Makes the planned posts and the reward, each file's in one write, then the database changes.
  void Apply();
  // Writes every staged file and syncs it, and syncs users.dat: every changed file is synced once.
  void Write();
  // With nothing left unsynced but names: gives each staged file its target's name and commits the
  // run by the journal's rename; the renames and the commit last together by one sync of the BBS
  // folder and of each folder of `folders` (those of renames made already). Only then do the
  // backups go, their folders synced, each with a folder of staged files alone (its renames last
  // by that one sync), before lumitor.cmt goes, and lumitor.hst when the history holds its weeks.
  void Commit(std::vector<std::string> folders);
};

// What the run marks in lumitor.kpt for each of its posts that an undo leaves in place.
uint8_t PostMark(PostKind kind);

}  // namespace lumi
