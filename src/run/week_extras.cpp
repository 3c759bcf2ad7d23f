#include "run/week_extras.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "console/output.h"
#include "history/history.h"
#include "history/history_db.h"
#include "history/history_undo.h"
#include "journal/journal.h"
#include "journal/staged_file.h"
#include "os/board_write.h"
#include "os/byte_io.h"
#include "dos/console.h"
#include "term/cp437.h"
#include "dos/dos.h"
#include "dos/dos_path.h"
#include "os/env.h"
#include "term/text.h"
#include "reports/bulletins.h"
#include "reports/fame.h"
#include "reports/web_page.h"
#include "reports/week_feed.h"
#include "reports/week_json.h"
#include "reward/reward.h"
#include "run/earlier_journal.h"
#include "run/lumitor.h"
#include "run/run_transaction.h"
#include "settings/stored_area.h"

namespace lumi {

namespace {

std::string HistoryPath() { return plat::LocalPath(kHistoryFile); }
std::string MissedPath() { return plat::LocalPath(kMissedFile); }

// Thrown by the add of a missed week whose date the database holds already.
struct DateTaken {};

constexpr std::string_view kMountsFile = "lumitor.mnt";
std::string MountsPath() { return plat::LocalPath(kMountsFile); }

// What a file that a setting names is made from: the week, and what of the history the run read
// (none when it could not: `history` false).
struct WeekShown {
  const HistoryRun& week;
  bool history;
  const HistoryView& view;
  const WeekSpans& spans;
  const std::string& board;   // the board's name, UTF-8
  const std::string& target;  // where the file goes
  const WeekFigures& figures;  // the week as ranked
};

// The files that the run writes where a setting puts them, one row each: the setting that names
// the file, its progress line, what of the history it shows (the last weeks, the hall of fame, the
// month's and the year's best), and what makes its bytes.
struct OutputFile {
  plat::PString<255> ExtraSettingsBlock::*setting;
  std::string_view progress;
  bool recent, fame, spans;
  std::string (*render)(const WeekShown& w);
};

const OutputFile kOutputFiles[] = {
    {&ExtraSettingsBlock::WebPage, "Making the web page.", true, true, true,
     [](const WeekShown& w) {
       PageExtras extras{w.board, w.history ? &w.spans.month : nullptr, w.history ? &w.spans.year : nullptr};
       return RenderWebPage(w.week, AnsiBulletinBytes(w.figures), w.history ? &w.view.fame : nullptr, w.view.recent, extras);
     }},
    {&ExtraSettingsBlock::JsonFile, "Making the JSON file.", true, false, true,
     [](const WeekShown& w) {
       JsonExtras extras{w.board, w.history ? &w.spans.month : nullptr, w.history ? &w.spans.year : nullptr};
       return RenderWeekJson(w.week, w.history ? &w.view.recent : nullptr, extras);
     }},
    // Without a history the feed holds the week alone.
    {&ExtraSettingsBlock::FeedFile, "Making the feed.", true, false, false,
     [](const WeekShown& w) {
       const std::string absolute = w.target[0] == '/' ? w.target : plat::TheEnv().CurrentDir() + "/" + w.target;
       return RenderWeekFeed(w.history ? w.view.recent : std::vector<HistoryRun>{w.week}, w.board,
                             FileUrl(plat::FoldedPath(absolute)));
     }},
};

// The paths of the rows whose setting names a file.
std::vector<std::string> OutputTargets() {
  std::vector<std::string> targets;
  for (const OutputFile& f : kOutputFiles)
    if ((ExtraSettings.*f.setting).size() != 0) targets.push_back((ExtraSettings.*f.setting).str());
  return targets;
}

std::string EncodeMounts(const std::vector<std::pair<std::string, uint64_t>>& mounts) {
  plat::ByteWriter o;
  o.b = "LM";
  o.U8(1);
  o.U8(static_cast<uint8_t>(mounts.size()));
  o.U8(static_cast<uint8_t>(mounts.size() >> 8));
  for (const auto& [folder, device] : mounts) {
    o.Str(folder);
    o.U64(device);
  }
  o.U32(Crc32(o.b));
  return o.b;
}

bool DecodeMounts(std::string_view bytes, std::vector<std::pair<std::string, uint64_t>>* mounts) {
  if (bytes.size() < 9 || bytes.substr(0, 2) != "LM") return false;
  plat::ByteReader crc{bytes.substr(bytes.size() - 4)};
  if (crc.U32() != Crc32(bytes.substr(0, bytes.size() - 4))) return false;
  plat::ByteReader in{bytes.substr(0, bytes.size() - 4)};
  in.at = 2;
  if (in.U8() != 1) return false;
  size_t n = in.U8();
  n |= size_t{in.U8()} << 8;
  mounts->clear();
  for (size_t i = 0; i < n && in.ok; ++i) {
    std::string folder = in.Str();
    uint64_t device = in.U64();
    mounts->emplace_back(std::move(folder), device);
  }
  return in.ok && in.at == bytes.size() - 4;
}

// The page's, the JSON file's and the feed's folders: each must be on the file system that
// lumitor.mnt names for it; a folder on another file system than the BBS folder's that is not
// named there yet is named now.
void CheckMounts(WeekExtras& x) {
  x.mounts.clear();
  x.mounts_bytes.clear();
  x.moved.clear();
  const std::vector<std::string> targets = OutputTargets();
  const std::string path = MountsPath();
  std::string bytes;
  plat::Status read = ReadOwnFile(path, 1u << 20, &bytes);
  if (read == plat::kAccessDenied) Fatal(read.cause());
  const int code = read.code();
  const bool there = code != plat::kFileNotFound && code != plat::kPathNotFound;
  if (there && (code != plat::kOk || !DecodeMounts(bytes, &x.mounts)))
    Fatal(path + " cannot be read as the web folders' file systems; check it, remove it, and start again.");
  std::vector<std::pair<std::string, uint64_t>> now;
  plat::EntryInfo bbs;
  if (plat::TheEnv().Inspect(".", &bbs) != plat::kOk) return;
  for (const std::string& target : targets) {
    const std::string folder = plat::FolderOf(target);
    plat::EntryInfo info;
    if (plat::TheEnv().Inspect(folder, &info) != plat::kOk || info.kind != plat::EntryKind::Folder) continue;
    uint64_t device = info.device;
    bool named = false;
    for (const auto& [known, was] : x.mounts) {
      if (known != folder) continue;
      named = true;
      if (was == info.device) continue;
      x.moved.push_back(target);
      device = was;  // refused until the folder is back where it was
    }
    // A folder on the BBS folder's own file system needs no name: it is where a bare mount point
    // of a folder that is named would stand.
    if (!named && info.device == bbs.device) continue;
    bool listed = false;
    for (const auto& m : now) listed = listed || m.first == folder;
    if (!listed) now.emplace_back(folder, device);
  }
  if (now != x.mounts && !(now.empty() && !there)) x.mounts_bytes = EncodeMounts(now);
}

bool Moved(const WeekExtras& x, const std::string& target) {
  for (const std::string& t : x.moved)
    if (t == target) return true;
  return false;
}

void ReportMoved(StagedFiles& files, const std::string& target) {
  ReportNotCreated(files, target, plat::FolderOf(target) + " is not on the file system that the last run wrote to; mount it, or remove " +
                               std::string(kMountsFile) + " if it moved for good.");
}

bool Keeping() { return ExtraSettings.KeepHistory != 0; }
bool Famous() { return Keeping() && ExtraSettings.MakeFame != 0; }

// The files staged whole, by their paths: the hall of fame's in the BBS folder (in the case of the
// files that are there), and those of the rows where the settings put them.
std::vector<std::string> StagedTargets() {
  std::vector<std::string> targets;
  if (Famous()) targets.insert(targets.end(), {plat::LocalPath(kFameAnsiFile), plat::LocalPath(kFamePlainFile)});
  for (const std::string& target : OutputTargets()) targets.push_back(target);
  return targets;
}

// The reward that the week's winner was given, as the history keeps it.
std::optional<HistoryReward> Reward(const std::optional<int32_t>& given) {
  if (!given) return std::nullopt;
  std::string_view target = Settings.RewardTarget.view();
  std::string counter = target.empty() ? "" : target[0] == 'U' ? "UPLOAD" : target[0] == 'D' ? "DOWNLOAD" : "FREE";
  return HistoryReward{*given, counter};
}

// What of the history the run's files show: each query is made only for a file that shows it, so
// that a history kept for its own sake costs the adding of the week alone.
struct HistoryShown {
  bool recent;  // the last weeks: the page, the JSON file and the feed
  bool fame;    // the hall of fame: its bulletins and the page
  bool spans;   // the month's and the year's best: the page and the JSON file
};

HistoryShown Shown() {
  HistoryShown shown{false, Famous(), false};
  for (const OutputFile& f : kOutputFiles) {
    if ((ExtraSettings.*f.setting).size() == 0) continue;
    shown.recent = shown.recent || f.recent;
    shown.fame = shown.fame || f.fame;
    shown.spans = shown.spans || f.spans;
  }
  return shown;
}

// Adds the week with the database's writes held, so that nothing of lumitor.db changes yet; the view
// of the history that the files show, read back from the held writes. The weeks in *missed go in
// first, each only where the database lacks its date (an earlier add whose record outlived it); on
// a failure nothing is added, and *missed stays as it was. *db is left open, holding the change and
// the file's lock.
plat::Status RecordWeek(HistoryDb* db, const HistoryRun& week, std::vector<HistoryRun>* missed, HistoryShown shown,
                        HistoryView* view, WeekSpans* spans, bool* created) {
  const std::string path = HistoryPath();
  plat::EntryInfo info;
  *created = plat::TheEnv().Inspect(path, &info) != plat::kOk;
  HistoryDb::Options options;
  options.hold_writes = true;
  // A stop ends the step until the week is in; the reading back after that is short, and a stop
  // then is the run's to answer.
  bool stoppable = true;
  options.stop = [&stoppable] { return stoppable && plat::TheEnv().StopSignal() != 0; };
  if (plat::Status why = db->Open(path, options); !why.ok()) return why;
  for (const HistoryRun& m : *missed) {
    try {
      if (plat::Status why = db->AddRun(m, [](const std::optional<HistoryRun>& there) {
            if (there) throw DateTaken{};
          });
          !why.ok())
        return why;
    } catch (const DateTaken&) {
    }
  }
  if (plat::Status why = db->AddRun(week); !why.ok()) return why;
  stoppable = false;
  plat::Status why;
  if (why.ok() && shown.recent) why = db->RecentRuns(kRecentRuns, &view->recent);
  if (why.ok() && shown.fame) why = db->Fame(&view->fame);
  if (why.ok() && shown.spans) why = db->Top(MonthOf(week.date), &spans->month);
  if (why.ok() && shown.spans) why = db->Top(YearOf(week.date), &spans->year);
  if (why.ok()) missed->clear();
  return why;
}

void Stage(StagedFiles& files, const std::string& target, const std::string& bytes, bool own = false) {
  if (StageFile(files, target, bytes, own).ok()) return;
  Fatal("Cannot create " + target + ".");
}

void Unplan(StagedFiles& files, const std::string& target) {
  if (UnplanStagedFile(files, target).ok()) return;
  Fatal("Cannot create " + target + ".");
}

}  // namespace

void CheckWeekExtrasLeftovers(WeekExtras& x) {
  x.missed.clear();
  x.missed_there = x.remove_missed = false;
  if (Keeping()) {
    const std::string path = MissedPath();
    for (const std::string& side : {plat::StagedNewPath(path), plat::StagedOldPath(path)})
      if (plat::Status trusted = OwnFileTrusted(side); !trusted.ok()) Fatal(trusted.cause());
    std::string bytes;
    plat::Status read = ReadOwnFile(path, kMaxMissedSize, &bytes);
    if (read == plat::kAccessDenied) Fatal(read.cause());
    const int code = read.code();
    x.missed_there = code != plat::kFileNotFound && code != plat::kPathNotFound;
    if (x.missed_there && (code != plat::kOk || !DecodeMissedWeeks(bytes, &x.missed)))
      Fatal(path + " cannot be read as the weeks that lumitor.db lacks; check it, remove it, and start again.");
  }
  for (const std::string& target : StagedTargets())
    for (const std::string& side : {plat::StagedNewPath(target), plat::StagedOldPath(target),
                                    plat::LegacyNewPath(target), plat::LegacyOldPath(target)})
      if (plat::Status trusted = PublishedSideTrusted(side); !trusted.ok()) Fatal(trusted.cause());
  CheckMounts(x);
  // A page or JSON file outside the BBS folder that its accounts could not change is refused now,
  // before anything is written.
  for (const std::string& target : StagedTargets())
    if (std::string why = plat::BoardMayNotWrite(target); !why.empty() && !Moved(x, target)) Fatal(why);
}

void RemoveWeekExtrasLeftovers() {
  std::vector<std::string> targets = StagedTargets();
  targets.push_back(MountsPath());
  if (Keeping()) targets.push_back(MissedPath());
  for (const std::string& target : targets) RemoveStaleStagedNames(target);
}

void PlanWeekExtras(RunTransaction& txn) {
  WeekExtras& x = txn.extras;
  x.missed_planned = false;
  if (!Keeping() && OutputTargets().empty()) return;
  if (!x.mounts_bytes.empty()) Stage(txn, MountsPath(), x.mounts_bytes, true);
  if (Keeping()) {
    // lumitor.hst stays when the weeks it holds, other than a rerun's of the day, are not all
    // added; a run that adds them (the usual case) plans it only to let it go.
    const plat::DosDate today = plat::TheEnv().Today();
    const std::string date = IsoDate(today.year, today.month, today.day);
    for (const HistoryRun& m : x.missed) x.missed_planned = x.missed_planned || m.date != date;
    if (x.missed_planned) Stage(txn, MissedPath(), "", true);
  }
  if (Famous()) {
    Stage(txn, plat::LocalPath(kFameAnsiFile), "");
    Stage(txn, plat::LocalPath(kFamePlainFile), "");
  }
  for (const std::string& target : OutputTargets())
    if (!Moved(x, target)) Stage(txn, target, "");
}

void PlanWeekHistory(RunTransaction& txn, std::optional<plat::StopHold>* answered) {
  WeekExtras& x = txn.extras;
  HistoryPlan& plan = x.plan;
  plan = HistoryPlan{};
  if (!Keeping() && OutputTargets().empty()) return;
  const plat::DosDate today = plat::TheEnv().Today();
  // A late week is no forced run of the day it ran: it is its run day's week.
  const bool forced = txn.forced && !IsRunDay(Settings.RunDay) && !txn.week.late;
  HistoryRun& week = plan.week;
  week = PlanHistoryRun(IsoDate(today.year, today.month, today.day), forced, txn.ranking, Reward(txn.given));
  week.late = txn.week.late;
  week.run_day = txn.week.run_day;
  week.run_days = txn.week.run_days;
  if (!Keeping()) return;
  // A missed week of today's date is this run's to add: a rerun of the day.
  for (const HistoryRun& m : x.missed)
    if (m.date != week.date) plan.pending.push_back(m);
  plan.missed = plan.pending;
  auto db = std::make_shared<HistoryDb>();
  plan.failure = RecordWeek(db.get(), week, &plan.missed, Shown(), &plan.view, &plan.spans, &plan.created);
  plat::SqlDb::HeldChange change;
  if (plan.failure.ok()) plan.failure = db->HeldChanges(&change);
  if (!plan.failure.ok()) {
    // Nothing of the file changed; the stop was for the step that it ended, and the rest of the run
    // publishes the week.
    plan.view = HistoryView{};
    plan.missed = plan.pending;
    if (plat::TheEnv().StopSignal() != 0) answered->emplace();
    return;
  }
  // The bytes that the change replaces go into the journal's first write; the change is written
  // and synced once with the run's other files, and a write that fails is put back at once.
  FileUndo undo = FileUndoOf(change);
  txn.databases.push_back({JournalNote{std::string(kHistoryNote), EncodeFileUndo(undo)}, [db, undo, &plan] {
                             plat::Status why = db->WriteHeld();
                             db->Close();
                             if (why.ok()) return why;
                             if (plat::Status back = ApplyFileUndo(HistoryPath(), undo); !back.ok())
                               Fatal(why.cause() + "; " + back.cause());
                             plan.failure = why;
                             return why;
                           }});
}

void StageWeekExtras(RunTransaction& txn) {
  WeekExtras& x = txn.extras;
  HistoryPlan& plan = x.plan;
  x.history_failure = {};
  if (!Keeping() && OutputTargets().empty()) return;
  const HistoryRun& week = plan.week;
  HistoryView& view = plan.view;
  WeekSpans& spans = plan.spans;
  bool history = false;
  if (Keeping()) {
    Progress("Adding the week to lumitor.db.");
    x.history_failure = plan.failure;
    history = x.history_failure.ok();
    if (!history) view = HistoryView{};
    std::vector<HistoryRun> missed = history ? plan.missed : plan.pending;
    // Published without its history, the week is kept for a run that can add it, with the others
    // still missing; committed with the run.
    if (!history) missed.push_back(week);
    if (!missed.empty()) {
      // Not planned when nothing was missing: staged now, on its own.
      if (!x.missed_planned || !FillStagedFile(txn, MissedPath(), EncodeMissedWeeks(missed)))
        Stage(txn, MissedPath(), EncodeMissedWeeks(missed), true);
    } else {
      if (x.missed_planned) Unplan(txn, MissedPath());
      x.remove_missed = x.missed_there;
    }
  }
  if (Famous() && history) {
    Progress("Making the hall of fame.");
    FillStagedFile(txn, plat::LocalPath(kFameAnsiFile), FameBytes(FameAnsiLines(view.fame, week.date)));
    FillStagedFile(txn, plat::LocalPath(kFamePlainFile), FameBytes(FamePlainLines(view.fame, week.date)));
  } else if (Famous()) {
    // Without the history there is no fame to show: the old files stay.
    Unplan(txn, plat::LocalPath(kFameAnsiFile));
    Unplan(txn, plat::LocalPath(kFamePlainFile));
  }
  const std::string board = plat::Cp437ToUtf8(ExtraSettings.BoardName.view());
  for (const OutputFile& f : kOutputFiles) {
    const std::string target = (ExtraSettings.*f.setting).str();
    if (target.empty()) continue;
    Progress(std::string(f.progress));
    // A target that the running user may not replace was reported when it was planned.
    if (Moved(x, target)) ReportMoved(txn, target);
    else FillStagedFile(txn, target, f.render(WeekShown{week, history, view, spans, board, target, txn.ranking}));
  }
}

void EndWeekExtras(WeekExtras& x) {
  // Unsynced: a record that comes back holds weeks that the database has, which the next run skips.
  if (x.remove_missed) plat::TheEnv().Remove(MissedPath());
  x.remove_missed = false;
}

bool WeekExtrasReach(const std::string& path) {
  for (const std::string& target : OutputTargets()) {
    if (path == target || path == plat::StagedNewPath(target) || path == plat::StagedOldPath(target) ||
        path == plat::LegacyNewPath(target) || path == plat::LegacyOldPath(target))
      return true;
  }
  return false;
}

NoteHandler HistoryNoteHandler() {
  return {[](std::string_view bytes) {
    HistoryUndo undo;
    plat::Status undone;
    if (FileUndo file; DecodeFileUndo(bytes, &file)) {
      undone = ApplyFileUndo(HistoryPath(), file);
    } else if (DecodeHistoryUndo(bytes, &undo)) {
      undone = ApplyHistoryUndo(HistoryPath(), undo);
    } else {
      undone = plat::Status(plat::kInvalidFormat, std::string(kJournalFile) + " holds a change of " +
                                                      std::string(kHistoryFile) + " that lumitor never makes.");
    }
    if (!undone.ok()) plat::WriteLn(undone.cause());
    return undone;
  }, {}};
}

}  // namespace lumi
