#include "history/history_db.h"

#include "os/env.h"

#include "term/text.h"

#include <algorithm>
#include <utility>

namespace lumi {

namespace {

using plat::SqlStatement;
using Step = SqlStatement::Step;

// The hall of fame's running totals, kept by triggers with every row of runs and places that
// comes, goes or changes, whoever changes it (the weekly run, its undo, the sysop's sqlite3), in
// the statement's own transaction:
//   totals: one row, the runs counted and their summed totals; `inexact` once a sum overflowed
//     (it is then a REAL, and the hall of fame is summed from the weeks, which tells the overflow)
//   standings: per table and caller, the caller's places, the sum and count of those that moved a
//     byte, the weeks at place 1 that did and the earliest of them, and the latest place (by its
//     run's date, then the higher place of two in one run) with its location.
//   best_weeks: per table, the place that moved the most bytes; of equals, the earlier week, then
//     the higher place of two in one week.
// A place whose run is not there counts in the sums (as the summing query counted it) but is no
// caller's latest or first week and no best week; those are looked for again only when the row
// that held them goes.

// What a place `row` ("new" or "old") adds to its caller's standing.
std::string PlaceIn(const std::string& row) {
  const std::string caller = "board = " + row + ".board AND name = " + row + ".name";
  const std::string date = "(SELECT date AS d FROM runs WHERE id = " + row + ".run_id) AS r";
  const std::string moved = "(" + row + ".bytes > 0)";
  const std::string first = "(" + row + ".place = 1 AND " + row + ".bytes > 0)";
  return "INSERT INTO standings (board, name) SELECT " + row + ".board, " + row + ".name"
         " WHERE NOT EXISTS (SELECT 1 FROM standings WHERE " + caller + ");"
         "UPDATE standings SET places = places + 1,"
         " bytes = bytes + (CASE WHEN " + moved + " THEN " + row + ".bytes ELSE 0 END),"
         " weeks = weeks + " + moved + ", firsts = firsts + " + first + " WHERE " + caller + ";"
         "UPDATE standings SET first_date = d FROM " + date + " WHERE " + caller + " AND " + first +
         " AND d IS NOT NULL AND (first_date IS NULL OR d < first_date);"
         "UPDATE standings SET latest_date = d, latest_place = " + row + ".place, location = " + row + ".location"
         " FROM " + date + " WHERE " + caller + " AND d IS NOT NULL AND (latest_date IS NULL OR d > latest_date"
         " OR (d = latest_date AND " + row + ".place > latest_place));"
         "UPDATE totals SET inexact = 1 WHERE EXISTS (SELECT 1 FROM standings WHERE " + caller +
         " AND typeof(bytes) <> 'integer');"
         "UPDATE best_weeks SET name = " + row + ".name, bytes = " + row + ".bytes, date = d, place = " + row + ".place"
         " FROM " + date + " WHERE board = " + row + ".board AND " + moved + " AND d IS NOT NULL AND (bytes IS NULL"
         " OR " + row + ".bytes > bytes OR (" + row + ".bytes = bytes AND (d < date OR (d = date AND " + row +
         ".place > place))));";
}

// The best single week of the tables that `which` (a condition on best_weeks) picks, looked for
// again among every place: only when the week that held it goes.
std::string BestAgain(const std::string& which) {
  return "UPDATE best_weeks SET (name, bytes, date, place) = (SELECT p.name, p.bytes, r.date, p.place FROM places p"
         " JOIN runs r ON r.id = p.run_id WHERE p.board = best_weeks.board AND p.bytes > 0"
         " ORDER BY p.bytes DESC, r.date, p.place DESC LIMIT 1) WHERE " + which + ";";
}

// The callers' first and latest weeks looked for again, for the callers that `which` (a condition on
// standings) picks: the first among their weeks at place 1, the latest by the runs from the newest
// back, which for a caller of the board's regulars is a few runs back.
std::string LookAgain(const std::string& which) {
  return "UPDATE standings SET first_date = (SELECT MIN(r.date) FROM places q JOIN runs r ON r.id = q.run_id"
         " WHERE q.board = standings.board AND q.name = standings.name AND q.place = 1 AND +q.bytes > 0)"
         " WHERE " + which + ";"
         "UPDATE standings SET (latest_date, latest_place, location) = (SELECT r.date, q.place, q.location"
         " FROM runs r CROSS JOIN places q ON q.run_id = r.id AND q.board = standings.board"
         " WHERE q.name = standings.name ORDER BY r.date DESC, q.place DESC LIMIT 1) WHERE " + which + ";";
}

// What a place takes back: the sums exactly; the first and latest week, when it held them, from the rest.
std::string PlaceOut(const std::string& row) {
  const std::string caller = "board = " + row + ".board AND name = " + row + ".name";
  const std::string date = "(SELECT date FROM runs WHERE id = " + row + ".run_id)";
  const std::string moved = "(" + row + ".bytes > 0)";
  const std::string first = "(" + row + ".place = 1 AND " + row + ".bytes > 0)";
  return "UPDATE standings SET places = places - 1,"
         " bytes = bytes - (CASE WHEN " + moved + " THEN " + row + ".bytes ELSE 0 END),"
         " weeks = weeks - " + moved + ", firsts = firsts - " + first + " WHERE " + caller + ";"
         "DELETE FROM standings WHERE " + caller + " AND places <= 0;" +
         LookAgain(caller + " AND ((" + first + " AND first_date = " + date + ") OR (latest_date = " + date +
                   " AND latest_place = " + row + ".place))") +
         BestAgain("board = " + row + ".board AND date = " + date + " AND place = " + row + ".place");
}

// What a run adds to or takes from the totals; the callers of places that name its id (none but
// the sysop's) have their first and latest weeks looked for again.
std::string RunSums(const std::string& row, const char* sign) {
  return std::string("UPDATE totals SET weeks = weeks ") + sign + " 1, upload_megs = upload_megs " + sign + " " + row +
         ".upload_megs, download_megs = download_megs " + sign + " " + row + ".download_megs;"
         "UPDATE totals SET inexact = 1 WHERE typeof(upload_megs) <> 'integer' OR typeof(download_megs) <> 'integer';";
}
std::string RunCallers(const std::string& ids) {
  return LookAgain("(board, name) IN (SELECT board, name FROM places WHERE run_id IN (" + ids + "))") +
         BestAgain("board IN (SELECT board FROM places WHERE run_id IN (" + ids + "))");
}

// A trigger that a step makes, with the table it is on: the library keeps its statement as it is
// given here, which the check of a file's schema takes as it is (see CheckSchema).
struct SchemaTrigger {
  std::string name, table, sql;
};

// What one step runs, in order: `before`, its triggers, `after`.
struct SchemaStep {
  SchemaStep() = default;
  SchemaStep(const char* sql) : before(sql) {}  // a step of plain statements, written as one text
  std::string before;
  std::vector<SchemaTrigger> triggers;
  std::string after;
};

SchemaTrigger Trigger(const std::string& name, const std::string& when, const std::string& table, const std::string& body) {
  return {name, table, "CREATE TRIGGER " + name + " " + when + " ON " + table + " BEGIN " + body + " END"};
}

SchemaStep SchemaFive() {
  SchemaStep step;
  step.before =
      // The sums need no index over a caller's rows, which each week would change in as many
      // places as it has callers: the index by name keeps the weeks at place 1 alone.
      "DROP INDEX places_by_total;"
      "DROP INDEX places_firsts;"
      "DROP INDEX places_by_name;"
      "DROP INDEX places_by_size;"
      "CREATE INDEX places_by_name ON places (board, name) WHERE place = 1;"
      "CREATE TABLE totals ("
      " id INTEGER PRIMARY KEY CHECK (id = 1),"
      " weeks INTEGER NOT NULL,"
      " upload_megs INTEGER NOT NULL,"
      " download_megs INTEGER NOT NULL,"
      " inexact INTEGER NOT NULL DEFAULT 0);"
      "INSERT INTO totals (id, weeks, upload_megs, download_megs) VALUES (1, 0, 0, 0);"
      "CREATE TABLE standings ("
      " board TEXT NOT NULL,"
      " name TEXT NOT NULL,"
      " places INTEGER NOT NULL DEFAULT 0,"
      " bytes INTEGER NOT NULL DEFAULT 0,"
      " weeks INTEGER NOT NULL DEFAULT 0,"
      " firsts INTEGER NOT NULL DEFAULT 0,"
      " first_date TEXT,"
      " latest_date TEXT,"
      " latest_place INTEGER,"
      " location TEXT,"
      " PRIMARY KEY (board, name)) WITHOUT ROWID;"
      // One row per caller: read whole, they cost less than indexes that each week changes.
      "CREATE TABLE best_weeks ("
      " board TEXT PRIMARY KEY,"
      " name TEXT,"
      " bytes INTEGER,"
      " date TEXT,"
      " place INTEGER) WITHOUT ROWID;"
      "INSERT INTO best_weeks (board) VALUES ('up'), ('down');"
      // The rows there are taken out and put back through the triggers, which sum them once.
      "CREATE TEMP TABLE moved_runs AS SELECT * FROM runs;"
      "CREATE TEMP TABLE moved_places AS SELECT rowid AS row, * FROM places;"
      "DELETE FROM places;"
      "DELETE FROM runs;";
  step.triggers = {
      Trigger("runs_in", "AFTER INSERT", "runs", RunSums("new", "+") + RunCallers("new.id")),
      Trigger("runs_out", "AFTER DELETE", "runs", RunSums("old", "-") + RunCallers("old.id") + BestAgain("date = old.date")),
      Trigger("runs_changed", "AFTER UPDATE", "runs",
              RunSums("old", "-") + RunSums("new", "+") + RunCallers("old.id, new.id") + BestAgain("date = old.date")),
      Trigger("places_in", "AFTER INSERT", "places", PlaceIn("new")),
      Trigger("places_out", "AFTER DELETE", "places", PlaceOut("old")),
      Trigger("places_changed", "AFTER UPDATE", "places", PlaceOut("old") + PlaceIn("new")),
  };
  step.after =
      "INSERT INTO runs SELECT * FROM temp.moved_runs ORDER BY id;"
      "INSERT INTO places (rowid, run_id, board, place, name, location, bytes)"
      " SELECT row, run_id, board, place, name, location, bytes FROM temp.moved_places ORDER BY row;"
      "DROP TABLE temp.moved_runs;"
      "DROP TABLE temp.moved_places;";
  return step;
}

// Step n brings a database of schema n - 1 to schema n.
const std::vector<SchemaStep>& SchemaSteps() {
  static const std::vector<SchemaStep> steps = {
      // 1: the runs and their places.
      "CREATE TABLE runs ("
      " id INTEGER PRIMARY KEY,"
      " date TEXT NOT NULL UNIQUE,"
      " forced INTEGER NOT NULL DEFAULT 0,"
      " upload_megs INTEGER NOT NULL,"
      " download_megs INTEGER NOT NULL,"
      " winner TEXT NOT NULL DEFAULT '',"
      " reward_amount INTEGER,"
      " reward_counter TEXT);"
      "CREATE TABLE places ("
      " run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,"
      " board TEXT NOT NULL CHECK (board IN ('up', 'down')),"
      " place INTEGER NOT NULL CHECK (place BETWEEN 1 AND 10),"
      " name TEXT NOT NULL,"
      " location TEXT NOT NULL,"
      " bytes INTEGER NOT NULL,"
      " PRIMARY KEY (run_id, board, place));",
      // 2: the hall of fame sums the places by name.
      "CREATE INDEX places_by_name ON places (board, name);",
      // 3: a late week is told from a forced run, with its run day and the run days it holds; the
      // tables' fillers ("NO UPLOAD", "NO DOWNLOAD": a place that moved no byte) are no places, and
      // a week without an uploader has no winner.
      "ALTER TABLE runs ADD COLUMN late INTEGER NOT NULL DEFAULT 0;"
      "ALTER TABLE runs ADD COLUMN run_day TEXT;"
      "ALTER TABLE runs ADD COLUMN run_days INTEGER NOT NULL DEFAULT 1;"
      "DELETE FROM places WHERE bytes = 0;"
      "UPDATE runs SET winner = '' WHERE id NOT IN (SELECT run_id FROM places WHERE board = 'up' AND place = 1);",
      // 4: each query of the hall of fame finds its rows by an index of its own: a caller's sums and
      // latest location without the table, the weeks at place 1, the best single week.
      "CREATE INDEX places_by_total ON places (board, name, bytes, run_id, location);"
      "CREATE INDEX places_firsts ON places (board, name) WHERE place = 1;"
      "CREATE INDEX places_by_size ON places (board, bytes);",
      // 5: the hall of fame's running totals, kept as the weeks come and go.
      SchemaFive(),
      // 6: the hall of fame's tables read from their first rows on: the callers by their sums, and
      // those with weeks at place 1 by their count, whatever the number of callers.
      "CREATE INDEX standings_by_bytes ON standings (board, bytes DESC, name) WHERE weeks > 0;"
      "CREATE INDEX standings_by_firsts ON standings (board, firsts DESC, first_date, name) WHERE firsts > 0;",
  };
  return steps;
}

// Runs step n on `db`.
plat::Status RunStep(plat::SqlDb& db, int n) {
  const SchemaStep& step = SchemaSteps()[static_cast<size_t>(n - 1)];
  if (plat::Status why = db.Exec(step.before); !why.ok()) return why;
  for (const SchemaTrigger& t : step.triggers)
    if (plat::Status why = db.Exec(t.sql); !why.ok()) return why;
  return step.after.empty() ? plat::Status() : db.Exec(step.after);
}

// The schema table of a file of schema kHistorySchema other than its triggers, as the library
// words it: the tables as their steps made them (runs with the columns that step 3 added), the
// indexes that the steps leave, and the library's own indexes of the tables' keys.
struct KnownEntry {
  std::string_view type, name, table, sql;
};
constexpr KnownEntry kKnownEntries[] = {
    {"index", "places_by_name", "places", "CREATE INDEX places_by_name ON places (board, name) WHERE place = 1"},
    {"index", "sqlite_autoindex_places_1", "places", ""},
    {"index", "sqlite_autoindex_runs_1", "runs", ""},
    {"index", "standings_by_bytes", "standings",
     "CREATE INDEX standings_by_bytes ON standings (board, bytes DESC, name) WHERE weeks > 0"},
    {"index", "standings_by_firsts", "standings",
     "CREATE INDEX standings_by_firsts ON standings (board, firsts DESC, first_date, name) WHERE firsts > 0"},
    {"table", "best_weeks", "best_weeks",
     "CREATE TABLE best_weeks ( board TEXT PRIMARY KEY, name TEXT, bytes INTEGER, date TEXT, place INTEGER) WITHOUT ROWID"},
    {"table", "places", "places",
     "CREATE TABLE places ( run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE, board TEXT NOT NULL CHECK"
     " (board IN ('up', 'down')), place INTEGER NOT NULL CHECK (place BETWEEN 1 AND 10), name TEXT NOT NULL, location"
     " TEXT NOT NULL, bytes INTEGER NOT NULL, PRIMARY KEY (run_id, board, place))"},
    {"table", "runs", "runs",
     "CREATE TABLE runs ( id INTEGER PRIMARY KEY, date TEXT NOT NULL UNIQUE, forced INTEGER NOT NULL DEFAULT 0,"
     " upload_megs INTEGER NOT NULL, download_megs INTEGER NOT NULL, winner TEXT NOT NULL DEFAULT '', reward_amount"
     " INTEGER, reward_counter TEXT, late INTEGER NOT NULL DEFAULT 0, run_day TEXT, run_days INTEGER NOT NULL DEFAULT 1)"},
    {"table", "standings", "standings",
     "CREATE TABLE standings ( board TEXT NOT NULL, name TEXT NOT NULL, places INTEGER NOT NULL DEFAULT 0, bytes INTEGER"
     " NOT NULL DEFAULT 0, weeks INTEGER NOT NULL DEFAULT 0, firsts INTEGER NOT NULL DEFAULT 0, first_date TEXT,"
     " latest_date TEXT, latest_place INTEGER, location TEXT, PRIMARY KEY (board, name)) WITHOUT ROWID"},
    {"table", "totals", "totals",
     "CREATE TABLE totals ( id INTEGER PRIMARY KEY CHECK (id = 1), weeks INTEGER NOT NULL, upload_megs INTEGER NOT NULL,"
     " download_megs INTEGER NOT NULL, inexact INTEGER NOT NULL DEFAULT 0)"},
};

// Index 0 goes with the uploaders and 1 with the downloaders in every loop over b. The texts are
// stored in places.board, so they must satisfy its CHECK and the "up" that RecentRuns compares
// with.
constexpr const char* kBoards[] = {"up", "down"};

// The best callers of one table by their summed bytes, with the location of their latest week. A
// place that moved no byte (the table's filler "NO UPLOAD" among them) is nobody's fame.
constexpr std::string_view kFameTop =
    "SELECT p.name, SUM(p.bytes) AS total, COUNT(*),"
    " (SELECT q.location FROM places q JOIN runs s ON s.id = q.run_id"
    "   WHERE q.board = p.board AND q.name = p.name ORDER BY s.date DESC, q.place DESC LIMIT 1)"
    " FROM places p WHERE p.board = ?1 AND p.bytes > 0 GROUP BY p.name ORDER BY total DESC, p.name LIMIT 10";
// The most weeks at place 1; of equals, the one who got there first. The "+" keeps the bytes' test
// off the planner's choice of an index, so that the places at 1 are taken from their own.
constexpr std::string_view kFameMost =
    "SELECT p.name, COUNT(*) AS n FROM places p JOIN runs r ON r.id = p.run_id"
    " WHERE p.board = ?1 AND p.place = 1 AND +p.bytes > 0 GROUP BY p.name ORDER BY n DESC, MIN(r.date) LIMIT 1";
// How many callers have ?2 weeks at place 1.
constexpr std::string_view kFameTies =
    "SELECT COUNT(*) FROM (SELECT COUNT(*) AS n FROM places"
    " WHERE board = ?1 AND place = 1 AND +bytes > 0 GROUP BY name) WHERE n = ?2";
// The best single week; of equals, the earlier, then the higher place of two in one week.
constexpr std::string_view kFameBest =
    "SELECT p.name, p.bytes, r.date FROM places p JOIN runs r ON r.id = p.run_id"
    " WHERE p.board = ?1 AND p.bytes > 0 ORDER BY p.bytes DESC, r.date, p.place DESC LIMIT 1";

}  // namespace

std::vector<std::string> HistoryJournals(const std::string& path) {
  std::vector<std::string> names;
  if (path.size() > 3 && path.compare(path.size() - 3, 3, ".db") == 0) names.push_back(path + "j");
  names.push_back(path + "-journal");
  return names;
}

plat::Status HistoryDb::Open(const std::string& path, Options options) {
  path_ = path;
  plat::SqlDb::Mode mode = options.read_only ? plat::SqlDb::Mode::ReadOnly : plat::SqlDb::Mode::ReadWrite;
  plat::SqlDb::Limits limits{options.statement_ms, options.stop};
  limits.short_journal_name = true;
  plat::EntryInfo info;
  auto journal_beside = [&] {
    for (const std::string& journal : HistoryJournals(path))
      if (plat::TheEnv().Inspect(journal, &info) == plat::kOk) return true;
    return false;
  };
  if (options.hold_writes && !options.read_only && plat::TheEnv().Inspect(path, &info) == plat::kOk && journal_beside()) {
    // A change that a killed writer left is rolled back into the file first, by an open of its
    // own: held writes would hold the rollback too, and its journal would go before it lasts.
    if (plat::Status why = db_.Open(path, mode, options.busy_ms, limits); !why.ok()) return Failed(why);
    int version = 0;
    if (plat::Status why = Schema(&version); !why.ok()) return Close(), why;
    Close();
  }
  limits.hold_writes = options.hold_writes;
  if (plat::Status why = db_.Open(path, mode, options.busy_ms, limits); !why.ok()) return Failed(why);
  // Every commit is on the disk before it answers; the rollback journal beside the file, as the
  // library keeps it by default, leaves no other file behind between runs. Held writes are one
  // change of the file that its writer journals itself: the library keeps its journal in memory,
  // for a statement that fails, and the lock of its first write until the close.
  std::string setup = "PRAGMA synchronous = FULL;";
  if (options.hold_writes && !options.read_only) setup += "PRAGMA locking_mode = EXCLUSIVE; PRAGMA journal_mode = MEMORY;";
  if (options.max_pages > 0) setup += "PRAGMA max_page_count = " + std::to_string(options.max_pages) + ";";
  if (plat::Status why = db_.Exec(setup); !why.ok()) return Close(), Failed(why);
  if (options.read_only) {
    int version = 0;
    if (plat::Status why = Schema(&version); !why.ok()) return Close(), why;
    if (version > kHistorySchema) return Close(), Failed("made by a newer lumitor (schema " + std::to_string(version) + ")");
    if (plat::Status why = CheckSchema(version); !why.ok()) return Close(), why;
    version_ = version;
    return {};
  }
  if (plat::Status why = Migrate(); !why.ok()) return Close(), why;
  version_ = kHistorySchema;
  return {};
}

namespace {

// A statement's text with its blanks folded: one blank between words, none beside ( ) and ,.
std::string Folded(std::string_view sql) {
  std::string out;
  bool blank = false;
  auto mark = [](char c) { return c == '(' || c == ')' || c == ','; };
  for (char c : sql) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      blank = true;
      continue;
    }
    if (blank && !out.empty() && !mark(out.back()) && !mark(c)) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// One line of an entry: "type name table statement", the statement's blanks folded.
std::string Entry(std::string_view type, std::string_view name, std::string_view table, std::string_view sql) {
  return std::string(type) + " " + std::string(name) + " " + std::string(table) + " " + Folded(sql);
}

// What the schema table of a database lists, one line per entry, in order; at most 100 of them.
// The planner's statistics, which the sysop's ANALYZE makes, change no result and are left out.
plat::Status SchemaEntries(plat::SqlDb& db, std::vector<std::string>* entries) {
  entries->clear();
  SqlStatement s;
  if (plat::Status why = s.Prepare(db,
                                   "SELECT type, name, tbl_name, IFNULL(sql, '') FROM sqlite_master"
                                   " WHERE name NOT IN ('sqlite_stat1', 'sqlite_stat4') ORDER BY type, name LIMIT 100");
      !why.ok())
    return why;
  Step step;
  while ((step = s.Next()) == Step::Row)
    entries->push_back(Entry(s.Text(0), s.Text(1), s.Text(2), s.Text(3)));
  return step == Step::Failed ? db.LastError() : plat::Status();
}

bool SameEntries(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  auto within = [](const std::vector<std::string>& x, const std::vector<std::string>& y) {
    for (const std::string& entry : x)
      if (std::find(y.begin(), y.end(), entry) == y.end()) return false;
    return true;
  };
  return within(a, b) && within(b, a);
}

}  // namespace

std::vector<std::string> KnownHistorySchema() {
  std::vector<std::string> entries;
  for (const KnownEntry& e : kKnownEntries) entries.push_back(Entry(e.type, e.name, e.table, e.sql));
  // The library keeps a trigger's statement as it is given.
  for (const SchemaStep& step : SchemaSteps())
    for (const SchemaTrigger& t : step.triggers) entries.push_back(Entry("trigger", t.name, t.table, t.sql));
  return entries;
}

plat::Status MadeHistorySchema(int version, std::vector<std::string>* entries) {
  entries->clear();
  plat::SqlDb made;
  plat::Status why = made.Open(":memory:", plat::SqlDb::Mode::ReadWrite, 0);
  for (int step = 1; why.ok() && step <= version; ++step) why = RunStep(made, step);
  return why.ok() ? SchemaEntries(made, entries) : why;
}

plat::Status HistoryDb::CheckSchema(int version) {
  if (version < 0) return Failed("holds a schema that lumitor never made (" + std::to_string(version) + ")");
  std::vector<std::string> want, have;
  if (plat::Status why = SchemaEntries(db_, &have); !why.ok()) return Failed(why);
  // A file as lumitor made it is told without making the schema again, which would cost more than
  // the rest of a run's history.
  if (version == kHistorySchema && SameEntries(have, KnownHistorySchema())) return {};
  // Any other is compared with what the steps make, as this library words it.
  if (plat::Status why = MadeHistorySchema(version, &want); !why.ok()) return Failed(why);
  for (const std::string& entry : have) {
    if (std::find(want.begin(), want.end(), entry) != want.end()) continue;
    const std::string kind = entry.substr(0, entry.find(' '));
    std::string name = entry.substr(kind.size() + 1);
    name.resize(name.find(' '));
    return Failed("holds " + std::string(kind == "index" ? "an " : "a ") + kind + " " + plat::EscapedText(name) +
                  " that lumitor did not make");
  }
  for (const std::string& entry : want)
    if (std::find(have.begin(), have.end(), entry) == have.end())
      return Failed("lacks a table or index of its schema (" + std::to_string(version) + ")");
  return {};
}

plat::Status HistoryDb::Schema(int* version) {
  SqlStatement s;
  if (plat::Status why = s.Prepare(db_, "PRAGMA user_version"); !why.ok()) return Failed(why);
  if (s.Next() != Step::Row) return Failed(db_.LastError());
  *version = static_cast<int>(s.Int(0));
  return {};
}

plat::Status HistoryDb::InTransaction(const std::function<plat::Status()>& body) {
  // IMMEDIATE takes the write lock at once, so a locked file fails here, before any work.
  if (plat::Status why = db_.Exec("BEGIN IMMEDIATE"); !why.ok()) return Failed(why);
  plat::Status why = body();
  if (why.ok()) {
    if (plat::Status c = db_.Exec("COMMIT"); !c.ok()) why = Failed(c);
  }
  if (!why.ok()) db_.Rollback();
  return why;
}

plat::Status HistoryDb::Migrate() {
  return InTransaction([this]() -> plat::Status {
    int version = 0;
    if (plat::Status why = Schema(&version); !why.ok()) return why;
    if (version > kHistorySchema) return Failed("made by a newer lumitor (schema " + std::to_string(version) + ")");
    if (plat::Status why = CheckSchema(version); !why.ok()) return why;
    if (version == kHistorySchema) return {};
    for (int step = version + 1; step <= kHistorySchema; ++step)
      if (plat::Status why = RunStep(db_, step); !why.ok()) return Failed(why);
    if (plat::Status why = db_.Exec("PRAGMA user_version = " + std::to_string(kHistorySchema)); !why.ok())
      return Failed(why);
    return {};
  });
}

plat::Status HistoryDb::AddRun(const HistoryRun& run) { return AddRun(run, {}); }

plat::Status HistoryDb::AddRun(const HistoryRun& run, const BeforeChange& before) {
  // A throw from `before` leaves the transaction open; the library's rollback on the way out (or
  // the close) takes it back.
  struct Rollback {
    plat::SqlDb& db;
    bool done = false;
    ~Rollback() {
      if (!done) db.Rollback();
    }
  };
  return InTransaction([&]() -> plat::Status {
    Rollback guard{db_};
    if (before) {
      std::optional<HistoryRun> replaced;
      if (plat::Status why = RunOn(run.date, &replaced); !why.ok()) return guard.done = true, why;
      before(replaced);
    }
    guard.done = true;
    if (plat::Status why = RemoveRun(run.date); !why.ok()) return why;
    return InsertRun(run);
  });
}

plat::Status HistoryDb::RestoreDate(std::string_view date, const std::optional<HistoryRun>& run) {
  return InTransaction([&]() -> plat::Status {
    // The schema's version is written again so that the transaction always changes a page: a
    // rollback journal that a killed writer left, too short to be rolled back, is then used and
    // removed at the commit instead of staying beside the file.
    if (plat::Status why = db_.Exec("PRAGMA user_version = " + std::to_string(kHistorySchema)); !why.ok())
      return Failed(why);
    if (plat::Status why = RemoveRun(date); !why.ok()) return why;
    return run ? InsertRun(*run) : plat::Status();
  });
}

plat::Status HistoryDb::RunOn(std::string_view date, std::optional<HistoryRun>* run) {
  run->reset();
  std::vector<HistoryRun> found;
  if (plat::Status why = ReadRuns("WHERE date = ?1", date, 1, &found); !why.ok()) return why;
  if (!found.empty()) *run = std::move(found.front());
  return {};
}

plat::Status HistoryDb::InsertRun(const HistoryRun& run) {
  SqlStatement add;
  plat::Status why = add.Prepare(db_,
                                 "INSERT INTO runs (date, forced, upload_megs, download_megs, winner, reward_amount,"
                                 " reward_counter, late, run_day, run_days) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  if (!why.ok()) return Failed(why);
  add.Bind(1, run.date);
  add.Bind(2, int64_t{run.forced ? 1 : 0});
  add.Bind(3, run.upload_megs);
  add.Bind(4, run.download_megs);
  add.Bind(5, run.winner);
  if (run.reward) {
    add.Bind(6, run.reward->amount);
    add.Bind(7, run.reward->counter);
  } else {
    add.BindNull(6);
    add.BindNull(7);
  }
  add.Bind(8, int64_t{run.late ? 1 : 0});
  if (run.run_day.empty()) {
    add.BindNull(9);
  } else {
    add.Bind(9, run.run_day);
  }
  add.Bind(10, int64_t{run.run_days});
  if (why = add.Run(); !why.ok()) return Failed(why);
  const int64_t id = db_.LastInsertId();
  // The places go in by statements of up to a run's 20 rows each, in their order, every row with its
  // triggers as it goes in: a statement of its own for each would cost a statement's start each.
  std::vector<std::pair<std::string_view, const HistoryPlace*>> places;
  for (int b = 0; b < 2; ++b)
    for (const HistoryPlace& p : b == 0 ? run.uploaders : run.downloaders) places.emplace_back(kBoards[b], &p);
  constexpr size_t kRowsAtOnce = 20;
  SqlStatement place;
  size_t prepared = 0;  // the rows of the statement prepared
  for (size_t first = 0; first < places.size(); first += kRowsAtOnce) {
    const size_t rows = std::min(kRowsAtOnce, places.size() - first);
    if (rows != prepared) {
      std::string sql = "INSERT INTO places (run_id, board, place, name, location, bytes) VALUES ";
      for (size_t r = 0; r < rows; ++r) sql += r == 0 ? "(?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?)";
      if (why = place.Prepare(db_, sql); !why.ok()) return Failed(why);
      prepared = rows;
    }
    for (size_t r = 0; r < rows; ++r) {
      const auto& [board, p] = places[first + r];
      const int at = static_cast<int>(6 * r);
      place.Bind(at + 1, id);
      place.Bind(at + 2, board);
      place.Bind(at + 3, int64_t{p->place});
      place.Bind(at + 4, p->name);
      place.Bind(at + 5, p->location);
      place.Bind(at + 6, p->bytes);
    }
    if (why = place.Run(); !why.ok()) return Failed(why);
  }
  return {};
}

plat::Status HistoryDb::DeleteRun(std::string_view date) {
  return InTransaction([&] { return RemoveRun(date); });
}

plat::Status HistoryDb::RemoveRun(std::string_view date) {
  SqlStatement s;
  // A date without a run, a week's first add, has nothing to remove: the removals, which the
  // triggers make long statements, are not made then.
  if (plat::Status why = s.Prepare(db_, "SELECT 1 FROM runs WHERE date = ?1"); !why.ok()) return Failed(why);
  s.Bind(1, date);
  const Step there = s.Next();
  if (there == Step::Failed) return Failed(db_.LastError());
  if (there == Step::Done) return {};
  if (plat::Status why = s.Prepare(db_, "DELETE FROM places WHERE run_id IN (SELECT id FROM runs WHERE date = ?1)");
      !why.ok())
    return Failed(why);
  s.Bind(1, date);
  if (plat::Status why = s.Run(); !why.ok()) return Failed(why);
  if (plat::Status why = s.Prepare(db_, "DELETE FROM runs WHERE date = ?1"); !why.ok()) return Failed(why);
  s.Bind(1, date);
  if (plat::Status why = s.Run(); !why.ok()) return Failed(why);
  return {};
}

plat::Status HistoryDb::RecentRuns(size_t limit, std::vector<HistoryRun>* runs) {
  return ReadRuns("", "", limit, runs);
}

plat::Status HistoryDb::ReadRuns(std::string_view where, std::string_view date, size_t limit,
                                std::vector<HistoryRun>* runs) {
  runs->clear();
  SqlStatement r, p;
  // A file of an older schema, read as it is, has no late weeks, and may hold the tables' fillers.
  const char* late = version_ >= 3 ? "late, run_day, run_days" : "0, NULL, 1";
  plat::Status why = r.Prepare(db_,
                               "SELECT id, date, forced, upload_megs, download_megs, winner, reward_amount, reward_counter, " +
                                   std::string(late) + " FROM runs " + std::string(where) + " ORDER BY date DESC LIMIT ?2");
  // A run has 20 places at most; a file that says otherwise gives no more. They are read in the
  // order of the table's key, which needs no sorting, and put in the order of the tables below.
  if (why.ok())
    why = p.Prepare(db_, "SELECT board, place, name, location, bytes FROM places WHERE run_id = ?1 AND bytes <> 0"
                         " ORDER BY board, place LIMIT 20");
  if (!why.ok()) return Failed(why);
  if (!where.empty()) r.Bind(1, date);
  r.Bind(2, static_cast<int64_t>(limit));
  Step step;
  while ((step = r.Next()) == Step::Row) {
    HistoryRun run;
    run.date = r.Text(1);
    run.forced = r.Int(2) != 0;
    run.upload_megs = r.Int(3);
    run.download_megs = r.Int(4);
    run.winner = r.Text(5);
    if (!r.IsNull(6)) run.reward = HistoryReward{r.Int(6), r.Text(7)};
    run.late = r.Int(8) != 0;
    run.run_day = r.Text(9);
    run.run_days = static_cast<int>(r.Int(10));
    p.Bind(1, r.Int(0));
    Step row;
    std::vector<std::pair<std::string, HistoryPlace>> places;
    while ((row = p.Next()) == Step::Row)
      places.emplace_back(p.Text(0), HistoryPlace{static_cast<int>(p.Int(1)), p.Text(2), p.Text(3), p.Int(4)});
    if (row == Step::Failed) return Failed(db_.LastError());
    p.Reset();
    // By board from the last, each by its places, as they were always read: a board other than the
    // two (in a file that says otherwise) goes with the downloaders in that order.
    std::stable_sort(places.begin(), places.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto& [board, place] : places) (board == "up" ? run.uploaders : run.downloaders).push_back(std::move(place));
    // The winner is place 1 of the uploaders; an older file named the filler of an empty table.
    if (run.uploaders.empty() || run.uploaders[0].place != 1) run.winner.clear();
    runs->push_back(std::move(run));
  }
  if (step == Step::Failed) return Failed(db_.LastError());
  return {};
}

plat::Status HistoryDb::Fame(HallOfFame* fame) {
  *fame = HallOfFame{};
  // An older file read as it is has no running totals; a sum that overflowed is told by summing.
  if (version_ < 5) return RecomputedFame(fame);
  SqlStatement s;
  plat::Status why = s.Prepare(db_,
                               "SELECT weeks, upload_megs, download_megs, inexact,"
                               " IFNULL((SELECT MIN(date) FROM runs), ''), IFNULL((SELECT MAX(date) FROM runs), '')"
                               " FROM totals WHERE id = 1");
  if (!why.ok()) return Failed(why);
  Step step = s.Next();
  if (step == Step::Failed) return Failed(db_.LastError());
  if (step != Step::Row || s.Int(3) != 0) return RecomputedFame(fame);
  fame->weeks = static_cast<int>(s.Int(0));
  fame->upload_megs = s.Int(1);
  fame->download_megs = s.Int(2);
  fame->since = s.Text(4);
  fame->latest = s.Text(5);
  for (int b = 0; b < 2; ++b) {
    const std::string_view board = kBoards[b];
    std::vector<FameEntry>& top = b == 0 ? fame->uploaders : fame->downloaders;
    FameRecords& records = b == 0 ? fame->upload_records : fame->download_records;
    if (why = s.Prepare(db_, "SELECT name, bytes, weeks, IFNULL(location, '') FROM standings"
                             " WHERE board = ?1 AND weeks > 0 ORDER BY bytes DESC, name LIMIT 10");
        !why.ok())
      return Failed(why);
    s.Bind(1, board);
    while ((step = s.Next()) == Step::Row) top.push_back({s.Text(0), s.Text(3), s.Int(1), static_cast<int>(s.Int(2))});
    if (step == Step::Failed) return Failed(db_.LastError());
    if (why = s.Prepare(db_, "SELECT name, firsts FROM standings WHERE board = ?1 AND firsts > 0"
                             " ORDER BY firsts DESC, first_date, name LIMIT 1");
        !why.ok())
      return Failed(why);
    s.Bind(1, board);
    if ((step = s.Next()) == Step::Row) records.most_name = s.Text(0), records.most_weeks = static_cast<int>(s.Int(1));
    if (step == Step::Failed) return Failed(db_.LastError());
    if (!records.most_name.empty()) {
      if (why = s.Prepare(db_, "SELECT COUNT(*) FROM standings WHERE board = ?1 AND firsts > 0 AND firsts = ?2");
          !why.ok())
        return Failed(why);
      s.Bind(1, board);
      s.Bind(2, int64_t{records.most_weeks});
      if (s.Next() != Step::Row) return Failed(db_.LastError());
      records.most_ties = static_cast<int>(s.Int(0)) - 1;
    }
    if (why = s.Prepare(db_, "SELECT name, bytes, date FROM best_weeks WHERE board = ?1 AND bytes IS NOT NULL");
        !why.ok())
      return Failed(why);
    s.Bind(1, board);
    if ((step = s.Next()) == Step::Row) records.best_name = s.Text(0), records.best_bytes = s.Int(1), records.best_date = s.Text(2);
    if (step == Step::Failed) return Failed(db_.LastError());
  }
  return {};
}

plat::Status HistoryDb::RecomputedFame(HallOfFame* fame) {
  *fame = HallOfFame{};
  SqlStatement s;
  plat::Status why = s.Prepare(db_,
                               "SELECT COUNT(*), IFNULL(MIN(date), ''), IFNULL(MAX(date), ''),"
                               " IFNULL(SUM(upload_megs), 0), IFNULL(SUM(download_megs), 0) FROM runs");
  if (!why.ok()) return Failed(why);
  if (s.Next() != Step::Row) return Failed(db_.LastError());
  fame->weeks = static_cast<int>(s.Int(0));
  fame->since = s.Text(1);
  fame->latest = s.Text(2);
  fame->upload_megs = s.Int(3);
  fame->download_megs = s.Int(4);
  for (int b = 0; b < 2; ++b) {
    const std::string_view board = kBoards[b];
    std::vector<FameEntry>& top = b == 0 ? fame->uploaders : fame->downloaders;
    FameRecords& records = b == 0 ? fame->upload_records : fame->download_records;
    if (why = s.Prepare(db_, kFameTop); !why.ok()) return Failed(why);
    s.Bind(1, board);
    Step step;
    while ((step = s.Next()) == Step::Row) top.push_back({s.Text(0), s.Text(3), s.Int(1), static_cast<int>(s.Int(2))});
    if (step == Step::Failed) return Failed(db_.LastError());
    if (why = s.Prepare(db_, kFameMost); !why.ok()) return Failed(why);
    s.Bind(1, board);
    if ((step = s.Next()) == Step::Row) records.most_name = s.Text(0), records.most_weeks = static_cast<int>(s.Int(1));
    if (step == Step::Failed) return Failed(db_.LastError());
    if (!records.most_name.empty()) {
      if (why = s.Prepare(db_, kFameTies); !why.ok()) return Failed(why);
      s.Bind(1, board);
      s.Bind(2, int64_t{records.most_weeks});
      if (s.Next() != Step::Row) return Failed(db_.LastError());
      records.most_ties = static_cast<int>(s.Int(0)) - 1;
    }
    if (why = s.Prepare(db_, kFameBest); !why.ok()) return Failed(why);
    s.Bind(1, board);
    if ((step = s.Next()) == Step::Row) records.best_name = s.Text(0), records.best_bytes = s.Int(1), records.best_date = s.Text(2);
    if (step == Step::Failed) return Failed(db_.LastError());
  }
  return {};
}

namespace {

plat::Status ReadView(HistoryDb& db, HistoryView* view) {
  HistoryView read;
  if (plat::Status why = db.RecentRuns(kRecentRuns, &read.recent); !why.ok()) return why;
  if (plat::Status why = db.Fame(&read.fame); !why.ok()) return why;
  *view = std::move(read);
  return {};
}

}  // namespace

plat::Status RecordRun(const std::string& path, const HistoryRun& run, HistoryView* view, HistoryDb::Options options) {
  *view = HistoryView{};
  options.read_only = false;
  HistoryDb db;
  if (plat::Status why = db.Open(path, options); !why.ok()) return why;
  if (plat::Status why = db.AddRun(run); !why.ok()) return why;
  if (plat::Status why = ReadView(db, view); !why.ok()) return why;
  return {};
}

plat::Status ReadHistory(const std::string& path, HistoryView* view, HistoryDb::Options options) {
  *view = HistoryView{};
  options.read_only = true;
  HistoryDb db;
  if (plat::Status why = db.Open(path, options); !why.ok()) return why;
  if (plat::Status why = ReadView(db, view); !why.ok()) return why;
  return {};
}

}  // namespace lumi
