#include "run/week_extras.h"

#include <optional>
#include <vector>

#include "console/output.h"
#include "history/history.h"
#include "history/history_db.h"
#include "history/history_undo.h"
#include "journal/journal.h"
#include "journal/staged_file.h"
#include "platform/board_write.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/dos.h"
#include "platform/dos_path.h"
#include "platform/env.h"
#include "platform/text.h"
#include "reports/bulletins.h"
#include "reports/fame.h"
#include "reports/web_page.h"
#include "reports/week_feed.h"
#include "reports/week_json.h"
#include "reward/reward.h"
#include "run/earlier_journal.h"
#include "run/lumitor.h"
#include "run/run_state.h"
#include "settings/stored_area.h"

namespace lumi {

namespace {

std::string g_history_failure;
// The weeks that earlier runs published without their history, as lumitor.hst holds them, whether
// the file is there, and whether the run removes it once it is committed.
std::vector<HistoryRun> g_missed;
bool g_missed_there = false;
bool g_remove_missed = false;

std::string HistoryPath() { return plat::LocalPath(kHistoryFile); }
std::string MissedPath() { return plat::LocalPath(kMissedFile); }

// Thrown by the add of a missed week whose date the database holds already.
struct DateTaken {};

bool Keeping() { return ExtraSettings.KeepHistory != 0; }
bool Famous() { return Keeping() && ExtraSettings.MakeFame != 0; }

// The files staged whole, by their paths: the hall of fame's in the BBS folder (in the case of the
// files that are there), the page and the JSON file where the settings put them.
std::vector<std::string> StagedTargets() {
  std::vector<std::string> targets;
  if (Famous()) targets.insert(targets.end(), {plat::LocalPath(kFameAnsiFile), plat::LocalPath(kFamePlainFile)});
  for (const auto* setting : {&ExtraSettings.WebPage, &ExtraSettings.JsonFile, &ExtraSettings.FeedFile})
    if (setting->size() != 0) targets.push_back(setting->str());
  return targets;
}

// The reward that the week's winner was given, as the history keeps it.
std::optional<HistoryReward> Reward() {
  if (!GivenReward) return std::nullopt;
  std::string_view target = Settings.RewardTarget.view();
  std::string counter = target.empty() ? "" : target[0] == 'U' ? "UPLOAD" : target[0] == 'D' ? "DOWNLOAD" : "FREE";
  return HistoryReward{*GivenReward, counter};
}

// The month and the year that the week ran in, as the page and the JSON file show them.
struct WeekSpans {
  SpanTop month, year;
};

// What of the history the run's files show: each query is made only for a file that shows it, so
// that a history kept for its own sake costs the adding of the week alone.
struct HistoryShown {
  bool recent;  // the last weeks: the page, the JSON file and the feed
  bool fame;    // the hall of fame: its bulletins and the page
  bool spans;   // the month's and the year's best: the page and the JSON file
};

HistoryShown Shown() {
  const bool page = ExtraSettings.WebPage.size() != 0, json = ExtraSettings.JsonFile.size() != 0;
  const bool feed = ExtraSettings.FeedFile.size() != 0;
  return {page || json || feed, Famous() || page, page || json};
}

// Adds the week, journaling the undo first; the view of the history that the files show. The weeks
// in *missed go in first, each in a transaction of its own and only where the database lacks its
// date (an earlier add whose record outlived it); *missed is left with those that are not in.
std::string RecordWeek(const HistoryRun& week, std::vector<HistoryRun>* missed, HistoryShown shown, HistoryView* view,
                       WeekSpans* spans,
                       bool* created) {
  const std::string path = HistoryPath();
  HistoryUndo undo;
  undo.date = week.date;
  plat::EntryInfo info;
  *created = undo.created = plat::TheEnv().Inspect(path, &info) != plat::kOk;
  plat::IoResult();
  JournalAppend(JournalNote{std::string(kHistoryNote), EncodeHistoryUndo(undo)});
  HistoryDb db;
  HistoryDb::Options options;
  // A stop ends the step until the week is in; the reading back after that is short, and a stop
  // then is the run's to answer.
  bool stoppable = true;
  options.stop = [&stoppable] { return stoppable && plat::TheEnv().StopSignal() != 0; };
  if (std::string why = db.Open(path, options); !why.empty()) return why;
  std::vector<HistoryRun> left;
  std::string failed;
  for (const HistoryRun& m : *missed) {
    if (failed.empty()) {
      try {
        failed = db.AddRun(m, [](const std::optional<HistoryRun>& there) {
          if (there) throw DateTaken{};
        });
      } catch (const DateTaken&) {
      }
    }
    if (!failed.empty()) left.push_back(m);
  }
  *missed = std::move(left);
  if (!failed.empty()) return failed;
  std::string why = db.AddRun(week, [&](const std::optional<HistoryRun>& replaced) {
    undo.changes = true;
    undo.before = replaced;
    JournalAppend(JournalNote{std::string(kHistoryNote), EncodeHistoryUndo(undo)});
  });
  stoppable = false;
  if (why.empty() && shown.recent) why = db.RecentRuns(kRecentRuns, &view->recent);
  if (why.empty() && shown.fame) why = db.Fame(&view->fame);
  if (why.empty() && shown.spans) why = db.Top(MonthOf(week.date), &spans->month);
  if (why.empty() && shown.spans) why = db.Top(YearOf(week.date), &spans->year);
  return why;
}

void DropMadeHistory() {
  plat::Env& env = plat::TheEnv();
  const std::string path = HistoryPath();
  for (const std::string& name : {path + "-journal", path})
    if (env.Exists(name)) env.Remove(name);
  env.SyncDir(plat::FolderOf(path));
  plat::IoResult();
}

void Stage(const std::string& target, const std::string& bytes, bool own = false) {
  if (StageFile(target, bytes, own)) return;
  plat::IoResult();
  Fatal("Cannot create " + target + ".");
}

}  // namespace

void CheckWeekExtrasLeftovers() {
  std::string refusal;
  g_missed.clear();
  g_missed_there = g_remove_missed = false;
  if (Keeping()) {
    const std::string path = MissedPath();
    for (const std::string& side : {plat::StagedNewPath(path), plat::StagedOldPath(path)})
      if (!OwnFileTrusted(side, &refusal)) Fatal(refusal);
    std::string bytes;
    int code = ReadOwnFile(path, kMaxMissedSize, &bytes, &refusal);
    if (code == plat::kAccessDenied) Fatal(refusal);
    g_missed_there = code != plat::kFileNotFound && code != plat::kPathNotFound;
    if (g_missed_there && (code != plat::kOk || !DecodeMissedWeeks(bytes, &g_missed)))
      Fatal(path + " cannot be read as the weeks that lumitor.db lacks; check it, remove it, and start again.");
  }
  for (const std::string& target : StagedTargets())
    for (const std::string& side : {plat::StagedNewPath(target), plat::StagedOldPath(target),
                                    plat::LegacyNewPath(target), plat::LegacyOldPath(target)})
      if (!PublishedSideTrusted(side, &refusal)) Fatal(refusal);
  // A page or JSON file outside the BBS folder that its accounts could not change is refused now,
  // before anything is written.
  for (const std::string& target : StagedTargets())
    if (std::string why = plat::BoardMayNotWrite(target); !why.empty()) Fatal(why);
}

void StageWeekExtras(std::optional<plat::StopHold>* answered) {
  g_history_failure.clear();
  const std::string web = ExtraSettings.WebPage.str(), json = ExtraSettings.JsonFile.str();
  const std::string feed = ExtraSettings.FeedFile.str();
  if (!Keeping() && web.empty() && json.empty() && feed.empty()) return;
  const plat::DosDate today = plat::TheEnv().Today();
  // A late week is no forced run of the day it ran: it is its run day's week.
  const bool forced = Run.ForceRun && !IsRunDay(Settings.RunDay) && !Run.Week.late;
  HistoryRun week = PlanHistoryRun(IsoDate(today.year, today.month, today.day), forced, Reward());
  week.late = Run.Week.late;
  week.run_day = Run.Week.run_day;
  week.run_days = Run.Week.run_days;
  HistoryView view;
  WeekSpans spans;
  bool history = false;
  if (Keeping()) {
    Progress("Adding the week to lumitor.db.");
    bool created = false;
    // A missed week of today's date is this run's to add: a rerun of the day.
    std::vector<HistoryRun> pending;
    for (const HistoryRun& m : g_missed)
      if (m.date != week.date) pending.push_back(m);
    std::vector<HistoryRun> missed = pending;
    g_history_failure = RecordWeek(week, &missed, Shown(), &view, &spans, &created);
    history = g_history_failure.empty();
    if (!history) view = HistoryView{};
    // The stop was for the step that it ended; the rest of the run is short and publishes the week.
    if (!history && plat::TheEnv().StopSignal() != 0) answered->emplace();
    // A database that this run made and could not fill holds nothing of anyone's.
    if (!history && created) DropMadeHistory();
    // Published without its history, the week is kept for a run that can add it, with the others
    // still missing (all of them when the database this run made goes again); committed with the run.
    if (!history && created) missed = pending;
    if (!history) missed.push_back(week);
    if (!missed.empty()) Stage(MissedPath(), EncodeMissedWeeks(missed), true);
    else g_remove_missed = g_missed_there;
  }
  if (Famous() && history) {
    Progress("Making the hall of fame.");
    Stage(plat::LocalPath(kFameAnsiFile), FameBytes(FameAnsiLines(view.fame, week.date)));
    Stage(plat::LocalPath(kFamePlainFile), FameBytes(FamePlainLines(view.fame, week.date)));
  }
  const std::string board = plat::Cp437ToUtf8(ExtraSettings.BoardName.view());
  if (!web.empty()) {
    Progress("Making the web page.");
    PageExtras extras{board, history ? &spans.month : nullptr, history ? &spans.year : nullptr};
    Stage(web, RenderWebPage(week, AnsiBulletinBytes(), history ? &view.fame : nullptr, view.recent, extras));
  }
  if (!json.empty()) {
    Progress("Making the JSON file.");
    JsonExtras extras{board, history ? &spans.month : nullptr, history ? &spans.year : nullptr};
    Stage(json, RenderWeekJson(week, history ? &view.recent : nullptr, extras));
  }
  if (!feed.empty()) {
    // Without a history the feed holds the week alone.
    Progress("Making the feed.");
    const std::string absolute = feed[0] == '/' ? feed : plat::TheEnv().CurrentDir() + "/" + feed;
    Stage(feed, RenderWeekFeed(history ? view.recent : std::vector<HistoryRun>{week}, board,
                               FileUrl(plat::FoldedPath(absolute))));
  }
}

const std::string& HistoryFailure() { return g_history_failure; }

void EndWeekExtras() {
  // Unsynced: a record that comes back holds weeks that the database has, which the next run skips.
  if (g_remove_missed && plat::TheEnv().Remove(MissedPath()) != plat::kOk) plat::IoResult();
  g_remove_missed = false;
}

bool WeekExtrasReach(const std::string& path) {
  for (const auto* setting : {&ExtraSettings.WebPage, &ExtraSettings.JsonFile, &ExtraSettings.FeedFile}) {
    if (setting->size() == 0) continue;
    const std::string target = setting->str();
    if (path == target || path == plat::StagedNewPath(target) || path == plat::StagedOldPath(target) ||
        path == plat::LegacyNewPath(target) || path == plat::LegacyOldPath(target))
      return true;
  }
  return false;
}

void InstallHistoryUndo() {
  SetNoteUndoer(kHistoryNote, [](std::string_view bytes) {
    HistoryUndo undo;
    if (!DecodeHistoryUndo(bytes, &undo)) {
      plat::WriteLn(std::string(kJournalFile) + " holds a change of " + std::string(kHistoryFile) +
                    " that lumitor never makes.");
      return false;
    }
    std::string why = ApplyHistoryUndo(HistoryPath(), undo);
    if (!why.empty()) plat::WriteLn(why);
    return why.empty();
  });
}

}  // namespace lumi
