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
  bool batched = false;  // journaled whole (its swap too) in the run's first entry; written later
  std::string bytes;     // a batched file's, until WriteStagedFiles
  bool written = false;
};

std::vector<Staged> g_staged;   // written (or planned), waiting for their names
std::vector<Staged> g_swapped;  // swapped in, their backups kept until the run is complete

// Writes the new file fresh and syncs it; a stale new file of this user's goes first, so that a
// symlink planted at its name is never followed.
bool WriteNew(const Staged& f, std::string_view bytes) {
  plat::Env& env = plat::TheEnv();
  if (env.Exists(f.staged)) env.Remove(f.staged);
  plat::Handle h = -1;
  if (env.CreateFresh(f.staged, &h) != plat::kOk) return false;
  bool ok = env.WriteAt(h, 0, bytes.data(), bytes.size()) == plat::kOk && env.Sync(h) == plat::kOk;
  return env.Close(h) == plat::kOk && ok;
}

}  // namespace

bool StageFile(const std::string& target, std::string_view bytes) {
  plat::Env& env = plat::TheEnv();
  Staged f{target + ".new", target, target + ".old", false, false, {}, false};
  std::string refusal;
  if (!OwnFileTrusted(f.staged, &refusal) || !OwnFileTrusted(f.backup, &refusal)) Fatal(refusal);
  plat::CheckStop();
  // A folder at the name would refuse the rename after the run is committed: it fails now.
  plat::EntryInfo at_name;
  if (env.Inspect(f.target, &at_name) == plat::kOk && at_name.kind == plat::EntryKind::Folder) return false;
  auto same = [&](const Staged& s) { return s.staged == f.staged; };
  if (JournalGathering()) {
    // Planned with the rest of the run: the new file and its swap go into the run's first entry,
    // and the file is written once that entry is on the disk. Stale files of this user's at the
    // two names go now, before the journal names them, so that its undo finds only this run's.
    if (env.Exists(f.staged)) env.Remove(f.staged);
    if (env.Exists(f.backup) && env.Remove(f.backup) != plat::kOk) return false;
    f.had_old = env.Exists(f.target);
    f.batched = true;
    f.bytes.assign(bytes);
    auto it = std::find_if(g_staged.begin(), g_staged.end(), same);
    if (it != g_staged.end()) {
      it->bytes = f.bytes;
      return true;
    }
    JournalAppend(EncodeBulletin({f.staged, f.target, "", false}));
    JournalAppend(EncodeSwap({f.staged, f.target, f.backup, f.had_old}));
    g_staged.push_back(std::move(f));
    return true;
  }
  if (JournalOpen()) JournalAppend(EncodeBulletin({f.staged, f.target, "", false}));
  bool ok = WriteNew(f, bytes);
  // The new file's name lasts before the run counts on it.
  ok = ok && env.SyncDir(plat::FolderOf(f.staged)) == plat::kOk;
  if (!ok) {
    env.Remove(f.staged);
    return false;
  }
  if (std::none_of(g_staged.begin(), g_staged.end(), same)) g_staged.push_back(f);
  return true;
}

void WriteStagedFiles() {
  for (Staged& f : g_staged) {
    if (!f.batched || f.written) continue;
    plat::CheckStop();
    if (!WriteNew(f, f.bytes)) {
      plat::IoResult();
      Fatal("Cannot create " + f.target + ".");
    }
    f.written = true;
    f.bytes.clear();
    f.bytes.shrink_to_fit();
  }
}

std::vector<std::string> SwapInStagedFiles(bool sync) {
  plat::Env& env = plat::TheEnv();
  std::vector<Staged> staged = std::move(g_staged);
  g_staged.clear();
  std::vector<std::string> folders;
  for (size_t i = 0; i < staged.size(); ++i) {
    Staged& f = staged[i];
    plat::CheckStop();
    std::string folder = plat::FolderOf(f.target);
    bool ok = true;
    if (!f.batched) {
      if (env.Exists(f.backup)) env.Remove(f.backup);
      f.had_old = env.Exists(f.target);
      if (JournalOpen()) JournalAppend(EncodeSwap({f.staged, f.target, f.backup, f.had_old}));
      // The backup's name lasts before the swap takes the old file's name away.
      ok = !f.had_old || (env.Link(f.target, f.backup) == plat::kOk && env.SyncDir(folder) == plat::kOk);
    } else {
      // The backup and the swap last together, by the one sync of their folder that follows.
      ok = !f.had_old || env.Link(f.target, f.backup) == plat::kOk;
    }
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
  if (sync)
    for (const std::string& folder : folders)
      if (env.SyncDir(folder) != plat::kOk) Fatal("Cannot create " + staged.back().target + ".");
  return folders;
}

std::vector<std::string> RemoveStagedBackups() {
  plat::Env& env = plat::TheEnv();
  std::vector<std::string> folders;
  for (const Staged& f : g_swapped) {
    if (!f.had_old) continue;
    env.Remove(f.backup);
    std::string folder = plat::FolderOf(f.backup);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  g_swapped.clear();
  return folders;
}

void ForgetStagedFiles() {
  g_staged.clear();
  g_swapped.clear();
}

void DropStagedFiles() {
  for (const Staged& f : g_staged) plat::TheEnv().Remove(f.staged);
  g_staged.clear();
  g_swapped.clear();
}

}  // namespace lumi
