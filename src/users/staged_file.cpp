#include "users/staged_file.h"

#include <algorithm>
#include <vector>

#include "console/output.h"
#include "platform/dos.h"
#include "platform/env.h"
#include "platform/text.h"
#include "users/journal.h"

namespace lumi {

namespace {

struct Staged {
  std::string staged, target, backup;
  bool had_old = false;
};

std::vector<Staged> g_staged;   // written, waiting for their names
std::vector<Staged> g_swapped;  // swapped in, their backups kept until the run is complete

}  // namespace

bool StageFile(const std::string& target, std::string_view bytes) {
  plat::Env& env = plat::TheEnv();
  Staged f{target + ".new", target, target + ".old", false};
  std::string refusal;
  if (!OwnFileTrusted(f.staged, &refusal) || !OwnFileTrusted(f.backup, &refusal)) Fatal(refusal);
  if (JournalOpen()) JournalAppend(EncodeBulletin({f.staged, f.target, "", false}));
  plat::CheckStop();
  // A folder at the name would refuse the rename after the run is committed: it fails now.
  plat::EntryInfo at_name;
  if (env.Inspect(f.target, &at_name) == plat::kOk && at_name.kind == plat::EntryKind::Folder) return false;
  // A stale new file of this user's goes first; the new one is made fresh, so that a symlink
  // planted at its name is never followed.
  if (env.Exists(f.staged)) env.Remove(f.staged);
  plat::Handle h = -1;
  if (env.CreateFresh(f.staged, &h) != plat::kOk) return false;
  bool ok = env.WriteAt(h, 0, bytes.data(), bytes.size()) == plat::kOk && env.Sync(h) == plat::kOk;
  ok = env.Close(h) == plat::kOk && ok;
  // The new file's name lasts before the run counts on it.
  ok = ok && env.SyncDir(plat::FolderOf(f.staged)) == plat::kOk;
  if (!ok) {
    env.Remove(f.staged);
    return false;
  }
  if (std::none_of(g_staged.begin(), g_staged.end(), [&](const Staged& s) { return s.staged == f.staged; }))
    g_staged.push_back(f);
  return true;
}

void SwapInStagedFiles() {
  plat::Env& env = plat::TheEnv();
  std::vector<Staged> staged = std::move(g_staged);
  g_staged.clear();
  std::vector<std::string> folders;
  for (size_t i = 0; i < staged.size(); ++i) {
    Staged& f = staged[i];
    plat::CheckStop();
    if (env.Exists(f.backup)) env.Remove(f.backup);
    f.had_old = env.Exists(f.target);
    if (JournalOpen()) JournalAppend(EncodeSwap({f.staged, f.target, f.backup, f.had_old}));
    std::string folder = plat::FolderOf(f.target);
    // The backup's name lasts before the swap takes the old file's name away.
    bool ok = !f.had_old || (env.Link(f.target, f.backup) == plat::kOk && env.SyncDir(folder) == plat::kOk);
    ok = ok && env.Rename(f.staged, f.target) == plat::kOk;
    if (!ok) {
      // The new files that have not taken their names stay listed for the run's undo.
      g_staged.assign(staged.begin() + static_cast<std::ptrdiff_t>(i), staged.end());
      plat::IoResult();
      Fatal("Cannot create " + f.target + ".");
    }
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    g_swapped.push_back(f);
  }
  for (const std::string& folder : folders)
    if (env.SyncDir(folder) != plat::kOk) Fatal("Cannot create " + staged.back().target + ".");
}

void RemoveStagedBackups() {
  plat::Env& env = plat::TheEnv();
  for (const Staged& f : g_swapped)
    if (f.had_old) env.Remove(f.backup);
  g_swapped.clear();
}

void DropStagedFiles() {
  for (const Staged& f : g_staged) plat::TheEnv().Remove(f.staged);
  g_staged.clear();
  g_swapped.clear();
}

}  // namespace lumi
