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

// A bulletin written to a new file beside its name, waiting to be renamed over it.
struct StagedBulletin {
  std::string staged;  // the new file: the name and ".new"
  std::string final;   // the name as it is in the folder (an existing LUMITOR.ANS keeps its case)
};

// Writes each bulletin that the settings ask for to a new file and keeps it for PublishBulletins;
// the old files stay as they are. A file that cannot be written is removed again, reported, and
// ends the program with code 1.
void WriteBulletins();
// Called before each new file is created; what it throws stops the bulletin. Empty: no guard.
void SetBulletinGuard(std::function<void(const StagedBulletin&)> guard);
// Renames the files written since the last publish over their names, so that a caller sees the old
// bulletin or the new one and never a part of one; a symlink at the name is replaced, its target
// never written. A file that could not be renamed is removed and reported; then the answer is false.
bool PublishBulletins();
// Forgets and removes the files written since the last publish.
void DropStagedBulletins();
// Renames one new file over its name; false when that fails.
bool RenameStaged(const StagedBulletin& b);

}  // namespace lumi
