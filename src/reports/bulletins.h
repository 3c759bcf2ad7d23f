// The two bulletin files that the host shows to its callers: lumitor.ans and lumitor.asc.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace lumi {

// Which ranking blocks a plain top list holds, and whether it shows the week totals.
struct PlainLayout {
  bool both;         // uploaders and downloaders side by side
  bool uploaders;    // uploaders with their locations
  bool downloaders;  // downloaders with their locations
  bool totals;
};

// The lines of the plain top list, the form feed line first: lumitor.asc, and without its first
// line the weekly top message.
std::vector<std::string> PlainLines(const PlainLayout& layout);

// A bulletin written to a new file beside its name, waiting to take the name.
struct StagedBulletin {
  std::string staged;   // the new file: the name and ".new"
  std::string final;    // the name as it is in the folder (an existing LUMITOR.ANS keeps its case)
  std::string backup;   // the name and ".old": a second name of the old file while the run is undoable
  bool had_old = false; // whether a file (or a symlink) had the name
};

// Writes each bulletin that the settings ask for to a new file and keeps it for SwapInBulletins;
// the old files stay as they are. A file that cannot be written is removed again, reported, and
// ends the program with code 1.
void WriteBulletins();
// Before the run starts: a stale new file or backup at a bulletin's names that is not the running
// user's own is refused with its line, exit code 1.
void CheckBulletinLeftovers();
// Gives each new file its name: the old file keeps a second name (the backup) first, then the new
// file is renamed over the name, so that a caller sees the old bulletin or the new one and never a
// part of one, and a symlink at the name is replaced, its target never written. A failure is
// reported and ends the program with code 1.
void SwapInBulletins();
// Once the run is complete: removes the backups of the old files.
void RemoveBulletinBackups();
// Forgets and removes the new files that have not taken their names.
void DropStagedBulletins();

enum class BulletinStep { Stage, Swap };
// Called before each new file is created (Stage) and before each takes its name (Swap); what it
// throws stops the step. Empty: no guard.
void SetBulletinGuard(std::function<void(BulletinStep, const StagedBulletin&)> guard);

}  // namespace lumi
