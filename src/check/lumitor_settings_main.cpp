// lumitor-settings: shows and changes the settings stored in a lumitor executable, carries them
// from one executable into another, and installs or upgrades the lumitor of a BBS folder.
//   lumitor-settings show LUMITOR
//   lumitor-settings set LUMITOR Name=Value...
//   lumitor-settings copy FROM TO
//   lumitor-settings install BBSDIR [TEMPLATE]
//   lumitor-settings run BBSDIR [OPTION...]
//   lumitor-settings due LUMITOR [--catch-up]
//   lumitor-settings check LUMITOR
// It never runs any part of the weekly run itself (run starts the board's copy in its folder) and
// touches no file of the BBS but the executable; due and check only read. A board's copy lives in a
// folder of its own, StateRoot()/NAME/lumitor, and names its board in BoardFolder.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "console/io_errors.h"
#include "dos/dos.h"
#include "os/env.h"
#include "os/file_replace.h"
#include "os/posix_env.h"
#include "os/replace_hint.h"
#include "term/text.h"
#include "check/bbs_check.h"
#include "journal/waiting_journal.h"
#include "msgbase/message_base.h"
#include "settings/run_due.h"
#include "os/version.h"
#include "settings/file_version.h"
#include "settings/own_copy.h"
#include "settings/settings_text.h"
#include "settings/stored_file.h"

#ifndef LUMITOR_TEMPLATE
#define LUMITOR_TEMPLATE "/usr/local/lib/lumitor/lumitor"
#endif

namespace {

constexpr const char* kUsage =
    "Usage: lumitor-settings show LUMITOR\n"
    "       lumitor-settings set LUMITOR Name=Value...\n"
    "       lumitor-settings copy FROM TO\n"
    "       lumitor-settings install BBSDIR [TEMPLATE]\n"
    "       lumitor-settings run BBSDIR [OPTION...]\n"
    "       lumitor-settings due LUMITOR [--catch-up]\n"
    "       lumitor-settings check LUMITOR\n";

// A refusal: the message goes to standard error, the program ends with exit code 1.
struct Refused {
  std::string message;
  std::string detail = {};  // a second line, when there is one (already escaped)
};

plat::Env& Env() { return plat::TheEnv(); }

// Every command that writes an executable first calls this with the folder that holds it, and
// holds the BBS's lock from here to its end, so it never writes while lumitor runs there. A folder
// where no lock file can be made is not refused here: writing the executable there fails on its own.
void LockBbsFolder(const std::string& folder) {
  plat::Handle lock = -1;
  const std::string lock_path = folder + "/" + std::string(plat::kLockFile);
  int code = Env().LockFolderFile(lock_path, &lock);
  if (code == plat::kAccessDenied) throw Refused{std::string(plat::kLockedText), lumi::LockHolderLine(lock_path)};
  if (code == plat::kWriteProtected) {
    if (std::string line = plat::ForeignLockLine(lock_path, "lumitor-settings"); !line.empty()) throw Refused{line};
  }
  // The handle stays open, and the lock held, until the program ends.
}

using Executable = lumi::StoredFile;

// A lumitor of another account's is replaced only by root, which keeps its owner: a copy renamed
// over it would otherwise become the running account's, whose program the owner's timer then runs.
void RefuseAnotherAccountsFile(const Executable& e) {
  uint32_t me = Env().UserId();
  if (me == 0 || e.facts.uid == me) return;
  throw Refused{plat::EscapedText(e.path) + " belongs to user " + std::to_string(e.facts.uid) +
                ", not to this user: run lumitor-settings as user " + std::to_string(e.facts.uid) + " (or root)"};
}

Executable Load(const std::string& path) {
  Executable e;
  if (plat::Status loaded = lumi::LoadStoredFile(Env(), path, &e); !loaded.ok()) throw Refused{loaded.cause()};
  return e;
}

void Save(Executable& e, const plat::FileFacts& as) {
  if (plat::Status saved = lumi::SaveStoredFile(Env(), e, as); !saved.ok()) {
    // kInvalidFormat is the save's own refusal before any write; no replace answers it.
    std::string cause = saved != plat::kInvalidFormat ? plat::ReplaceCause(e.path, saved.code()) : "";
    throw Refused{cause.empty() ? saved.cause() : "cannot replace " + e.path + ": " + cause};
  }
}

// The file that a command changes. A symlink is followed only when it is the running user's own,
// the rule of fs.protected_symlinks: a link that another account planted would otherwise turn the
// write into one on any file of the sysop's.
std::string FileToChange(const std::string& path) {
  plat::EntryInfo entry;
  if (Env().Inspect(path, &entry) != plat::kOk || entry.kind != plat::EntryKind::Link) return path;
  if (entry.uid != Env().UserId())
    throw Refused{path + " is a symbolic link of another user (uid " + std::to_string(entry.uid) +
                  "): name the file it leads to"};
  return plat::ResolvedPath(path);
}

// The folder of the board whose copy this is: its BoardFolder, or for a copy without one the folder
// it lies in, where it runs.
std::string BoardOf(const Executable& e) {
  std::string board = e.has_extra ? e.extra.BoardFolder.str() : "";
  return board.empty() ? plat::FolderOf(plat::ResolvedPath(e.path)) : board;
}

std::string DefaultTemplate();

// A note on standard error when the installed template is a newer build than the file.
void NoteOlderThanTemplate(const std::string& path, const std::string& version, const std::string& board) {
  const std::string template_path = DefaultTemplate();
  std::string bytes;
  plat::FileFacts facts;
  if (!plat::ReadWholeFile(Env(), template_path, plat::kWholeFileLimit, &bytes, &facts).ok()) return;
  const std::string newer = lumi::FileVersion(bytes);
  if (!lumi::OlderVersion(version, newer)) return;
  std::fprintf(stderr, "lumitor-settings: %s is %s, older than the installed %s (%s); "
               "lumitor-settings install %s upgrades it\n", plat::EscapedText(path).c_str(),
               version.empty() ? "a build without a version" : ("lumitor " + version).c_str(),
               ("lumitor " + newer).c_str(), plat::EscapedText(template_path).c_str(),
               plat::EscapedText(board).c_str());
}

int Show(const std::string& path) {
  Executable e = Load(path);
  const std::string version = lumi::FileVersion(e.bytes);
  std::string out = "Version=" + (version.empty() ? std::string("unknown") : version) + "\n";
  for (const std::string& line : lumi::SettingsLines(e.area, e.has_extra ? &e.extra : nullptr)) out += line + "\n";
  std::fputs(out.c_str(), stdout);
  NoteOlderThanTemplate(path, version, BoardOf(e));
  return 0;
}

// A conference that a setting names must have a folder in the express.cf0 beside the executable;
// one that cannot be read is left to check and the run, which name it.
void RefuseMissingConferences(const std::string& folder, const lumi::SettingsBlock& s,
                              const std::vector<std::string>& assignments) {
  std::string cf0;
  plat::FileFacts facts;
  const std::string lower = folder + "/express.cf0", upper = folder + "/EXPRESS.CF0";
  const std::string& host = Env().Exists(lower) || !Env().Exists(upper) ? lower : upper;
  if (!plat::ReadWholeFile(Env(), host, plat::kWholeFileLimit, &cf0, &facts).ok()) return;
  for (auto [name, conference] : {std::pair{"MessageConference", s.MessageConference},
                                  std::pair{"WinnerConference", s.WinnerConference}}) {
    bool given = false;
    for (const std::string& a : assignments) given |= a.starts_with(std::string(name) + "=");
    const size_t at = lumi::kConferencePaths + lumi::kConferencePathSize * conference;
    if (given && (at >= cf0.size() || cf0[at] == 0))
      throw Refused{std::string(name) + "=" + std::to_string(conference) + ": express.cf0 has no conference " +
                    std::to_string(conference) + "."};
  }
}

// A run day changed after the week's run: what the daily start does next, in due's words.
void NoteNewRunDay(const lumi::StoredAreaBlock& before, const lumi::StoredAreaBlock& after) {
  if (before.Settings.RunDay == after.Settings.RunDay || after.LastRunDate.get() == 0) return;
  const plat::DosDate today = Env().Today();
  const lumi::RunDue old_day = lumi::WeeklyRunDue(before, today, true);
  if (old_day.due) return;  // the week under the old day has not run yet: nothing was closed
  const uint32_t day = static_cast<uint32_t>(after.LastRunDate.get()) >> 16;
  char iso[16];
  std::snprintf(iso, sizeof iso, "%04u-%02u-%02u", (day >> 9) + 1980, (day >> 5) & 15, day & 31);
  std::printf("RunDay changed after the run of %s; the next daily start (due --catch-up) answers: %s\n", iso,
              lumi::WeeklyRunDue(after, today, true).line.c_str());
}

int Set(const std::string& named, const std::vector<std::string>& assignments) {
  const std::string path = FileToChange(named);
  // The lock is the board's, which lumitor takes where it runs; the file is read again under it.
  LockBbsFolder(BoardOf(Load(path)));
  Executable e = Load(path);
  RefuseAnotherAccountsFile(e);
  const lumi::StoredAreaBlock before = e.area;
  if (std::string why = lumi::ApplySettings(e.area, e.has_extra ? &e.extra : nullptr, assignments); !why.empty())
    throw Refused{why};
  RefuseMissingConferences(BoardOf(e), e.area.Settings, assignments);
  Save(e, e.facts);
  NoteNewRunDay(before, e.area);
  return 0;
}

// The settings block, the last run date and the extra settings but BoardFolder; the reserved bytes
// stay as the target has them. From an older lumitor the target keeps the extra settings it has.
void CarryOver(const Executable& from, Executable& to) {
  to.area.LastRunDate = from.area.LastRunDate;
  to.area.Settings = from.area.Settings;
  if (from.has_extra) lumi::CarryOverExtra(from.extra, to.extra);
}

int Copy(const std::string& from, const std::string& named) {
  const std::string to = FileToChange(named);
  LockBbsFolder(BoardOf(Load(to)));
  Executable source = Load(from);
  Executable target = Load(to);
  RefuseAnotherAccountsFile(target);
  CarryOver(source, target);
  Save(target, target.facts);
  return 0;
}

std::string DefaultTemplate() {
  // Beside an installed lumitor-settings first, so that a relocated tree finds its own template.
  std::string self = plat::OwnExecutable();
  if (!self.empty()) {
    std::string beside = plat::FolderOf(plat::FolderOf(self)) + "/lib/lumitor/lumitor";
    if (Env().Exists(beside)) return beside;
  }
  return LUMITOR_TEMPLATE;
}

// "installed lumitor 3.1 for /srv/bbs in /var/lib/lumitor/srv-bbs; settings and last run date kept
// from 3.0"; a first install (kept empty) ends after the folder, a move names the copy it came from.
std::string InstalledText(const std::string& version, const std::string& board, const std::string& target,
                          const std::string& kept, const std::string& moved_from) {
  std::string text = "installed lumitor" + (version.empty() ? "" : " " + version) + " for " + board + " in " +
                     plat::FolderOf(target);
  if (!kept.empty()) text += "; settings and last run date kept from " + kept;
  if (!moved_from.empty()) text += ", moved from " + moved_from;
  return text;
}

// The board's folder as the system names it, links resolved: the BoardFolder of its copy.
std::string BoardFolder(const std::string& folder) {
  const std::string board = plat::ResolvedPath(folder);
  plat::EntryInfo dir;
  if (board.empty() || board[0] != '/' || Env().Inspect(board, &dir) != plat::kOk || dir.kind != plat::EntryKind::Folder)
    throw Refused{"no such folder: " + folder};
  if (board.size() > 255) throw Refused{"the path of " + board + " is longer than the 255 bytes that BoardFolder holds"};
  return board;
}

// The folder of the board's copy, made when it is missing; it must be the running account's (or
// root's) all the way, so that nobody else can change the copy.
void MakeStateFolder(const std::string& folder) {
  const std::string root = plat::FolderOf(folder);
  for (const std::string& f : {root, folder}) {
    plat::EntryInfo there;
    if (Env().Inspect(f, &there) == plat::kOk) continue;
    if (plat::Status made = plat::MakeFolder(f, 0755); !made.ok())
      throw Refused{"cannot make " + f + ": " + made.cause() + "; as root, make it once for this account: install -d -o " +
                    std::to_string(Env().UserId()) + " -m 0755 '" + folder + "'"};
  }
  if (plat::Status exposed = lumi::ExposedOnTheWay(Env(), folder, plat::EntryKind::Folder); !exposed.ok())
    throw Refused{"the board's copy would lie in " + folder + ", but " + exposed.cause() +
                  "; give it to this account alone"};
}

int Install(const std::string& folder, std::string template_path) {
  const std::string board = BoardFolder(folder);
  const std::string target = lumi::StateCopyPath(board);
  const std::string home = plat::FolderOf(target);
  const std::string legacy = board + "/lumitor";
  LockBbsFolder(board);
  if (template_path.empty()) template_path = DefaultTemplate();
  Executable fresh = Load(template_path);
  if (!fresh.has_extra || lumi::ExtraBlockSize(fresh.extra.Layout) < sizeof(lumi::ExtraSettingsBlock))
    throw Refused{template_path + " is a lumitor built before BoardFolder: install a newer one"};
  MakeStateFolder(home);
  fresh.path = target;
  plat::EntryInfo in;
  Env().Inspect(home, &in);
  plat::FileFacts as{Env().UserId(), in.gid, 0755};
  // The copy that goes on: the one in the state folder, else one that an older install left in the
  // board's folder, which moves.
  std::string from;
  for (const std::string& candidate : {target, legacy}) {
    plat::EntryInfo old;
    if (Env().Inspect(candidate, &old) != plat::kOk) continue;
    // Neither followed nor replaced: the sysop decides.
    if (old.kind == plat::EntryKind::Link)
      throw Refused{candidate + " is a symbolic link: install takes the settings of a plain file only; "
                    "remove the link and install again"};
    from = candidate;
    break;
  }
  std::string kept, exposed;
  if (!from.empty()) {
    // An upgrade: the settings and the last run date of the lumitor there go on in the new one.
    // Those of a copy that another account could change may be that account's choice: said.
    exposed = lumi::ExposedOnTheWay(Env(), from, plat::EntryKind::File).cause();
    Executable previous = Load(from);
    CarryOver(previous, fresh);
    if (from == target) as.mode = previous.facts.mode & ~uint32_t{022};
    kept = lumi::FileVersion(previous.bytes);
    if (kept.empty()) kept = "a build without a version";
  }
  fresh.extra.BoardFolder = board;
  Save(fresh, as);
  std::string moved;
  if (from == legacy) {
    moved = legacy;
    // The old copy in the board's folder goes, so that nothing runs it again.
    if (Env().Remove(legacy) != plat::kOk) moved += " (remove it: it can no longer be removed here)";
  }
  std::puts(InstalledText(lumi::FileVersion(fresh.bytes), board, target, kept, moved).c_str());
  if (!exposed.empty())
    std::fprintf(stderr, "lumitor-settings: the settings came from %s, and %s: check them with lumitor-settings "
                 "show %s\n", plat::EscapedText(from).c_str(), plat::EscapedText(exposed).c_str(),
                 plat::EscapedText(target).c_str());
  if (from == target && Env().Exists(legacy))
    std::fprintf(stderr, "lumitor-settings: %s is another lumitor, which the board no longer runs; remove it\n",
                 plat::EscapedText(legacy).c_str());
  return 0;
}

// Starts the board's copy in the board's folder with the options given: the copy in the state
// folder, or where there is none, a copy in the folder itself. lumitor decides whether it may run.
int RunCopy(const std::string& folder, const std::vector<std::string>& options) {
  const std::string board = BoardFolder(folder);
  std::string copy = lumi::StateCopyPath(board);
  if (!Env().Exists(copy) && Env().Exists(board + "/lumitor")) copy = board + "/lumitor";
  if (!Env().Exists(copy)) throw Refused{"the board in " + board + " has no lumitor: lumitor-settings install " + board};
  if (!plat::EnterFolder(board)) throw Refused{"cannot enter the folder " + board};
  std::fflush(stdout);
  throw Refused{"cannot start " + copy + ": " + plat::ExecProgram(copy, options)};
}

// Whether the weekly run is due, for a daily timer's ExecCondition=: exit 0 runs the unit, 1 skips
// it, and 255 (an unreadable FILE, no lumitor, wrong arguments) fails it, so that a broken setup
// shows instead of skipping every day. An interrupted run's journal in the current folder makes it
// due on any day. It reads FILE and the journal's first bytes only: no lock, no change.
constexpr int kDueError = 255;

// The absolute path by which a command names a file, "." and repeated slashes folded; one with ".."
// is left as it is, and refused for not being a plain path.
std::string RunPath(const std::string& file) {
  const std::string path = file.starts_with('/') ? file : Env().CurrentDir() + "/" + file;
  return ("/" + path + "/").find("/../") != std::string::npos ? path : plat::FoldedPath(path);
}

int Due(const std::vector<std::string>& args) {
  std::string file;
  bool catch_up = false, wrong = false;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--catch-up") catch_up = true;
    else if (file.empty()) file = args[i];
    else wrong = true;
  }
  if (file.empty() || wrong) return std::fputs(kUsage, stderr), kDueError;
  Executable e;
  plat::Status why = lumi::LoadStoredFile(Env(), file, &e);
  // The copy that the scheduler runs next, by the name it runs it: one that another account could
  // change, or that is not this folder's board's, fails the unit instead of running.
  if (why.ok())
    why = lumi::CopyRefusal(Env(), RunPath(file), e.has_extra ? e.extra.BoardFolder.str() : "", Env().CurrentDir());
  if (!why.ok()) {
    std::fprintf(stderr, "lumitor-settings: %s\n", plat::EscapedText(why.cause()).c_str());
    return kDueError;
  }
  // The journal is where lumitor keeps it, in the folder it runs in: the scheduler's.
  lumi::RunDue due = lumi::WeeklyRunDue(e.area, Env().Today(), catch_up, lumi::FindWaitingJournal(""));
  std::printf("%s\n", due.line.c_str());
  return due.due ? 0 : 1;
}

// Everything that would make the next weekly run fail, found today: one line per problem, exit 1
// when there is one, else one line that all is well; then, on standard error, show's note when
// the installed template is newer than the file. Reads only; no lock.
int Check(const std::string& path) {
  Executable e = Load(path);
  const std::string exe = plat::ResolvedPath(path);
  const std::string folder = BoardOf(e);
  if (!plat::EnterFolder(folder)) throw Refused{"cannot enter the folder " + folder};
  std::vector<std::string> problems;
  if (plat::Status refused = lumi::CopyRefusal(Env(), exe, e.has_extra ? e.extra.BoardFolder.str() : "", folder);
      !refused.ok())
    problems.push_back(refused.cause());
  for (std::string& line : lumi::CheckBbsFolder(exe, e.area, e.has_extra ? &e.extra : nullptr))
    problems.push_back(std::move(line));
  std::string out;
  for (const std::string& line : problems) out += plat::EscapedText(line) + "\n";
  if (problems.empty()) out = "All is well: the next weekly run in " + folder + " finds and may write all it needs.\n";
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
  // An older copy still runs: the note is no problem of the next run and leaves the exit code alone.
  NoteOlderThanTemplate(path, lumi::FileVersion(e.bytes), folder);
  return problems.empty() ? 0 : 1;
}

int Main(const std::vector<std::string>& args) {
  const std::string command = args.empty() ? "" : args[0];
  if (command == "-h" || command == "--help") return std::fputs(kUsage, stdout), 0;
  if (command == "--version") return std::printf("lumitor-settings %s\n", plat::kVersion), 0;
  if (command == "due") return Due(args);
  if (command == "check" && args.size() == 2) return Check(args[1]);
  if (command == "show" && args.size() == 2) return Show(args[1]);
  if (command == "set" && args.size() >= 3) return Set(args[1], {args.begin() + 2, args.end()});
  if (command == "copy" && args.size() == 3) return Copy(args[1], args[2]);
  if (command == "install" && (args.size() == 2 || args.size() == 3))
    return Install(args[1], args.size() == 3 ? args[2] : "");
  if (command == "run" && args.size() >= 2) return RunCopy(args[1], {args.begin() + 2, args.end()});
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  plat::ReopenClosedStandardDescriptors();
  std::unique_ptr<plat::Env> env = plat::MakePosixEnv();
  plat::SetEnv(env.get());
  try {
    return Main(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  } catch (const Refused& r) {
    // A refusal may quote what was given: no raw byte of it reaches the terminal.
    std::fprintf(stderr, "lumitor-settings: %s\n", plat::EscapedText(r.message).c_str());
    if (!r.detail.empty()) std::fprintf(stderr, "lumitor-settings: %s\n", r.detail.c_str());
    return 1;
  } catch (const plat::FatalExit& end) {
    // A host file that the check reads the way the run does ended it as it ends the run.
    plat::TheEnv().ConsoleFlush();
    return end.code;
  }
}
