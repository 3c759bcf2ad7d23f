// A file that the weekly run writes whole (a bulletin, a page, a data file) and that callers read
// while the run goes on: its bytes go to a new file beside it, which takes its name in one rename
// once every file of the run is written. The journal records each step before it is taken, so an
// interrupted run puts the old file back; the caller writes no journal code of its own.
//
// For a target T the run makes T.new (the new file) and T.old (a second name of the old file while
// the run can still be undone: a link, or its only name where the system refuses the link to
// another user's file, as under protected hard links), both in T's own folder, so that the rename never crosses from one
// file system to another. T.new is made fresh (never through a symlink) for T's readers: with the
// mode of the file it replaces, and its owner and group where the running user may give them, or
// for a new T with 0666 less the umask. One that another user left at either name is refused.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "journal/journal.h"
#include "os/env.h"
#include "os/status.h"

namespace lumi {

// One file that a run stages: its new file, its target and its backup, whether an old file was
// there, and how far the run has got with it.
struct StagedFile {
  std::string staged, target, backup;
  bool had_old = false;
  bool batched = false;  // journaled whole (its swap too) in the run's first entry; written later
  std::string bytes;     // a batched file's, until WriteStagedFiles
  bool written = false;
  bool linked = false;  // its backup's link was made, and lasts, before its swap
  plat::Handle h = -1;  // a planned file's T.new, made with the journal's names, until written
  bool own = false;     // one of lumitor's private files: made for the running user alone
};

// The files of one run: those written (or planned) and waiting for their names, those swapped in
// whose backups are kept until the run is complete, and the targets that kept their old file (by
// their names, in order). Forgetting them (its end) closes their handles and touches no file:
// what is left on the disk is the journal's to undo.
struct StagedFiles {
  std::vector<StagedFile> staged, swapped;
  std::vector<std::string> not_created;
  RunJournal* journal = nullptr;  // the run's, which journals each step; none outside a run

  StagedFiles() = default;
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;
  ~StagedFiles();
};

// Journals T.new (when a run's journal is open), then writes `bytes` to a fresh T.new in one write,
// syncs it and its folder. T keeps its old file until SwapInStagedFiles. A stale T.new or T.old of
// another user's (or no plain file) ends the program with its line, exit code 1; a step that fails
// (a folder at T's name among them, kAccessDenied) fails with its code, with nothing left behind.
// Staging the same target again replaces the earlier bytes.
// While the run's journal is still gathering its first entry, the file is only planned: T.new and
// its swap go into that entry, stale files of this user's at T.new and T.old are removed, and the
// bytes are kept for WriteStagedFiles.
// With `own`, the file is one of lumitor's private ones, made for the running user alone (0600).
plat::Status StageFile(StagedFiles& files, const std::string& target, std::string_view bytes, bool own = false);

// A planned file whose bytes the run makes only after the journal's first write, from what a later
// step finds: `bytes` replace those it was planned with. False for a target that is not planned,
// or no longer (a target that the running user may not replace was reported at its plan).
bool FillStagedFile(StagedFiles& files, const std::string& target, std::string_view bytes);
// A planned file that the run does not make after all: its T.new and its backup's link go, and its
// folder is synced, so that no finish of the committed run finds the new file to give its name.
// Fails with the code of the first step that failed.
plat::Status UnplanStagedFile(StagedFiles& files, const std::string& target);

// Writes every planned file to its T.new (made by LinkStagedBackups, or fresh) and syncs it, once
// the journal that names them is on the disk; no folder is synced, since the names were made to
// last with the journal's. A failure ends
// the program with "Cannot create T." and the line of its cause, code 1.
void WriteStagedFiles(StagedFiles& files);

// While the journal that plans the staged files is being sealed: makes each planned file's T.new,
// empty, and gives its old file its second name T.old, as a link, so that the journal's folder
// sync makes both last before any swap; answers their folders, each once. Where the link is
// refused the swap makes the backup. A step that fails ends the program with "Cannot create T.",
// code 1.
std::vector<std::string> LinkStagedBackups(StagedFiles& files);

// Gives every staged file its target's name, in the order staged: an old file keeps the name T.old
// first (a second link, or when the system refuses the link to another user's file, its rename),
// so that a caller never sees a part of a file, and a symlink at T is replaced, never written
// through. A file staged outside a batch journals its swap before it starts; a planned one was
// journaled whole, and its backup's link made by LinkStagedBackups. A backup made here has its
// folder synced before the rename. With `sync` the folders are synced after the renames; either way
// they are answered, each once. A target that the running user may not replace keeps its old
// file, and is reported by ReportNotCreated while the run goes on (a planned one already when it
// is staged); any other failure ends the program with "Cannot create T." and the line of its
// cause, code 1, and the files not swapped in stay listed for the undo.
std::vector<std::string> SwapInStagedFiles(StagedFiles& files, bool sync = true);

// A target that cannot be made at all (a folder at its name, a file that the running user may not
// replace): writes "Cannot create T." (T's own name) and the line of its cause, and keeps the name
// for the end of the run, which commits and then ends with exit code 1. The old file stays.
void ReportNotCreated(StagedFiles& files, const std::string& target);
// The same with the line of a cause that the caller found, in place of the system's.
void ReportNotCreated(StagedFiles& files, const std::string& target, const std::string& cause);
// The names reported so far are files.not_created.

// Once the run is complete (after its commit): removes the old files' T.old names, and answers the
// folders they were in, each once, for the caller to sync.
std::vector<std::string> RemoveStagedBackups(StagedFiles& files);

// A start that found no journal: a T.new of this user's at `target`, and a T.old that is only a
// second name of the file at `target`, are what a run left whose journal's name never lasted, and go.
void RemoveStaleStagedNames(const std::string& target);

// Forgets every staged file, removing each T.new that has not taken its name.
void DropStagedFiles(StagedFiles& files);

}  // namespace lumi
