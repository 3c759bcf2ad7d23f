#include "journal/staged_file.h"

#include <algorithm>
#include <vector>

#include "console/io_errors.h"
#include "console/output.h"
#include "journal/journal.h"
#include "dos/console.h"
#include "dos/dos.h"
#include "dos/dos_path.h"
#include "os/env.h"
#include "term/text.h"

namespace lumi {

namespace {

using Staged = StagedFile;

bool MayNotReplace(const std::string& target);

// A published file is made for its readers (the BBS's account, a web server), never as lumitor's
// private files are: one that replaces an old file takes that file's mode, and its owner and group
// where the running account may give them; a new one gets the mode of every program's output. The
// mode is set before a byte is written, so that a reader never gets more than the old file gave.
// T.new is still made fresh, never through a symlink; a symlink at T tells nothing of its readers.
int CreateForReaders(const Staged& f, plat::Handle* h) {
  plat::Env& env = plat::TheEnv();
  if (f.own) return env.CreateFresh(f.staged, h);
  if (int code = env.CreateShared(f.staged, h); code != plat::kOk) return code;
  plat::EntryInfo old;
  if (env.Inspect(f.target, &old) == plat::kOk && old.kind == plat::EntryKind::File)
    if (int code = env.SetOwnerMode(*h, old.uid, old.gid, old.mode & 0777); code != plat::kOk) {
      env.Close(*h);
      env.Remove(f.staged);
      *h = -1;
      return code;
    }
  return plat::kOk;
}

// Answers the code of the step that failed.
int WritePublished(const Staged& f, std::string_view bytes) {
  plat::Env& env = plat::TheEnv();
  if (env.Exists(f.staged))
    if (int code = env.Remove(f.staged); code != plat::kOk) return code;
  plat::Handle h = -1;
  if (int code = CreateForReaders(f, &h); code != plat::kOk) return code;
  int code = env.WriteAt(h, 0, bytes.data(), bytes.size());
  if (code == plat::kOk) code = env.Sync(h);
  const int closed = env.Close(h);
  return code != plat::kOk ? code : closed;
}

}  // namespace

plat::Status StageFile(StagedFiles& files, const std::string& target, std::string_view bytes, bool own) {
  plat::Env& env = plat::TheEnv();
  Staged f{plat::StagedNewPath(target), target, plat::StagedOldPath(target), false, false, {}, false, false, -1, own};
  // Two targets whose DOS names beside them would be the same keep the long ones.
  if (std::any_of(files.staged.begin(), files.staged.end(), [&](const Staged& s) {
        return s.target != target && (s.staged == f.staged || s.backup == f.backup);
      })) {
    f.staged = plat::LegacyNewPath(target);
    f.backup = plat::LegacyOldPath(target);
  }
  // The names that an older lumitor gave them are its leftovers too.
  const std::string legacy[] = {plat::LegacyNewPath(target), plat::LegacyOldPath(target)};
  for (const std::string& side : {f.staged, f.backup, legacy[0], legacy[1]})
    if (plat::Status trusted = PublishedSideTrusted(side); !trusted.ok()) Fatal(trusted.cause());
  plat::CheckStop();
  // A folder at the name would refuse the rename after the run is committed: it fails now.
  plat::EntryInfo at_name;
  if (env.Inspect(f.target, &at_name) == plat::kOk && at_name.kind == plat::EntryKind::Folder)
    return plat::Status::Code(plat::kAccessDenied);
  for (const std::string& side : legacy)
    if (side != f.staged && side != f.backup && env.Exists(side)) env.Remove(side);
  auto same = [&](const Staged& s) { return s.target == f.target; };
  if (files.journal != nullptr && files.journal->Gathering()) {
    // Planned with the rest of the run: the new file and its swap go into the run's first entry,
    // and the file is written once that entry is on the disk. Stale files of this user's at the
    // two names go now, before the journal names them, so that its undo finds only this run's.
    auto it = std::find_if(files.staged.begin(), files.staged.end(), same);
    if (it != files.staged.end()) {
      it->bytes.assign(bytes);
      return {};
    }
    if (env.Exists(f.staged)) env.Remove(f.staged);
    if (env.Exists(f.backup))
      if (int code = env.Remove(f.backup); code != plat::kOk) return plat::Status::Code(code);
    f.had_old = env.Exists(f.target);
    if (f.had_old && MayNotReplace(f.target)) {
      ReportNotCreated(files, f.target);
      return {};
    }
    f.batched = true;
    f.bytes.assign(bytes);
    files.journal->Append(RemoveFile{f.staged});
    files.journal->Append(RenameBack{f.staged, f.target, f.backup, f.had_old});
    files.staged.push_back(std::move(f));
    return {};
  }
  if (files.journal != nullptr && files.journal->Open()) files.journal->Append(RemoveFile{f.staged});
  int code = WritePublished(f, bytes);
  // The new file's name lasts before the run counts on it.
  if (code == plat::kOk) code = env.SyncDir(plat::FolderOf(f.staged));
  if (code != plat::kOk) {
    env.Remove(f.staged);
    return plat::Status::Code(code);
  }
  if (std::none_of(files.staged.begin(), files.staged.end(), same)) files.staged.push_back(f);
  return {};
}

bool FillStagedFile(StagedFiles& files, const std::string& target, std::string_view bytes) {
  for (Staged& f : files.staged)
    if (f.batched && !f.written && f.target == target) {
      f.bytes.assign(bytes);
      return true;
    }
  return false;
}

plat::Status UnplanStagedFile(StagedFiles& files, const std::string& target) {
  plat::Env& env = plat::TheEnv();
  auto it = std::find_if(files.staged.begin(), files.staged.end(),
                         [&](const Staged& f) { return f.batched && !f.written && f.target == target; });
  if (it == files.staged.end()) return {};
  int failed = plat::kOk;
  auto step = [&failed](int code) {
    if (failed == plat::kOk) failed = code;
  };
  if (it->h >= 0) step(env.Close(it->h));
  it->h = -1;
  if (env.Exists(it->staged)) step(env.Remove(it->staged));
  if (it->linked) step(env.Remove(it->backup));
  if (failed == plat::kOk) step(env.SyncDir(plat::FolderOf(it->target)));
  files.staged.erase(it);
  return plat::Status::Code(failed);
}

namespace {

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The end of a run whose file could not take its name: the line and, when the system tells it, its
// cause.
[[noreturn]] void CannotCreate(const std::string& target) {
  std::string line = "Cannot create " + NameOf(target) + ".";
  std::string cause = CreateCauseLine(target);
  if (cause.empty()) Fatal(line);
  FatalLines(1, {line, cause});
}

// In a sticky folder only the owner of a file, or of the folder, may rename over it or remove a
// name of it: such a file is left alone before any step is taken, since even a second name of it
// could not be removed again.
bool MayNotReplace(const std::string& target) {
  plat::Env& env = plat::TheEnv();
  plat::EntryInfo file, folder;
  uint32_t me = env.UserId();
  return me != 0 && env.Inspect(target, &file) == plat::kOk && env.Inspect(plat::FolderOf(target), &folder) == plat::kOk &&
         (folder.mode & 01000) != 0 && file.uid != me && folder.uid != me;
}

// Gives one staged file its target's name; answers kOk, or the code of the step that failed with
// the target as it was (the new file stays for the caller to remove).
//
// The old file keeps a second name first. A link needs only write permission on the folder, and
// while it stands a caller sees the old file or the new one. Under protected hard links the link to
// another user's file is refused; the old file is then renamed to its backup name instead, and for
// the moment between the two renames a caller who opens T finds no file at all (the host shows
// no bulletin then), but never a part of one. The journal's swap entry covers both ways: a new file
// still there means the swap did not happen, and a missing target beside the backup takes the
// backup's name back.
int SwapOne(const Staged& f, const std::string& folder) {
  plat::Env& env = plat::TheEnv();
  bool renamed = false;
  int code = plat::kOk;
  if (f.had_old && !f.linked) {
    code = env.Link(f.target, f.backup);
    if (code == plat::kAccessDenied) {
      code = env.Rename(f.target, f.backup);
      renamed = code == plat::kOk;
    }
    // The backup's name lasts before the swap takes the old file's name away: a cut power may keep
    // any part of the names that no folder sync made last.
    if (code == plat::kOk) code = env.SyncDir(folder);
    if (code != plat::kOk) {
      if (renamed && env.Rename(f.backup, f.target) != plat::kOk) return plat::kDiskWrite;
      return code;
    }
  }
  code = env.Rename(f.staged, f.target);
  if (code != plat::kOk && f.had_old) {
    // The old file takes its name back (or loses its second one), so that nothing is left to undo.
    int back = renamed ? env.Rename(f.backup, f.target) : env.Remove(f.backup);
    if (back != plat::kOk) return plat::kDiskWrite;
  }
  return code;
}

}  // namespace

void WriteStagedFiles(StagedFiles& files) {
  for (Staged& f : files.staged) {
    if (!f.batched || f.written) continue;
    plat::CheckStop();
    plat::Env& env = plat::TheEnv();
    bool ok = f.h >= 0 ? env.WriteAt(f.h, 0, f.bytes.data(), f.bytes.size()) == plat::kOk && env.Sync(f.h) == plat::kOk
                       : WritePublished(f, f.bytes) == plat::kOk;
    if (f.h >= 0) ok = env.Close(f.h) == plat::kOk && ok;
    f.h = -1;
    if (!ok) CannotCreate(f.target);
    f.written = true;
    f.bytes.clear();
    f.bytes.shrink_to_fit();
  }
}

std::vector<std::string> LinkStagedBackups(StagedFiles& files) {
  plat::Env& env = plat::TheEnv();
  std::vector<std::string> folders;
  for (Staged& f : files.staged) {
    if (!f.batched) continue;
    std::string folder = plat::FolderOf(f.target);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    // The new file's name is made now, so that it lasts with the journal's: a commit whose rename
    // of it did not last finds it there, and gives it its name.
    if (f.h < 0 && CreateForReaders(f, &f.h) != plat::kOk) {
      f.h = -1;
      CannotCreate(f.target);
    }
    if (!f.had_old) continue;
    int code = env.Link(f.target, f.backup);
    // Refused (protected hard links): the old file gets its backup name by a rename at its swap,
    // its own folder synced in between.
    if (code == plat::kAccessDenied) continue;
    if (code != plat::kOk) CannotCreate(f.target);
    f.linked = true;
  }
  return folders;
}

std::vector<std::string> SwapInStagedFiles(StagedFiles& files, bool sync) {
  plat::Env& env = plat::TheEnv();
  std::vector<Staged> staged = std::move(files.staged);
  files.staged.clear();
  std::vector<std::string> folders;
  for (size_t i = 0; i < staged.size(); ++i) {
    Staged& f = staged[i];
    plat::CheckStop();
    if (!f.batched) {
      if (env.Exists(f.backup)) env.Remove(f.backup);
      f.had_old = env.Exists(f.target);
      if (f.had_old && MayNotReplace(f.target)) {
        env.Remove(f.staged);
        ReportNotCreated(files, f.target);
        continue;
      }
      if (files.journal != nullptr && files.journal->Open())
        files.journal->Append(RenameBack{f.staged, f.target, f.backup, f.had_old});
    }
    std::string folder = plat::FolderOf(f.target);
    // The backup's name lasts before the rename takes the old file's name away: a link made with
    // the journal lasts by its sync; any other is synced in SwapOne.
    int code = SwapOne(f, folder);
    // A file that the running user may not replace keeps its old bytes, and the run goes on once
    // the old name is back for good: a commit may follow, and a committed run drops backups.
    if (code == plat::kAccessDenied && env.Remove(f.staged) == plat::kOk && env.SyncDir(folder) == plat::kOk) {
      ReportNotCreated(files, f.target);
      continue;
    }
    if (code != plat::kOk) {
      // The new files that have not taken their names stay listed for the run's undo.
      files.staged.assign(staged.begin() + static_cast<std::ptrdiff_t>(i), staged.end());
      CannotCreate(f.target);
    }
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    files.swapped.push_back(f);
  }
  if (sync)
    for (const std::string& folder : folders)
      if (env.SyncDir(folder) != plat::kOk) CannotCreate(files.swapped.back().target);
  return folders;
}

void ReportNotCreated(StagedFiles& files, const std::string& target) {
  std::string cause = CreateCauseLine(target);
  plat::WriteLn("Cannot create " + NameOf(target) + ".");
  if (!cause.empty()) plat::WriteLn(cause);
  files.not_created.push_back(NameOf(target));
}

void ReportNotCreated(StagedFiles& files, const std::string& target, const std::string& cause) {
  plat::WriteLn("Cannot create " + NameOf(target) + ".");
  plat::WriteLn(cause);
  files.not_created.push_back(NameOf(target));
}

std::vector<std::string> RemoveStagedBackups(StagedFiles& files) {
  plat::Env& env = plat::TheEnv();
  std::vector<std::string> folders;
  for (const Staged& f : files.swapped) {
    if (!f.had_old) continue;
    env.Remove(f.backup);
    std::string folder = plat::FolderOf(f.backup);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  files.swapped.clear();
  return folders;
}

void RemoveStaleStagedNames(const std::string& target) {
  plat::Env& env = plat::TheEnv();
  // Under the DOS names, and the long ones that an earlier lumitor gave.
  for (const auto& [staged, backup] : {std::pair{plat::StagedNewPath(target), plat::StagedOldPath(target)},
                                       std::pair{plat::LegacyNewPath(target), plat::LegacyOldPath(target)}}) {
    if (env.Exists(staged) && PublishedSideTrusted(staged).ok()) env.Remove(staged);
    plat::EntryInfo t, b;
    if (env.Exists(backup) && PublishedSideTrusted(backup).ok() && env.Inspect(target, &t) == plat::kOk &&
        env.Inspect(backup, &b) == plat::kOk && t.kind == plat::EntryKind::File && b.kind == plat::EntryKind::File &&
        t.device == b.device && t.inode == b.inode)
      env.Remove(backup);
  }
}

namespace {

void CloseStagedHandles(StagedFiles& files) {
  for (Staged& f : files.staged)
    if (f.h >= 0) plat::TheEnv().Close(f.h), f.h = -1;
}

}  // namespace

StagedFiles::~StagedFiles() { CloseStagedHandles(*this); }

void DropStagedFiles(StagedFiles& files) {
  CloseStagedHandles(files);
  for (const Staged& f : files.staged) plat::TheEnv().Remove(f.staged);
  files.staged.clear();
  files.swapped.clear();
}

}  // namespace lumi
