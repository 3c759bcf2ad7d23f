#include "run/lumitor.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <new>
#include <stdexcept>

#include "console/credits.h"
#include "console/io_errors.h"
#include "console/output.h"
#include "journal/journal.h"
#include "journal/staged_file.h"
#include "msgbase/message_base.h"
#include "msgbase/top_message.h"
#include "os/byte_io.h"
#include "dos/console.h"
#include "dos/dos.h"
#include "dos/dos_path.h"
#include "os/env.h"
#include "dos/pstring.h"
#include "term/text.h"
#include "os/version.h"
#include "ranking/ranking.h"
#include "reports/bulletins.h"
#include "reward/reward.h"
#include "run/earlier_journal.h"
#include "run/report_line.h"
#include "run/run_transaction.h"
#include "run/week_extras.h"
#include "settings/config_screen.h"
#include "settings/own_copy.h"
#include "settings/stored_area.h"
#include "users/user_file.h"
#include "users/week_editor.h"

namespace lumi {

void ShowHelp() {
  plat::WriteLn();
  plat::WriteLn("Syntax : Lumitor.exe [options]");
  plat::WriteLn();
  plat::WriteLn("Options:");
  plat::WriteLn("         /?           This help");
  plat::WriteLn("         /C           Configure Lumitor");
  plat::WriteLn("         /R           Reset users");
  plat::WriteLn("         /F           Force lumitor to start");
  plat::WriteLn("         /W           Change a users Week up and down");
}

bool IsRunDay(uint8_t weekday) { return plat::TheEnv().Today().weekday == weekday; }

bool AlreadyRanToday(int32_t* today_stamp) {
  plat::DosDate d = plat::TheEnv().Today();
  *today_stamp = PackStamp(d.year, d.month, d.day);
  return *today_stamp == StoredArea.LastRunDate.get();
}

bool FileExists(std::string_view name) {
  plat::RecordFile f;
  if (plat::OpenRecordFile(f, plat::LocalPath(name), 1, false)) {
    plat::CloseQuietly(f);
    return true;
  }
  int code = plat::IoResult();
  return code != plat::kFileNotFound && code != plat::kPathNotFound;
}

void OpenRunFiles(RunFiles& files) {
  if (!OpenUserFile(files.UserFile)) {
    plat::IoResult();
    FatalFile("Can't find users.dat.", plat::LocalPath(kUsersFile), true);
  }
  if (!FileExists("express.cf0")) FatalFile("Can't find express.cf0.", plat::LocalPath("express.cf0"), false);
  ExclusionList& leechers = files.Leechers;
  leechers.LeechersOpen = plat::OpenTextFile(leechers.LeechersFile, plat::LocalPath("leechers.dat"));
  if (!leechers.LeechersOpen) plat::IoResult();
}

void CloseRunFiles(RunFiles& files) {
  Progress("Closing files.");
  if (files.UserFile.is_open()) Must(plat::CloseFile(files.UserFile));
  ExclusionList& leechers = files.Leechers;
  if (leechers.LeechersFile.is_open()) Must(plat::CloseText(leechers.LeechersFile));
  leechers.LeechersOpen = false;
}

namespace {

// Puts the date into the executable; when that fails (its line written), the date in memory stays
// as it was.
plat::Status StoreRunDate(int32_t date) {
  const int32_t now = StoredArea.LastRunDate.get();
  if (now == date) return {};
  StoredArea.LastRunDate.set(date);
  try {
    StoreInExecutable(&StoredArea.LastRunDate, sizeof StoredArea.LastRunDate);
  } catch (const plat::FatalExit&) {
    StoredArea.LastRunDate.set(now);
    return plat::Status::Code(plat::kDiskWrite);
  }
  return {};
}

// A committed run whose executable's copy may not have taken its place: the date of the run goes
// into the executable now, so that the day is not run twice.
plat::Status FinishRunDate(int32_t run_id) { return StoreRunDate(run_id); }

// A note of other bytes than a date is none that the run writes.
plat::Status UndoRunDate(std::string_view bytes) {
  plat::ByteReader in{bytes};
  int32_t before = in.I32();
  if (!in.ok || in.at != bytes.size()) return plat::Status::Code(plat::kInvalidFormat);
  return StoreRunDate(before);
}

// The start of the journal: LastRunDate before the run, and the two baselines of every record of
// users.dat as the bytes that put them back, taken by the week's one reading of users.dat; `kept`
// are the marks of lumitor.kpt for today's run.
void BeginJournal(RunJournal& journal, Ranking& ranking, RunFiles& files, int32_t run_id, uint8_t kept) {
  ReadWeek(ranking, files);
  std::string bytes = TakeReadBaselines(ranking);
  const uint64_t records = bytes.size() / 8;
  RestoreBytes baselines{files.UserFile.path, 0, static_cast<uint32_t>(kUserRecordSize), records, {{user::WeekUploadBase, 8}}, {}};
  baselines.bytes = std::move(bytes);
  plat::ByteWriter date;
  date.I32(StoredArea.LastRunDate.get());
  journal.Plan(run_id, kept);
  journal.Append(JournalNote{std::string(kRunDateNote), date.b});
  journal.Append(std::move(baselines));
}

}  // namespace

// The write-back of LastRunDate, made ready as a copy of the executable that takes the file's
// place with the run's other renames; a write-back that cannot happen ends the run here, before
// anything changes, with the error and position of the write-back.
void PrepareRunDate(int32_t today_stamp) {
  int32_t last_run = StoredArea.LastRunDate.get();
  StoredArea.LastRunDate.set(today_stamp);
  try {
    PrepareStoreInExecutable(&StoredArea.LastRunDate, sizeof StoredArea.LastRunDate);
  } catch (const plat::FatalExit&) {
    StoredArea.LastRunDate.set(last_run);
    throw;
  }
  // Until the copy has its place, the executable holds the old date, and so does the memory: an
  // undo before then has nothing of it to put back.
  StoredArea.LastRunDate.set(last_run);
}

void CommitRunDate(int32_t today_stamp, std::vector<std::string>* folders) {
  CommitStoreInExecutable(folders);
  StoredArea.LastRunDate.set(today_stamp);
}

RunOutcome WeeklyRun(RunFiles& files, bool forced) {
  if (!IsRunDay(Settings.RunDay) && !forced) Fatal("This program doesn't work today.");
  int32_t today = 0;
  if (AlreadyRanToday(&today) && !forced) Fatal("This program doesn't run twice a day.");
  // Files of lumitor's own that another user left are refused before anything changes.
  if (plat::Status trusted = OwnFileTrusted(std::string(kKeptFile)); !trusted.ok()) Fatal(trusted.cause());
  RunTransaction txn(files);
  txn.forced = forced;
  txn.today = today;
  CheckBulletinLeftovers();
  CheckWeekExtrasLeftovers(txn.extras);

  // The whole run is planned first, in memory: the ranking, the bulletins, the messages and the
  // reward all follow from users.dat and the settings. Each plan adds its entries to the journal's
  // first write, and nothing in the BBS changes yet.
  // Posts that an undone run of today left in the base, because another program posted behind
  // them, are not posted again.
  txn.kept = KeptMarks(txn.today);
  BeginJournal(txn.run_journal, txn.ranking, files, txn.today, txn.kept);
  txn.week = WeekPublished(StoredArea, plat::TheEnv().Today(), txn.forced);
  PrepareRunDate(txn.today);
  ComputeWeekTotals(txn.ranking, files);
  LoadEntries(txn.ranking, files);
  SortTopUploaders(txn.ranking);
  SortTopDownloaders(txn.ranking);
  WriteBulletins(txn, txn.ranking);
  if (txn.Posts(PostKind::Top)) WriteTopMessage(txn, txn.ranking);
  GiveWinnerReward(txn, txn.ranking, txn.Posts(PostKind::Winner));
  PlanWeekExtras(txn);
  // The history's change is planned whole too, in memory, and the files that show it are made from
  // what it will hold.
  std::optional<plat::StopHold> answered;
  PlanWeekHistory(txn, &answered);

  // One journal write, synced; then every change, each changed file synced once.
  txn.Seal();
  txn.Apply();
  ResetWeekBaselinesToRanked(txn.ranking.RankedTotals);
  FreeEntries(txn.ranking);
  StageWeekExtras(txn);
  txn.Write();
  // The executable's copy takes its place with the run's other renames.
  std::vector<std::string> folders;
  CommitRunDate(txn.today, &folders);
  txn.Commit(folders);
  CloseRunFiles(files);
  return {txn.given, txn.extras.history_failure, txn.today, txn.week, txn.ranking, txn.not_created};
}

namespace {

// What one start holds from its beginning to its end, made by LumitorMain and handed down.
struct StartState {
  // The folder's lock, held for the rest of the start; -1 when none is held.
  plat::Handle folder_lock = -1;
  // Whether this start passed the lock (held, or none could be made in a folder that nothing can
  // be written to either): only then is a journal in the folder its own to undo.
  bool owns_folder = false;
  // Whether this start is a weekly run, which leaves its line on the standard error however it ends.
  bool weekly = false;
};

bool WritingMode(const std::string& a) { return a != "/?" && a != "/C"; }

// Whether the run itself would reach the file at `path`: a name in the BBS folder (no folder on the
// way, no "." or ".."), or a message file of a conference that the settings post to, resolved as
// the post resolves it. A journal that names any other file is not obeyed.
bool RunReaches(const std::string& path) {
  if (WeekExtrasReach(path)) return true;
  if (path.empty() || path == "." || path == ".." || path.find('/') == std::string::npos) {
    return !path.empty() && path != "." && path != "..";
  }
  try {
    for (uint8_t conference : {Settings.MessageConference, Settings.WinnerConference}) {
      std::string dos_folder;
      auto folder = plat::ResolveDosPath(ConferencePath(conference));
      if (!folder) continue;
      for (std::string_view file : {"msgbase\\headers.dat", "msgbase\\msgtext.dat"})
        if (plat::LocalPath(plat::DosChildPath(*folder, file)) == path) return true;
    }
  } catch (const plat::FatalExit&) {
    // express.cf0 could not be read: no message base is reached.
  }
  return false;
}

// What undoes the notes that the run journals, and reads a journal of lumitor 3.0: LastRunDate
// before the run (the executable's settings are written back through their own copy, which no file
// operation of the journal's describes) and the history's change.
RecoveryHandlers RecoveryTable() {
  RecoveryHandlers table;
  table.notes[std::string(kRunDateNote)] = {UndoRunDate,
                                            [](std::string_view, int32_t run_id) { return FinishRunDate(run_id); }};
  table.notes[std::string(kHistoryNote)] = HistoryNoteHandler();
  table.earlier = ReadEarlierJournal;
  return table;
}

bool IsWeeklyRun(const std::string& a) { return a != "/?" && a != "/C" && a != "/R" && a != "/W"; }

void ReportOnStderr(StartState& start, std::string_view text) {
  if (start.weekly) plat::TheEnv().ErrorWrite(FailedLine(text));
  start.weekly = false;
}

// What the start says of a run that it undid. A run of an earlier day left its week unpublished,
// and a plain start on another day would refuse to run: the line names the week's day and the
// forced run that publishes it.
std::string UndoneLine(int32_t run_stamp) {
  plat::DosDate today = plat::TheEnv().Today();
  uint32_t day = static_cast<uint32_t>(run_stamp) >> 16;
  if (run_stamp == 0 || day == static_cast<uint32_t>(PackStamp(today.year, today.month, today.day)) >> 16)
    return "An interrupted run was undone.";
  char iso[16];
  std::snprintf(iso, sizeof iso, "%04u-%02u-%02u", (day >> 9) + 1980, (day >> 5) & 15, day & 31);
  return std::string("An interrupted run of ") + iso + " was undone; `lumitor /F` publishes that week.";
}

// A copy that another account could have changed, or one started in another board's folder, does
// nothing: its file and its settings may be another's choice. An Env that keeps the executable in
// memory (a preview, the tests' fake) has no file to look at.
void RefuseForeignCopy() {
  plat::Env& env = plat::TheEnv();
  const std::string exe = env.ImagePath();
  if (exe.empty()) return;
  const plat::Status refused = CopyRefusal(env, exe, ExtraSettings.BoardFolder.str(), env.CurrentDir());
  if (!refused.ok()) Fatal(EscapedWord(refused.cause()));
}

// Holds the folder's lock for the rest of this start, and puts back what an interrupted run left.
void TakeFolder(StartState& start) {
  plat::Env& env = plat::TheEnv();
  env.CatchStopSignals(true);
  int code = plat::LockBbsFolder(&start.folder_lock);
  if (code == plat::kAccessDenied) {
    start.folder_lock = -1;
    plat::EntryInfo lock;
    if (env.Inspect(std::string(plat::kLockFile), &lock) == plat::kOk && lock.kind != plat::EntryKind::File)
      Fatal(std::string(plat::kLockFile) + " is no plain file; remove it if no lumitor is running, and start again.");
    FatalLocked();
  }
  if (code == plat::kWriteProtected) {
    if (std::string line = plat::ForeignLockLine(std::string(plat::kLockFile), "lumitor"); !line.empty()) Fatal(line);
  }
  if (code != plat::kOk) start.folder_lock = -1;  // a folder where no lock file can be made cannot be written either
  start.owns_folder = true;
  Recovered recovered;
  if (plat::Status s = RecoverFromJournal(RunReaches, RecoveryTable(), &recovered); !s.ok()) {
    // A journal that is not obeyed is left as it is; one whose undo failed has nothing of this
    // start to undo, and no second try now.
    start.owns_folder = false;
    if (!s.cause().empty()) Fatal(s.cause());
    Fatal("An interrupted run could not be undone; lumitor.jnl is kept for the next start.");
  }
  switch (recovered.what) {
    case Recovery::None:
      RemoveBulletinLeftovers();
      RemoveWeekExtrasLeftovers();
      break;
    case Recovery::Undone:
      plat::WriteLn(UndoneLine(recovered.run_id));
      break;
    case Recovery::Finished:
      plat::WriteLn("An interrupted run was completed.");
      break;
  }
}

// The settings editor takes the folder's lock only to save, but a lock file of another account's
// refuses it before anything is shown: its save could never take the lock.
void RefuseForeignLock() {
  plat::Handle lock = -1;
  int code = plat::LockBbsFolder(&lock);
  if (lock >= 0) plat::TheEnv().Close(lock);
  if (code == plat::kWriteProtected) {
    if (std::string line = plat::ForeignLockLine(std::string(plat::kLockFile), "lumitor"); !line.empty()) Fatal(line);
  }
}

void ReleaseFolder(StartState& start) {
  plat::Env& env = plat::TheEnv();
  if (start.folder_lock >= 0) env.Close(start.folder_lock);
  start.folder_lock = -1;
  start.owns_folder = false;
  env.CatchStopSignals(false);
}

// Every end of a run that did not complete comes here: the journal puts the BBS back (or finishes
// a run that was committed). Answers false after reporting that it could not.
bool UndoRun(const StartState& start) {
  DropExecutableCopy();
  if (!start.owns_folder) return true;
  // The journal names every new file that the run made, which its undo removes. A refusal says
  // why before the line that the undo failed.
  plat::Status s = RecoverFromJournal(RunReaches, RecoveryTable());
  if (s.ok()) return true;
  if (!s.cause().empty()) plat::WriteLn(s.cause());
  plat::WriteLn("The run could not be undone; lumitor.jnl is kept for the next start.");
  return false;
}

int Dispatch(const std::vector<std::string>& args, StartState& start, RunOutcome* published) {
  ShowProgress = Settings.ScreenOutput != 0;
  // DOS callers never pass "--": a long option that is not lumitor's own is a mistake, not a run.
  if (const std::string* unknown = UnknownLongOption(args)) FatalLines(2, {UnknownOptionText(*unknown)});
  // The usual options of a Linux program, beside the DOS ones; neither shows the credits.
  if (!args.empty() && (args[0] == "-h" || args[0] == "--help")) {
    ShowHelp();
    return 0;
  }
  if (!args.empty() && args[0] == "--version") {
    plat::WriteLn(std::string("lumitor ") + plat::kVersion);
    return 0;
  }
  std::string a = args.empty() ? std::string() : plat::UpperCase(args[0]);
  start.weekly = IsWeeklyRun(a);
  if (a != "/?") RefuseForeignCopy();
  if (WritingMode(a)) TakeFolder(start);
  if (a == "/C") RefuseForeignLock();
  if (Settings.ScreenOutput) ShowCredits(true);

  if (a == "/?") {
    ShowHelp();
    return 0;
  }
  if (a == "/C") {
    ConfigurationScreen();
    plat::ClrScr();
    return 0;
  }
  if (a == "/R") {
    ResetWeekBaselines();
    return 0;
  }
  // Open for the editor and the run; they close with this scope, also when a failure ends the
  // program, before the undo opens what it puts back.
  RunFiles files;
  OpenRunFiles(files);
  if (a == "/W") {
    plat::WriteLn("\xFE Change Week uploads and downloads");
    plat::Delay(500);
    EditWeekCounters();
    return 0;
  }
  const RunOutcome outcome = WeeklyRun(files, a == "/F");
  if (published) *published = outcome;
  // A bulletin that could not be made is named on the run's one line, after what was published.
  std::string line = PublishedLine(outcome.today, outcome.week, outcome.figures, outcome.reward);
  for (const std::string& name : outcome.not_created) line.insert(line.size() - 1, "; Cannot create " + LogText(name) + ".");
  if (std::string note = UpgradeNote(); !note.empty()) line.insert(line.size() - 1, "; " + note);
  plat::TheEnv().ErrorWrite(line);
  start.weekly = false;
  // The week is out, but not in the history: said in one line, and the end's code says so too.
  if (!outcome.history_failure.ok()) {
    const std::string failure = "The week was published without its history: " + outcome.history_failure.cause() + ".";
    plat::WriteLn(failure);
    plat::TheEnv().ErrorWrite(FailedLine(failure));
    return 1;
  }
  // The week is committed; a file that it could not make still fails the start.
  return outcome.not_created.empty() ? 0 : 1;
}

}  // namespace

int LumitorMain(const std::vector<std::string>& args, RunOutcome* outcome) {
  int code = 0;
  StartState start;
  try {
    try {
      code = Dispatch(args, start, outcome);
    } catch (const std::bad_alloc&) {
      RunError(kHeapOverflow);  // memory ran out, for the ranking list or anywhere else
    } catch (const std::length_error&) {
      RunError(kHeapOverflow);  // a size beyond what memory can hold
    } catch (const std::exception& e) {
      FatalLines(1, {std::string("Internal error: ") + e.what() + "."});
    }
  } catch (const plat::FatalExit& e) {
    code = e.code;
    plat::LeaveFullScreen();
    bool undone = UndoRun(start);
    ReportOnStderr(start, undone ? e.text
                                 : e.text + " The run could not be undone; lumitor.jnl is kept for the next start.");
  } catch (const plat::Stopped& e) {
    code = 128 + e.signal;
    plat::LeaveFullScreen();
    if (UndoRun(start)) {
      plat::WriteLn("The run was stopped and undone.");
      ReportOnStderr(start, "The run was stopped and undone.");
    } else {
      ReportOnStderr(start, "The run could not be undone; lumitor.jnl is kept for the next start.");
    }
  }
  plat::LeaveFullScreen();
  ReleaseFolder(start);
  plat::ForgetEndedIoResult();
  plat::TheEnv().ConsoleFlush();
  return code;
}

}  // namespace lumi
