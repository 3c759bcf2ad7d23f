// The two bulletin files that the host shows to its callers: lumitor.ans and lumitor.asc.
#pragma once

#include <string>
#include <vector>

#include "journal/staged_file.h"
#include "ranking/ranking.h"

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
std::vector<std::string> PlainLines(const WeekFigures& week, const PlainLayout& layout);

// The bytes of lumitor.ans for the week as `week` ranks it, with the layout that the settings choose, even
// when MakeAnsi is off: the web page draws the week from them.
std::string AnsiBulletinBytes(const WeekFigures& week);

// Writes each bulletin that the settings ask for to a new file (a staged file of `files`, see
// journal/staged_file.h) and keeps it for SwapInBulletins; the old files stay as they are. A folder
// at a bulletin's name is reported (ReportNotCreated) and the run goes on without it; a file that
// cannot be written is removed again, reported, and ends the program with code 1.
void WriteBulletins(StagedFiles& files, const WeekFigures& week);
// Before the run starts: a stale new file or backup at a bulletin's names that is not the running
// user's own is refused with its line, exit code 1.
void CheckBulletinLeftovers();
// A start that found no journal: what a run left at the bulletins' names before its journal's name
// lasted (this user's new files, backups that are second names of the bulletins) goes.
void RemoveBulletinLeftovers();
// SwapInStagedFiles, RemoveStagedBackups and DropStagedFiles, for the bulletins' own tests and
// callers: they act on every staged file of `files`, the bulletins among them.
void SwapInBulletins(StagedFiles& files);
void RemoveBulletinBackups(StagedFiles& files);
void DropStagedBulletins(StagedFiles& files);

}  // namespace lumi
