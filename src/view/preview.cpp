#include "view/preview.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "console/io_errors.h"
#include "journal/journal.h"
#include "journal/waiting_journal.h"
#include "run/earlier_journal.h"
#include "msgbase/message_base.h"
#include "term/cp437.h"
#include "dos/dos.h"
#include "dos/dos_path.h"
#include "os/env.h"
#include "os/fake_env.h"
#include "term/text.h"
#include "reports/bulletins.h"
#include "run/lumitor.h"
#include "settings/stored_area.h"
#include "settings/stored_file.h"
#include "history/history_db.h"
#include "users/user_file.h"
#include "view/bulletin_text.h"
#include "view/escaped.h"
#include "view/folder_env.h"
#include "view/history_file.h"
#include "view/history_list.h"
#include "view/message_view.h"

namespace view {

namespace {

// The files of the BBS folder that a weekly run reads: the host's, the hall of fame's bulletins, and
// every "lumitor." name: the bulletins, the journal, the history (lumitor.db and its journal) and
// what an interrupted run left beside them.
constexpr std::string_view kHostFiles[] = {"users.dat", "express.cf0", "leechers.dat", "lumifame.ans", "lumifame.asc"};
constexpr std::string_view kOwnPrefix = "lumitor.";

bool RunReads(const std::string& name) {
  // The run only locks lumitor.lck, which is private to the account that ran it last: its bytes
  // are no part of the week, and another account's preview could not read them.
  if (plat::SameNoCase(name, plat::kLockFile)) return false;
  for (std::string_view host : kHostFiles)
    if (plat::SameNoCase(name, host)) return true;
  return name.size() > kOwnPrefix.size() && plat::SameNoCase(std::string_view(name).substr(0, kOwnPrefix.size()), kOwnPrefix);
}
constexpr std::string_view kBulletins[] = {"lumitor.ans", "lumitor.asc", "lumifame.ans", "lumifame.asc"};

// The files that the settings put where they name them, with the title the preview gives each.
struct NamedOutput {
  plat::PString<255> lumi::ExtraSettingsBlock::*setting;
  std::string_view title;
};
constexpr NamedOutput kNamedOutputs[] = {{&lumi::ExtraSettingsBlock::WebPage, "Web page"},
                                         {&lumi::ExtraSettingsBlock::JsonFile, "JSON file"},
                                         {&lumi::ExtraSettingsBlock::FeedFile, "Feed"}};

// What the run reads, copied out of the BBS folder once.
struct Snapshot {
  std::string folder;
  std::vector<std::pair<std::string, std::string>> files;  // path as the run names it, bytes
  std::vector<std::string> folders;                         // the folders in the BBS folder
  std::vector<std::pair<int, std::string>> conference_folders;  // the configured bases: number, host path
  std::map<char, std::string> drives;
  plat::DosDate date{};
  plat::DosTime time{};
  lumi::StoredAreaBlock area{};
  lumi::ExtraSettingsBlock extra = lumi::DefaultExtraSettings;
  std::vector<std::string> outside_folders;  // the folders of the named files, as host paths
};

// What one run in memory left.
struct Outcome {
  int code = 0;
  std::string console;
  std::string tables;    // both top-ten tables with the week's totals, as a plain bulletin's bytes
  std::string recovery;  // what putting back an interrupted run said, UTF-8
  std::map<std::string, std::string> files;   // every file afterwards, by absolute path
  std::map<std::string, std::string> before;  // the files the run read, as it found them
};

// What the run would read, taken from the folder; a failure gives the line that says why.
plat::Status Load(Snapshot* s) {
  auto& env = static_cast<FolderEnv&>(plat::TheEnv());
  s->folder = env.folder();
  s->date = env.Today();
  s->time = env.Now();
  for (char d = 'A'; d <= 'Z'; ++d)
    if (auto f = env.DriveFolder(d)) s->drives[d] = *f;

  std::vector<plat::DirEntry> entries;
  if (int code = env.ListDir(".", &entries); code != plat::kOk) {
    return plat::Status(code, CannotRead(s->folder, code));
  }
  std::optional<std::string> exe;
  for (const plat::DirEntry& e : entries) {
    // The folders go in by their names alone: one at a bulletin's name fails the run as it would.
    if (e.is_dir) {
      s->folders.push_back(e.name);
      continue;
    }
    if (e.name == "lumitor" || (!exe && plat::SameNoCase(e.name, "lumitor"))) exe = e.name;
    if (!RunReads(e.name)) continue;
    std::string bytes;
    if (plat::Status read = ReadWholeFile(e.name, &bytes); !read.ok()) {
      return plat::Status(read.code(), CannotRead(env.Host(e.name), read.code()));
    }
    s->files.emplace_back(e.name, std::move(bytes));
  }
  if (std::optional<std::string> state = BoardCopy(); state && state->starts_with('/')) exe = state;
  if (!exe) {
    return plat::Status(plat::kFileNotFound, CannotRead(env.Host("lumitor"), plat::kFileNotFound));
  }
  if (plat::Status read = ReadLumitorSettings(*exe, &s->area); !read.ok()) {
    return plat::Status(read.code(), read == plat::kInvalidFormat
                                         ? Escaped(env.Host(*exe)) + " is no lumitor: it holds no settings"
                                         : CannotRead(env.Host(*exe), read.code()));
  }
  // The extra settings: an older lumitor has none, and runs without the extras.
  {
    std::string image;
    if (plat::Status read = ReadWholeFile(*exe, &image); !read.ok())
      return plat::Status(read.code(), CannotRead(env.Host(*exe), read.code()));
    if (!lumi::ReadExtraSettings(image, &s->extra).ok()) s->extra = lumi::DefaultExtraSettings;
  }
  // The files that the settings name, where the run writes them: each folder on the way is made in
  // memory, and a file that is there is copied as the run finds it.
  for (const NamedOutput& o : kNamedOutputs) {
    const std::string target = (s->extra.*o.setting).str();
    if (target.empty()) continue;
    const std::string host = env.Host(target);
    for (std::string folder = plat::FolderOf(host); folder.size() > 1 && folder != s->folder;
         folder = plat::FolderOf(folder))
      if (env.Exists(folder)) s->outside_folders.push_back(folder);
    std::string bytes;
    plat::Status read = ReadWholeFile(target, &bytes);
    if (read.ok()) {
      if (std::none_of(s->files.begin(), s->files.end(), [&](const auto& f) { return f.first == target; }))
        s->files.emplace_back(target, std::move(bytes));
    } else if (read != plat::kFileNotFound && read != plat::kPathNotFound && read != plat::kAccessDenied) {
      return plat::Status(read.code(), CannotRead(host, read.code()));
    }
  }

  // The message bases that the settings name; one that cannot be found is left to the run, which
  // says so as it would on the run day.
  const lumi::SettingsBlock& set = s->area.Settings;
  std::set<int> conferences;
  if (set.MakeMessage) conferences.insert(set.MessageConference);
  if (set.GiveReward && set.WinnerMessage) conferences.insert(set.WinnerConference);
  for (int c : conferences) {
    std::optional<std::string> folder;
    try {
      if (std::string found; ConferenceFolder(static_cast<uint8_t>(c), &found).ok()) folder = found;
    } catch (const plat::FatalExit&) {
      folder.reset();
    }
    plat::ForgetEndedIoResult();
    env.console.clear();
    if (!folder) continue;
    s->conference_folders.emplace_back(c, *folder);
    for (std::string_view name : {"msgbase\\headers.dat", "msgbase\\msgtext.dat"}) {
      std::string path = plat::DosChildPath(*folder, name);
      std::string bytes;
      int code = ReadWholeFile(path, &bytes).code();
      if (code == plat::kOk) {
        s->files.emplace_back(path, std::move(bytes));
      } else if (code != plat::kFileNotFound && code != plat::kPathNotFound) {
        return plat::Status(code, CannotRead(env.Host(path), code));
      }
    }
  }
  return {};
}

// Runs the week, forced, on a copy of the snapshot with the board's settings: the executable's
// stored area, and the extra settings of its own section.
//
// The run reads its settings from the program's own data, which a start of lumitor finds filled
// from its file. lumitor-view's data holds lumitor-view's, so the preview fills them from the
// board's copy, as a start's loading of the file does: StoredArea from the in-memory executable
// (the fake Env's image, which the run also writes its LastRunDate into), ExtraSettings from the
// copy's section (which no run writes). Nothing is switched off or put back: the preview is the
// last thing that this start of lumitor-view does with them.
Outcome RunInMemory(const Snapshot& s) {
  plat::FakeEnv fake;
  fake.cwd = s.folder;
  fake.AddDir(s.folder);
  fake.date = s.date;
  fake.time = s.time;
  fake.drives = s.drives;
  for (const std::string& folder : s.folders) fake.AddDir(folder);
  for (const std::string& folder : s.outside_folders) fake.AddDir(folder);
  // lumitor.db and its journal are among the files: the history is read and written in memory,
  // through the same Env as the rest of the run.
  for (const auto& [path, bytes] : s.files) fake.AddFile(path, bytes);
  // The executable: only its stored area, where the run writes its LastRunDate.
  const auto* a = reinterpret_cast<const uint8_t*>(&s.area);
  fake.image.assign(a, a + sizeof s.area);
  fake.image_base = &lumi::StoredArea;
  fake.image_offset = 0;
  auto load_image = [&fake] {
    std::memcpy(static_cast<void*>(&lumi::StoredArea), fake.image.data(), sizeof lumi::StoredArea);
  };

  Outcome out;
  plat::Env& outer = plat::TheEnv();
  load_image();
  lumi::ExtraSettings = s.extra;
  plat::SetEnv(&fake);
  // What an interrupted run left is put back first, as by every start that takes the folder: here
  // a start of the week-counter editor that leaves at once (the keys end), saving nothing. The
  // run then starts from the executable as that left it.
  lumi::LumitorMain({"/W"});
  for (size_t at = 0; at < fake.console.size();) {
    size_t end = std::min(fake.console.find('\n', at), fake.console.size());
    std::string line = fake.console.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("An interrupted run", 0) == 0) out.recovery += plat::Cp437ToUtf8(line) + "\n";
    at = end + 1;
  }
  fake.console.clear();
  load_image();
  for (const auto& [path, bytes] : s.files)
    if (fake.HasFile(path)) out.before[fake.Absolute(path)] = fake.FileBytes(path);
  lumi::RunOutcome published;
  out.code = lumi::LumitorMain({"/F"}, &published);
  // Both tables with their locations and the week's totals, whatever the bulletins' own layout, as
  // the plain bulletin shows them: its title reads the run's clock.
  if (out.code == 0)
    for (const std::string& line : lumi::PlainLines(published.figures, {false, true, true, true})) out.tables += line + "\r\n";
  std::vector<plat::DirEntry> entries;
  fake.ListDir(".", &entries);
  for (const plat::DirEntry& e : entries)
    if (!e.is_dir) out.files[fake.Absolute(e.name)] = fake.FileBytes(e.name);
  // What the run removed (the journal it obeyed, a leftover) is not among them.
  for (const auto& [path, bytes] : s.files)
    if (fake.HasFile(path)) out.files[fake.Absolute(path)] = fake.FileBytes(path);
  for (const NamedOutput& o : kNamedOutputs) {
    const std::string target = (s.extra.*o.setting).str();
    if (!target.empty() && fake.HasFile(target)) out.files[fake.Absolute(target)] = fake.FileBytes(target);
  }
  out.console = fake.console;
  plat::SetEnv(&outer);
  return out;
}

// A file's bytes after the run; empty for one that is not there.
std::string After(const std::string& path, const Outcome& o) {
  auto it = o.files.find(path);
  return it == o.files.end() ? std::string() : it->second;
}

// The bulletins that the run wrote: by their names as the folder has them.
std::vector<std::pair<std::string, std::string>> Bulletins(const Snapshot& s, const Outcome& o) {
  std::vector<std::pair<std::string, std::string>> out;
  for (std::string_view name : kBulletins) {
    for (const auto& [path, bytes] : o.files) {
      std::string base = path.substr(path.rfind('/') + 1);
      if (plat::FolderOf(path) != s.folder || !plat::SameNoCase(base, name)) continue;
      auto old = o.before.find(path);
      if (old == o.before.end() || old->second != bytes) out.emplace_back(base, bytes);
    }
  }
  return out;
}

// The console of a run, CP437 lines, in UTF-8 with LF line ends.
std::string ConsoleText(const std::string& cp437) {
  std::string out;
  size_t at = 0;
  while (at < cp437.size()) {
    size_t end = std::min(cp437.find('\n', at), cp437.size());
    std::string line = cp437.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out += plat::Cp437ToUtf8(line) + "\n";
    at = end + 1;
  }
  return out;
}

std::string DateText(const plat::DosDate& d) {
  auto two = [](int v) { return std::string(v < 10 ? "0" : "") + std::to_string(v); };
  return std::to_string(d.year) + "-" + two(d.month) + "-" + two(d.day);
}

std::string Rule(std::string_view title) { return "\n== " + std::string(title) + " ==\n"; }

// The reward: every counter of users.dat that the run moved, other than the week baselines.
std::vector<std::string> Rewards(const std::string& before, const std::string& after) {
  struct Counter {
    size_t field;
    std::string_view name;
  };
  constexpr Counter kCounters[] = {{lumi::user::UploadBytes, "upload bytes"},
                                   {lumi::user::DownloadBytes, "download bytes"},
                                   {lumi::user::FreeBytes, "free bytes"}};
  std::vector<std::string> out;
  size_t records = std::min(before.size(), after.size()) / lumi::kUserRecordSize;
  for (size_t n = 0; n < records; ++n) {
    lumi::UserRecord was, now;
    std::copy_n(before.data() + n * lumi::kUserRecordSize, lumi::kUserRecordSize, reinterpret_cast<char*>(was.bytes.data()));
    std::copy_n(after.data() + n * lumi::kUserRecordSize, lumi::kUserRecordSize, reinterpret_cast<char*>(now.bytes.data()));
    for (const Counter& c : kCounters) {
      int32_t a = was.Get(c.field), b = now.Get(c.field);
      if (a == b) continue;
      int64_t delta = int64_t{b} - a;
      out.push_back(plat::Cp437ToUtf8(std::string(now.Name())) + ": " + std::string(c.name) + " " + std::to_string(a) +
                    " -> " + std::to_string(b) + " (" + (delta > 0 ? "+" : "") + std::to_string(delta) + ")");
    }
  }
  return out;
}

std::string UsersPath(const Snapshot& s, const Outcome& o) {
  // The run takes users.dat by its exact name first, then in any case.
  std::string exact = s.folder + "/users.dat";
  if (o.before.count(exact)) return exact;
  for (const auto& [path, bytes] : o.before)
    if (plat::FolderOf(path) == s.folder && plat::SameNoCase(path.substr(path.rfind('/') + 1), "users.dat")) return path;
  return exact;
}

// A file's text as the preview shows it, line by line: what is no UTF-8 or is a control is escaped.
std::string LinesEscaped(const std::string& bytes) {
  std::string out;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = std::min(bytes.find('\n', at), bytes.size());
    out += Escaped(std::string_view(bytes).substr(at, end - at));
    if (end < bytes.size()) out += "\n";
    at = end + 1;
  }
  return out;
}

// The weeks that the run adds to lumitor.db of the Env in use (the run's, afterwards), or whose row
// it replaces (a rerun of the day), as lumitor-view history lists them. A history that cannot be
// read as the run finds it (torn by a change that was cut short, which the run puts back from the
// change's journal first) tells nothing of which weeks are new: the preview says why, and lists none.
std::string HistoryAdded(const Outcome& week) {
  auto shown = [](const lumi::HistoryRun& run) { return HistoryText("", {run}); };
  std::set<std::string> had;
  std::string unread;  // why lumitor.db as the run finds it cannot be read
  if (auto old = week.before.find(plat::TheEnv().CurrentDir() + "/" + std::string(lumi::kHistoryFile));
      old != week.before.end()) {
    plat::FakeEnv earlier;
    earlier.cwd = plat::TheEnv().CurrentDir();
    earlier.AddFile(old->first, old->second);
    plat::Env& outer = plat::TheEnv();
    plat::SetEnv(&earlier);
    std::string path;
    std::vector<lumi::HistoryRun> runs;
    unread = ReadEveryRun(&path, &runs).cause();
    for (const lumi::HistoryRun& run : runs) had.insert(shown(run));
    plat::SetEnv(&outer);
  }
  std::string path;
  std::vector<lumi::HistoryRun> runs, added;
  const std::string why = ReadEveryRun(&path, &runs).cause();
  if (!why.empty()) return Rule("No week would be added to the history") + why + "\n";
  if (!unread.empty()) return Rule("The weeks added to the history cannot be told") + unread + "\n";
  for (const lumi::HistoryRun& run : runs)
    if (!had.count(shown(run))) added.push_back(run);
  if (added.empty()) return Rule("No week would be added to the history");
  std::string text = HistoryText(path, added);
  text.erase(0, text.find('\n') + 1);  // the count of runs
  if (text.rfind('\n', 0) == 0) text.erase(0, 1);
  return Rule(added.size() == 1 ? "Week added to the history" : "Weeks added to the history") + text;
}

}  // namespace

PreviewResult Preview(bool colours) {
  PreviewResult r;
  Snapshot s;
  if (plat::Status loaded = Load(&s); !loaded.ok()) {
    r.code = 1;
    r.error = loaded.cause();
    return r;
  }
  r.text = "The week in " + Escaped(s.folder) + " as a run on " + DateText(s.date) +
           " would publish it; nothing is written.\n";
  // An interrupted run left users.dat half-done: the week shows once the journal is undone, which
  // the copy in memory does first, as every start does, the history's change included. A run of
  // another day that waits is named as the next start will take it: undone, and its week published
  // by the forced run that the preview shows.
  const std::optional<lumi::WaitingJournal> waiting = lumi::FindWaitingJournal("");
  auto waiting_line = [&](std::string_view then) {
    std::string line = lumi::WaitingText(*waiting);
    line[0] = 'A';
    return line + " in " + Escaped(waiting->path) + ": the next start of lumitor " +
           (waiting->committed ? "completes it (its week is published)"
                               : "undoes it, and lumitor /F then publishes that week") +
           std::string(then) + ".\n";
  };
  const bool earlier_day = waiting && !waiting->committed && waiting->run_id != 0 &&
                           static_cast<uint32_t>(waiting->run_id) >> 16 !=
                               static_cast<uint32_t>(lumi::PackStamp(s.date.year, s.date.month, s.date.day)) >> 16;
  Outcome week = RunInMemory(s);
  r.text += earlier_day && !week.recovery.empty() ? waiting_line(", as shown here") : week.recovery;
  if (week.code != 0 && waiting && week.recovery.empty()) {
    r.text += waiting_line(". The week can be previewed after that start");
    return r;
  }
  if (week.code != 0) {
    r.text += Rule("The run would fail, with exit code " + std::to_string(week.code));
    r.text += ConsoleText(week.console);
    r.code = 1;
    return r;
  }
  std::string tables = BulletinText(week.tables, false);
  if (tables.rfind('\n', 0) == 0) tables.erase(0, 1);  // the form feed's line
  r.text += Rule("The top ten of the week") + tables;

  auto bulletins = Bulletins(s, week);
  if (bulletins.empty()) r.text += Rule("No bulletin would be written");
  for (const auto& [name, bytes] : bulletins) {
    r.text += Rule("Bulletin " + name);
    r.text += BulletinText(bytes, colours);
  }

  // The history's new rows, and the files that the settings name, as the run writes them.
  plat::FakeEnv reader;
  reader.cwd = s.folder;
  reader.AddDir(s.folder);
  for (const auto& [path, bytes] : week.files) reader.AddFile(path, bytes);
  plat::Env& outer = plat::TheEnv();
  plat::SetEnv(&reader);
  if (s.extra.KeepHistory) r.text += HistoryAdded(week);
  plat::SetEnv(&outer);
  for (const NamedOutput& o : kNamedOutputs) {
    const std::string target = (s.extra.*o.setting).str();
    if (target.empty()) continue;
    const std::string path = reader.Absolute(target);
    auto now = week.files.find(path);
    auto old = week.before.find(path);
    if (now == week.files.end() || (old != week.before.end() && old->second == now->second)) continue;
    r.text += Rule(std::string(o.title) + " " + Escaped(target));
    r.text += LinesEscaped(now->second);
  }

  bool posted = false;
  plat::SetEnv(&reader);
  std::set<std::string> seen;
  for (const auto& [conference, folder] : s.conference_folders) {
    if (!seen.insert(reader.Absolute(folder)).second) continue;
    MessageBase base;
    if (!ReadMessageBase(folder, &base).ok()) continue;
    auto old = week.before.find(reader.Absolute(base.headers_path));
    size_t had = old == week.before.end() ? 0 : old->second.size() / lumi::kMessageHeaderSize;
    for (uint64_t n = had + 1; n <= base.Count(); ++n) {
      r.text += Rule("Message posted in conference " + std::to_string(conference));
      // A header that cannot be read adds nothing.
      std::string shown;
      if (ShowMessage(base, conference, n, &shown).ok()) r.text += shown;
      posted = true;
    }
  }
  plat::SetEnv(&outer);
  if (!posted) r.text += Rule("No message would be posted");

  std::string users = UsersPath(s, week);
  auto was = week.before.find(users);
  auto rewards = Rewards(was == week.before.end() ? std::string() : was->second, After(users, week));
  r.text += Rule(rewards.empty() ? "No reward would be given" : "Reward");
  for (const std::string& line : rewards) r.text += line + "\n";
  return r;
}

}  // namespace view
