#include "run/run_transaction.h"

#include <algorithm>
#include <utility>

#include "console/io_errors.h"
#include "dos/dos.h"
#include "journal/journal.h"
#include "journal/staged_file.h"
#include "msgbase/post_undo.h"
#include "os/byte_io.h"
#include "os/env.h"
#include "users/user_file.h"

namespace lumi {

namespace {

// The text goes first and its header after it: the undo cuts them in the reverse order, where they
// landed.
void JournalPost(RunJournal& journal, const PostPlan& plan) { journal.Append(PostCutBack(plan, PostMark(plan.kind))); }

void JournalReward(RunJournal& journal, const std::string& users, const RewardPlan& plan) {
  plat::ByteWriter before, after;
  for (int i = 0; i < 2; ++i) {
    before.I32(plan.bases_before[i]);
    after.I32(plan.bases_after[i]);
  }
  uint64_t at = plan.record * kUserRecordSize;
  journal.Append(TakeBack{users, at + plan.field, static_cast<uint32_t>(plan.old_value),
                         static_cast<uint32_t>(plan.added), at + user::WeekUploadBase, before.b, after.b});
}

}  // namespace

uint8_t PostMark(PostKind kind) { return kind == PostKind::Top ? 1 : 2; }

bool RunTransaction::Posts(PostKind kind) const { return !(kept & PostMark(kind)); }

void RunTransaction::Seal() {
  // In the order planned: the top message, the reward, then the message that announces it.
  for (const PlannedPost& p : posts)
    if (p.plan.kind == PostKind::Top) JournalPost(run_journal, p.plan);
  if (reward) JournalReward(run_journal, files.UserFile.path, *reward);
  for (const PlannedPost& p : posts)
    if (p.plan.kind != PostKind::Top) JournalPost(run_journal, p.plan);
  for (const DatabaseChange& d : databases) run_journal.Append(d.undo);
  // One journal write, synced; with it the old bulletins get their second names, which last by the
  // folder's sync with the journal's name.
  run_journal.Seal([this] { return LinkStagedBackups(*this); });
}

void RunTransaction::Apply() {
  AppendPosts(*this);
  if (reward) GiveReward(*reward);
  for (const DatabaseChange& d : databases)
    if (plat::Status why = d.make ? d.make() : plat::Status(); !why.ok()) database_failures.push_back(std::move(why));
}

void RunTransaction::Write() {
  WriteStagedFiles(*this);
  plat::CheckStop();
  if (plat::TheEnv().Sync(files.UserFile.handle) != plat::kOk) {
    plat::SetIoResult(plat::kDiskWrite);
    Must(false);
  }
}

void RunTransaction::Commit(std::vector<std::string> folders) {
  // A folder that holds staged files alone (the page's, outside the BBS folder) is synced once,
  // after the commit: its new files' names and its backups lasted before any swap, so an undo
  // finds the old files there and a finish the new ones, whichever renames lasted. Its sync comes
  // once the commit has lasted and its backups are gone, and makes both last before lumitor.cmt goes.
  std::vector<std::string> after_commit;
  for (const std::string& folder : SwapInStagedFiles(*this, false))
    (folder == "." || std::find(folders.begin(), folders.end(), folder) != folders.end() ? folders : after_commit)
        .push_back(folder);
  if (!run_journal.CommitWithRenames(folders).ok()) return;
  std::vector<std::string> synced_last = RemoveStagedBackups(*this);
  for (const std::string& folder : after_commit)
    if (std::find(synced_last.begin(), synced_last.end(), folder) == synced_last.end()) synced_last.push_back(folder);
  if (JournalEndCommitted(synced_last).ok()) EndWeekExtras(extras);
}

}  // namespace lumi
