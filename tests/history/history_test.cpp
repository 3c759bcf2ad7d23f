// The history: planning a run from the published tables, and lumitor.db written, read, summed,
// migrated, and refused when it is locked, damaged or full.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <functional>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.h"
#include "history/history_db.h"
#include "history/history_undo.h"
#include "os/posix_env.h"
#include "history/sql_db.h"
#include "sql_count.h"

namespace lumi {
namespace {

namespace fs = std::filesystem;

// Starts from a value-initialised entry, so the fields not assigned here hold no leftover bytes.
TopEntry Entry(std::string_view name, std::string_view location, int32_t up, int32_t down) {
  TopEntry e{};
  e.Name = name;
  e.Location = location;
  e.WeekUpload = up;
  e.WeekDownload = down;
  return e;
}

TEST(PlanHistoryRun, KeepsThePlacesThatHoldANameAsTheBulletinsShowThem) {
  TopTable up{}, down{};
  up[1] = Entry("J\x84RGEN", "G\x94teborg", 5000, 0);
  up[2] = Entry("BAD\x1b[2JNAME", "X\ty", 300, 0);
  down[1] = Entry("ANNA", "Oslo", 0, 7000);
  HistoryRun run = PlanHistoryRun("2024-03-04", true, up, down, 12, 34, HistoryReward{-2000, "DOWNLOAD"});
  EXPECT_EQ(run.date, "2024-03-04");
  EXPECT_TRUE(run.forced);
  EXPECT_EQ(run.upload_megs, 12);
  EXPECT_EQ(run.download_megs, 34);
  EXPECT_EQ(run.uploaders, (std::vector<HistoryPlace>{{1, "JäRGEN", "Göteborg", 5000}, {2, "BAD?[2JNAME", "X?y", 300}}));
  EXPECT_EQ(run.downloaders, (std::vector<HistoryPlace>{{1, "ANNA", "Oslo", 7000}}));
  EXPECT_EQ(run.winner, "JäRGEN");
  EXPECT_EQ(run.reward, (HistoryReward{-2000, "DOWNLOAD"}));
  EXPECT_EQ(PlanHistoryRun("2024-03-04", false, TopTable{}, TopTable{}, 0, 0, std::nullopt).winner, "");
  // A place that moved no byte holds the table's filler, which is no caller: none is kept, and a
  // week in which nobody uploaded has no winner.
  TopTable fillers{};
  for (size_t p = 1; p <= 10; ++p) fillers[p] = Entry("NO UPLOAD", "Town", 0, 0);
  fillers[1] = Entry("ANNA", "Oslo", 0, 9);
  HistoryRun empty = PlanHistoryRun("2024-03-04", false, fillers, fillers, 0, 0, std::nullopt);
  EXPECT_EQ(empty.uploaders, std::vector<HistoryPlace>{});
  EXPECT_EQ(empty.downloaders, (std::vector<HistoryPlace>{{1, "ANNA", "Oslo", 9}}));
  EXPECT_EQ(empty.winner, "");
}

// A run of the week with the given uploaders and downloaders, each {name, bytes} from place 1.
HistoryRun Week(std::string date, std::vector<std::pair<std::string, int64_t>> up,
                std::vector<std::pair<std::string, int64_t>> down) {
  // The megabytes are fixed at 10 and 20, so a sum over several runs also tells how many were
  // counted: three give 30 and 60.
  HistoryRun run;
  run.date = std::move(date);
  run.upload_megs = 10;
  run.download_megs = 20;
  for (size_t i = 0; i < up.size(); ++i) run.uploaders.push_back({int(i) + 1, up[i].first, "Town " + up[i].first, up[i].second});
  for (size_t i = 0; i < down.size(); ++i)
    run.downloaders.push_back({int(i) + 1, down[i].first, "Town " + down[i].first, down[i].second});
  // The winner is the uploader at place 1; a week without uploaders keeps an empty winner.
  if (!run.uploaders.empty()) run.winner = run.uploaders[0].name;
  return run;
}

// Gives a test a fresh temporary folder and the path of a database that does not exist until the
// test creates it.
class HistoryDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "lumitor-history-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs the string's own writable
    // buffer.
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir = templ;
    path = dir + "/lumitor.db";
  }
  void TearDown() override { fs::remove_all(dir); }
  // Uses EXPECT because a fatal ASSERT can't be used in a function that returns a value.
  std::vector<HistoryRun> Recent(HistoryDb& db, size_t limit = kRecentRuns) {
    std::vector<HistoryRun> runs;
    EXPECT_EQ(db.RecentRuns(limit, &runs), "");
    return runs;
  }
  std::string dir, path;
};

TEST_F(HistoryDbTest, RunsComeBackNewestFirstAndARerunReplacesItsDate) {
  HistoryDb db;
  ASSERT_EQ(db.Open(path), "");
  HistoryRun first = Week("2024-03-04", {{"ANNA", 500}, {"BO", 400}}, {{"CARL", 900}});
  first.reward = HistoryReward{1000, "UPLOAD"};
  HistoryRun second = Week("2024-03-11", {{"BO", 800}}, {});
  second.forced = true;
  HistoryRun third = Week("2024-03-18", {}, {});
  for (const HistoryRun* r : {&second, &first, &third}) ASSERT_EQ(db.AddRun(*r), "");
  EXPECT_EQ(Recent(db), (std::vector<HistoryRun>{third, second, first}));
  EXPECT_EQ(Recent(db, 2), (std::vector<HistoryRun>{third, second}));

  // The week once more, as after a killed run: it is there once, as the rerun wrote it.
  second.uploaders[0].bytes = 801;
  ASSERT_EQ(db.AddRun(second), "");
  EXPECT_EQ(Recent(db), (std::vector<HistoryRun>{third, second, first}));

  ASSERT_EQ(db.DeleteRun("2024-03-11"), "");
  ASSERT_EQ(db.DeleteRun("2024-03-11"), "");
  EXPECT_EQ(Recent(db), (std::vector<HistoryRun>{third, first}));
  // Its places went with it.
  EXPECT_EQ(SqlCount(path, "SELECT COUNT(*) FROM places"), 3);
}

TEST_F(HistoryDbTest, TheHallOfFameSumsEveryWeek) {
  HistoryDb db;
  ASSERT_EQ(db.Open(path), "");
  HallOfFame empty;
  // With no runs the sums must come back as defaults, not as an error.
  ASSERT_EQ(db.Fame(&empty), "");
  EXPECT_EQ(empty, HallOfFame{});
  // The later week goes in first, so the first and latest dates below can't be taken from the
  // order of insertion.
  ASSERT_EQ(db.AddRun(Week("2024-03-11", {{"BO", 800}, {"ANNA", 100}}, {{"CARL", 50}})), "");
  ASSERT_EQ(db.AddRun(Week("2024-03-04", {{"ANNA", 500}, {"BO", 400}}, {{"CARL", 900}})), "");
  HistoryRun last = Week("2024-03-18", {{"ANNA", 700}}, {{"DORA", 60}});
  last.uploaders[0].location = "Moved";
  ASSERT_EQ(db.AddRun(last), "");
  HallOfFame fame;
  ASSERT_EQ(db.Fame(&fame), "");
  EXPECT_EQ(fame.weeks, 3);
  EXPECT_EQ(fame.since, "2024-03-04");
  EXPECT_EQ(fame.latest, "2024-03-18");
  EXPECT_EQ(fame.upload_megs, 30);
  EXPECT_EQ(fame.download_megs, 60);
  // ANNA has 100 + 500 + 700 = 1300 over three weeks, BO 800 + 400 = 1200 over two. ANNA's
  // location is the one from her newest week.
  EXPECT_EQ(fame.uploaders, (std::vector<FameEntry>{{"ANNA", "Moved", 1300, 3}, {"BO", "Town BO", 1200, 2}}));
  EXPECT_EQ(fame.downloaders, (std::vector<FameEntry>{{"CARL", "Town CARL", 950, 2}, {"DORA", "Town DORA", 60, 1}}));
  // ANNA is first twice (03-04 and 03-18), BO once; BO's 800 is the best single week.
  EXPECT_EQ(fame.upload_records, (FameRecords{"ANNA", 2, "BO", 800, "2024-03-11"}));
  // CARL is first on 03-04 and 03-11, DORA once; his 900 beats his own 50 and her 60.
  EXPECT_EQ(fame.download_records, (FameRecords{"CARL", 2, "CARL", 900, "2024-03-04"}));
  // Weeks in which nobody downloaded: the table's filler at place 1, with no byte, is nobody's fame.
  ASSERT_EQ(db.AddRun(Week("2024-03-25", {{"ANNA", 10}}, {{"NO DOWNLOAD", 0}})), "");
  // Three filler weeks are needed: if they counted, NO DOWNLOAD would be first three times and
  // displace CARL, who has two.
  ASSERT_EQ(db.AddRun(Week("2024-04-01", {{"ANNA", 10}}, {{"NO DOWNLOAD", 0}})), "");
  ASSERT_EQ(db.AddRun(Week("2024-04-08", {{"ANNA", 10}}, {{"NO DOWNLOAD", 0}})), "");
  ASSERT_EQ(db.Fame(&fame), "");
  // The struct still held the earlier result, so equality also shows that Fame replaces the lists
  // and does not append to them.
  EXPECT_EQ(fame.downloaders, (std::vector<FameEntry>{{"CARL", "Town CARL", 950, 2}, {"DORA", "Town DORA", 60, 1}}));
  EXPECT_EQ(fame.download_records, (FameRecords{"CARL", 2, "CARL", 900, "2024-03-04"}));
}

// The run's one call adds the week and reads back the last runs and the sums; a reader sees the same.
TEST_F(HistoryDbTest, RecordRunAddsTheWeekAndReadsBackTheView) {
  HistoryView view;
  EXPECT_EQ(ReadHistory(path, &view), path + ": unable to open database file");
  for (int i = 0; i < 54; ++i) {
    HistoryRun week = Week(IsoDate(2023, 1 + i / 28, 1 + i % 28), {{"ANNA", 1}}, {});
    ASSERT_EQ(RecordRun(path, week, &view), plat::kOk);
  }
  ASSERT_EQ(view.recent.size(), kRecentRuns);
  EXPECT_EQ(view.recent.front().date, "2023-02-26");
  EXPECT_EQ(view.recent.back().date, "2023-01-03");
  EXPECT_EQ(view.fame.weeks, 54);
  EXPECT_EQ(view.fame.uploaders, (std::vector<FameEntry>{{"ANNA", "Town ANNA", 54, 54}}));
  HistoryView read;
  ASSERT_EQ(ReadHistory(path, &read), plat::kOk);
  EXPECT_EQ(read.recent, view.recent);
  EXPECT_EQ(read.fame, view.fame);
  // Locked: the view stays empty and nothing is added.
  plat::SqlDb sysop;
  ASSERT_EQ(sysop.Open(path, plat::SqlDb::Mode::ReadWrite, 0), "");
  ASSERT_EQ(sysop.Exec("BEGIN EXCLUSIVE"), "");
  HistoryDb::Options quick;
  quick.busy_ms = 1;
  EXPECT_EQ(RecordRun(path, Week("2024-01-01", {}, {}), &view, quick), path + ": database is locked");
  EXPECT_TRUE(view.recent.empty());
  ASSERT_EQ(sysop.Exec("ROLLBACK"), "");
  ASSERT_EQ(ReadHistory(path, &read), plat::kOk);
  EXPECT_EQ(read.fame.weeks, 54);
}

// Schema 1 as the first lumitor with a history wrote it, with one run in it.
constexpr const char* kSchemaOne =
    "CREATE TABLE runs (id INTEGER PRIMARY KEY, date TEXT NOT NULL UNIQUE, forced INTEGER NOT NULL DEFAULT 0,"
    " upload_megs INTEGER NOT NULL, download_megs INTEGER NOT NULL, winner TEXT NOT NULL DEFAULT '',"
    " reward_amount INTEGER, reward_counter TEXT);"
    "CREATE TABLE places (run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,"
    " board TEXT NOT NULL CHECK (board IN ('up', 'down')), place INTEGER NOT NULL CHECK (place BETWEEN 1 AND 10),"
    " name TEXT NOT NULL, location TEXT NOT NULL, bytes INTEGER NOT NULL, PRIMARY KEY (run_id, board, place));"
    "INSERT INTO runs VALUES (1, '2024-02-26', 0, 7, 8, 'ANNA', 5, 'FREE');"
    "INSERT INTO places VALUES (1, 'up', 1, 'ANNA', 'Town ANNA', 300);"
    // The tables' fillers that lumitor kept before: an empty place, and a week without an
    // uploader whose winner was the filler.
    "INSERT INTO places VALUES (1, 'up', 2, 'NO UPLOAD', 'Town BO', 0);"
    "INSERT INTO runs VALUES (2, '2024-02-19', 1, 0, 1, 'NO UPLOAD', NULL, NULL);"
    "INSERT INTO places VALUES (2, 'up', 1, 'NO UPLOAD', 'Town BO', 0);"
    "INSERT INTO places VALUES (2, 'down', 1, 'BO', 'Town BO', 1000);"
    "PRAGMA user_version = 1;";

TEST_F(HistoryDbTest, ANewerLumitorOpensAnOlderDatabase) {
  {
    plat::SqlDb raw;
    ASSERT_EQ(raw.Open(path, plat::SqlDb::Mode::ReadWrite, 0), "");
    ASSERT_EQ(raw.Exec(kSchemaOne), "");
  }
  HistoryRun old = Week("2024-02-26", {{"ANNA", 300}}, {});
  old.upload_megs = 7;
  old.download_megs = 8;
  old.reward = HistoryReward{5, "FREE"};
  {
    // Read as it is (lumitor-view), an older file shows no filler either.
    HistoryDb::Options ro;
    ro.read_only = true;
    HistoryView view;
    ASSERT_EQ(ReadHistory(path, &view, ro), plat::kOk);
    ASSERT_EQ(view.recent.size(), 2u);
    EXPECT_EQ(view.recent[0], old);
    EXPECT_EQ(view.recent[1].uploaders, std::vector<HistoryPlace>{});
    EXPECT_EQ(view.recent[1].winner, "");
  }
  HistoryDb db;
  ASSERT_EQ(db.Open(path), "");
  int version = 0;
  ASSERT_EQ(db.Schema(&version), "");
  EXPECT_EQ(version, kHistorySchema);
  HistoryRun none = Week("2024-02-19", {}, {{"BO", 1000}});
  none.forced = true;
  none.upload_megs = 0;
  none.download_megs = 1;
  HistoryRun late = Week("2024-03-06", {{"BO", 1}}, {});
  late.late = true;
  late.run_day = "2024-03-04";
  late.run_days = 2;
  ASSERT_EQ(db.AddRun(late), "");
  std::vector<HistoryRun> runs = Recent(db);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0], late);
  EXPECT_EQ(runs[1], old);
  EXPECT_EQ(runs[2], none);
  db.Close();
  EXPECT_EQ(SqlCount(path, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'places_by_name'"), 1);
}

// Callers with as many weeks at place 1: the first to get there is named, the others counted.
TEST_F(HistoryDbTest, ATieForTheMostWeeksFirstIsCounted) {
  HistoryDb db;
  ASSERT_EQ(db.Open(path), "");
  ASSERT_EQ(db.AddRun(Week("2024-03-04", {{"BO", 5}}, {{"CARL", 5}})), "");
  ASSERT_EQ(db.AddRun(Week("2024-03-11", {{"ANNA", 5}}, {{"CARL", 5}})), "");
  ASSERT_EQ(db.AddRun(Week("2024-03-18", {{"DAN", 5}, {"ANNA", 1}}, {{"EVA", 5}})), "");
  HallOfFame fame;
  ASSERT_EQ(db.Fame(&fame), "");
  EXPECT_EQ(fame.upload_records.most_name, "BO");
  EXPECT_EQ(fame.upload_records.most_weeks, 1);
  EXPECT_EQ(fame.upload_records.most_ties, 2);
  EXPECT_EQ(fame.download_records.most_name, "CARL");
  EXPECT_EQ(fame.download_records.most_ties, 0);
}

TEST_F(HistoryDbTest, ADatabaseOfANewerSchemaIsLeftAlone) {
  {
    plat::SqlDb raw;
    ASSERT_EQ(raw.Open(path, plat::SqlDb::Mode::ReadWrite, 0), "");
    ASSERT_EQ(raw.Exec("CREATE TABLE later (x); PRAGMA user_version = 9;"), "");
  }
  const std::string before = fixture::ReadFile(path);
  // Both modes must refuse, and the byte comparison afterwards shows that neither touched the
  // file.
  for (bool read_only : {false, true}) {
    HistoryDb db;
    HistoryDb::Options o;
    o.read_only = read_only;
    EXPECT_EQ(db.Open(path, o), path + ": made by a newer lumitor (schema 9)");
  }
  EXPECT_EQ(fixture::ReadFile(path), before);
}

// What cannot be written is a message, and what the database held stays.
TEST_F(HistoryDbTest, LockedDamagedAndFullAreMessagesAndKeepWhatWasThere) {
  HistoryDb::Options quick;
  quick.busy_ms = 1;
  HistoryRun kept = Week("2024-03-04", {{"ANNA", 500}}, {});
  {
    HistoryDb db;
    ASSERT_EQ(db.Open(path, quick), "");
    ASSERT_EQ(db.AddRun(kept), "");
  }
  {
    // The sysop's sqlite3 in the middle of a change.
    plat::SqlDb sysop;
    ASSERT_EQ(sysop.Open(path, plat::SqlDb::Mode::ReadWrite, 0), "");
    ASSERT_EQ(sysop.Exec("BEGIN EXCLUSIVE"), "");
    HistoryDb db;
    plat::Status why = db.Open(path, quick);
    if (why.ok()) why = db.AddRun(Week("2024-03-11", {{"BO", 1}}, {}));
    EXPECT_EQ(why, path + ": database is locked");
    EXPECT_EQ(why.code(), plat::kAccessDenied);
  }
  {
    HistoryDb db;
    ASSERT_EQ(db.Open(path, quick), "");
    EXPECT_EQ(Recent(db), std::vector<HistoryRun>{kept});
  }
  {
    // A file that grows no further: the first week fits, a big one does not.
    HistoryDb::Options small = quick;
    small.max_pages = 6;
    HistoryDb db;
    ASSERT_EQ(db.Open(path, small), "");
    HistoryRun big = Week("2024-03-11", {}, {});
    for (int i = 1; i <= 10; ++i) big.uploaders.push_back({i, std::string(250, 'N'), std::string(2000, 'L'), i});
    plat::Status full = db.AddRun(big);
    EXPECT_EQ(full, path + ": database or disk is full");
    EXPECT_EQ(full.code(), plat::kDiskWrite);
    EXPECT_EQ(Recent(db), std::vector<HistoryRun>{kept});
  }
  // A link planted at the name is not followed.
  const std::string target = dir + "/elsewhere.db";
  fs::create_symlink(target, dir + "/linked.db");
  HistoryDb linked;
  EXPECT_EQ(linked.Open(dir + "/linked.db", quick), dir + "/linked.db: unable to open database file");
  EXPECT_FALSE(fs::exists(target));
  // Damaged: not a database at all.
  const std::string damaged = dir + "/damaged.db";
  fixture::WriteFile(damaged, std::string(4096, 'x'));
  HistoryDb db;
  plat::Status opened = db.Open(damaged, quick);
  EXPECT_EQ(opened, damaged + ": file is not a database");
  EXPECT_EQ(opened.code(), plat::kInvalidFormat);
  EXPECT_EQ(fixture::ReadFile(damaged), std::string(4096, 'x'));
}

// Whoever can write the folder may put anything at the database's names. Each is refused on the
// descriptor that would have been read, for reading and for writing, at once, and left as it is.
TEST_F(HistoryDbTest, WhatIsNoPlainFileOfThisAccountIsRefusedAtOnce) {
  struct Case {
    const char* name;
    std::function<void(const std::string& db)> plant;
    std::string why;  // after "PATH: "
  };
  auto fifo = [](const std::string& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); };
  const std::vector<Case> cases = {
      {"a FIFO at the database", [&](const std::string& db) { fifo(db); }, "lumitor.db is no plain file"},
      {"a FIFO at its journal", [&](const std::string& db) { fifo(db + "-journal"); },
       "lumitor.db-journal is no plain file"},
      {"a second name of it", [&](const std::string& db) { fs::create_hard_link(db, db + ".other"); },
       "lumitor.db has 2 names"},
      {"a file of another account",
       [&](const std::string& db) {
         if (geteuid() != 0) GTEST_SKIP() << "chown needs root";
         ASSERT_EQ(chown(db.c_str(), 12345, 12345), 0);
       },
       "lumitor.db belongs to user 12345, not to this account"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sub = dir + "/" + std::to_string(&c - cases.data());
    fs::create_directory(sub);
    const std::string db = sub + "/lumitor.db";
    if (std::string(c.name) != "a FIFO at the database") {
      HistoryDb made;
      ASSERT_EQ(made.Open(db), "");
      ASSERT_EQ(made.AddRun(Week("2024-03-04", {{"ANNA", 500}}, {})), "");
    }
    c.plant(db);
    if (HasFatalFailure() || IsSkipped()) return;
    const std::string before = fs::is_regular_file(db) ? fixture::ReadFile(db) : "";
    for (bool read_only : {true, false}) {
      HistoryDb::Options o;
      o.read_only = read_only;
      HistoryView view;
      const plat::Status why = read_only ? ReadHistory(db, &view, o) : RecordRun(db, Week("2024-03-11", {}, {}), &view, o);
      EXPECT_EQ(why, db + ": " + c.why) << read_only;
    }
    if (!before.empty()) {
      EXPECT_EQ(fixture::ReadFile(db), before);
    }
  }
}

// The schema by which the check knows a file as lumitor makes it, without making anything, is what
// the steps make with this library.
TEST_F(HistoryDbTest, TheKnownSchemaIsWhatTheStepsMake) {
  std::vector<std::string> made;
  ASSERT_EQ(MadeHistorySchema(kHistorySchema, &made), plat::kOk);
  std::vector<std::string> known = KnownHistorySchema();
  std::sort(made.begin(), made.end());
  std::sort(known.begin(), known.end());
  std::string listing;
  for (const std::string& entry : made)
    if (entry.rfind("trigger ", 0) != 0) listing += entry + "\n";
  EXPECT_EQ(known, made) << "kKnownEntries (history_db.cpp) lists the schema's tables and indexes as the steps make them:\n"
                         << listing;
}

// Only the tables and indexes that lumitor makes are read: a view, a trigger or a table of anyone
// else's, in a database of this account, is refused before any of it runs, and the file is left.
TEST_F(HistoryDbTest, ASchemaThatLumitorDidNotMakeIsRefused) {
  struct Case {
    const char* sql;
    std::string why;  // after "PATH: "; empty: accepted
  };
  const std::vector<Case> cases = {
      // A view in place of a table, that never ends.
      {"DROP TABLE places; CREATE VIEW places (run_id, board, place, name, location, bytes) AS"
       " WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT 1, 'up', x, 'A', 'B', x FROM n;",
       "holds a view places that lumitor did not make"},
      {"CREATE TRIGGER t AFTER INSERT ON runs BEGIN DELETE FROM places; END;",
       "holds a trigger t that lumitor did not make"},
      // One of lumitor's triggers by its name, that does something else; one gone.
      {"DROP TRIGGER places_in; CREATE TRIGGER places_in AFTER INSERT ON places BEGIN DELETE FROM runs; END;",
       "holds a trigger places_in that lumitor did not make"},
      {"DROP TRIGGER runs_out;", "lacks a table or index of its schema (" + std::to_string(kHistorySchema) + ")"},
      {"CREATE TABLE \"\x1b[2Jmine\" (x);", "holds a table \\x1B[2Jmine that lumitor did not make"},
      {"CREATE INDEX mine ON runs (winner);", "holds an index mine that lumitor did not make"},
      {"DROP INDEX places_by_name;", "lacks a table or index of its schema (" + std::to_string(kHistorySchema) + ")"},
      {"PRAGMA user_version = 1;", "holds an index places_by_name that lumitor did not make"},
      // The sysop's own statistics for the planner change no result.
      {"ANALYZE;", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const std::string db = dir + "/" + std::to_string(&c - cases.data()) + ".db";
    {
      HistoryDb made;
      ASSERT_EQ(made.Open(db), "");
      ASSERT_EQ(made.AddRun(Week("2024-03-04", {{"ANNA", 500}}, {})), "");
    }
    {
      plat::SqlDb raw;
      ASSERT_EQ(raw.Open(db, plat::SqlDb::Mode::ReadWrite, 0), "");
      ASSERT_EQ(raw.Exec("PRAGMA writable_schema = ON;"), "");
      ASSERT_EQ(raw.Exec(c.sql), "");
    }
    const std::string before = fixture::ReadFile(db);
    for (bool read_only : {true, false}) {
      HistoryDb::Options o;
      o.read_only = read_only;
      HistoryView view;
      const plat::Status why = read_only ? ReadHistory(db, &view, o) : RecordRun(db, Week("2024-03-11", {}, {}), &view, o);
      if (c.why.empty())
        EXPECT_EQ(why, plat::kOk) << read_only;
      else
        EXPECT_EQ(why, db + ": " + c.why) << read_only;
      if (c.why.empty()) break;
    }
    if (!c.why.empty()) {
      EXPECT_EQ(fixture::ReadFile(db), before);
    }
  }
}

// Every statement ends: one that would run for ever after its time, and any statement, or a wait for
// a lock that another connection holds, as soon as a stop is asked for.
TEST_F(HistoryDbTest, EveryStatementAndEveryWaitEnds) {
  constexpr const char* kForever =
      "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT COUNT(*) FROM n";
  {
    plat::SqlDb db;
    ASSERT_EQ(db.Open(path, plat::SqlDb::Mode::ReadWrite, 0, {50, nullptr}), "");
    EXPECT_EQ(db.Exec(kForever), "a statement took longer than 50 ms");
    plat::SqlStatement s;
    ASSERT_EQ(s.Prepare(db, kForever), "");
    EXPECT_EQ(s.Next(), plat::SqlStatement::Step::Failed);
    EXPECT_EQ(db.LastError(), "a statement took longer than 50 ms");
  }
  // The stop comes while the statement runs, and then at once at the next.
  int asked = 0;
  int after = 5;
  auto stop = [&] { return ++asked > after; };
  {
    plat::SqlDb db;
    ASSERT_EQ(db.Open(path, plat::SqlDb::Mode::ReadWrite, 0, {3600000, stop}), "");
    EXPECT_EQ(db.Exec(kForever), "stopped by a signal");
    EXPECT_EQ(db.Exec("CREATE TABLE t (x)"), "stopped by a signal");
    EXPECT_EQ(db.Exec("ROLLBACK"), "cannot rollback - no transaction is active");
  }
  // A wait for the lock, which would last an hour.
  plat::SqlDb sysop;
  ASSERT_EQ(sysop.Open(path, plat::SqlDb::Mode::ReadWrite, 0), "");
  ASSERT_EQ(sysop.Exec("BEGIN EXCLUSIVE"), "");
  asked = 0;
  after = 60;  // well past the statements before the wait
  HistoryDb::Options o;
  o.busy_ms = 3600000;
  o.stop = stop;
  HistoryView view;
  EXPECT_EQ(RecordRun(path, Week("2024-03-11", {}, {}), &view, o), path + ": stopped by a signal");
  EXPECT_GT(asked, after);
}

// A change cut short leaves its rollback journal. Lumitor's is lumitor.dbj, a name that the DOS
// side can show; one that an earlier lumitor or the sysop's sqlite3 left at lumitor.db-journal is
// still seen as hot by the library, and rolled back by the next writer; a reader is told.
TEST_F(HistoryDbTest, AJournalOfAChangeCutShortHasAShortNameAndAnOldOneIsStillRolledBack) {
  const HistoryRun kept = Week("2024-03-04", {{"ANNA", 500}, {"BO", 400}}, {{"CARL", 900}});
  for (bool short_name : {true, false}) {
    SCOPED_TRACE(short_name ? "lumitor's journal" : "an old journal");
    fs::remove_all(dir);
    fs::create_directory(dir);
    {
      HistoryDb db;
      ASSERT_EQ(db.Open(path), "");
      ASSERT_EQ(db.AddRun(kept), "");
    }
    pid_t pid = fork();
    if (pid == 0) {
      plat::SqlDb raw;
      plat::SqlDb::Limits limits;
      limits.short_journal_name = short_name;
      if (!raw.Open(path, plat::SqlDb::Mode::ReadWrite, 0, limits).ok()) _exit(1);
      // A cache of one page makes the library write the journal at once, as a big change does.
      if (!raw.Exec("PRAGMA cache_size = 1; BEGIN; DELETE FROM places; DELETE FROM runs;").ok()) _exit(1);
      _exit(0);  // killed: no commit, no rollback
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_EQ(status, 0);
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"lumitor.db", short_name ? "lumitor.dbj" : "lumitor.db-journal"}));
    HistoryView view;
    HistoryDb::Options reader;
    reader.read_only = true;
    EXPECT_EQ(ReadHistory(path, &view, reader), path + ": attempt to write a readonly database");
    HistoryDb db;
    ASSERT_EQ(db.Open(path), "");
    EXPECT_EQ(Recent(db), std::vector<HistoryRun>{kept});
    db.Close();
    names.clear();
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{"lumitor.db"});
  }
}

// A run plans its change of the file whole: with held writes nothing of the file changes (a missing
// one is not made) until WriteHeld, which writes and syncs it; the bytes it replaces put it back
// exactly, and again; meanwhile the file is the writer's alone.
TEST_F(HistoryDbTest, HeldWritesChangeNothingUntilWrittenAndTheirUndoPutsTheFileBack) {
  const HistoryRun first = Week("2024-03-04", {{"ANNA", 500}, {"BO", 400}}, {{"CARL", 900}});
  HistoryRun second = Week("2024-03-11", {{"BO", 800}}, {});
  HistoryDb::Options held;
  held.hold_writes = true;
  held.busy_ms = 1;
  const std::unique_ptr<plat::Env> posix = plat::MakePosixEnv();
  plat::SetEnv(posix.get());
  for (bool made : {true, false}) {
    SCOPED_TRACE(made ? "a new file" : "a file with a week");
    fs::remove_all(dir);
    fs::create_directory(dir);
    if (!made) {
      HistoryDb db;
      ASSERT_EQ(db.Open(path), "");
      ASSERT_EQ(db.AddRun(first), "");
    }
    const std::string before = made ? "" : fixture::ReadFile(path);
    HistoryDb db;
    ASSERT_EQ(db.Open(path, held), "");
    ASSERT_EQ(db.AddRun(second), "");
    // Read back from the held writes.
    EXPECT_EQ(Recent(db), made ? std::vector<HistoryRun>{second} : (std::vector<HistoryRun>{second, first}));
    EXPECT_EQ(fs::exists(path), !made);
    if (!made) {
      EXPECT_EQ(fixture::ReadFile(path), before);
      HistoryView view;
      HistoryDb::Options reader;
      reader.read_only = true;
      reader.busy_ms = 1;
      EXPECT_EQ(ReadHistory(path, &view, reader), path + ": database is locked");
    }
    plat::SqlDb::HeldChange change;
    ASSERT_EQ(db.HeldChanges(&change), "");
    EXPECT_EQ(change.created, made);
    EXPECT_FALSE(change.pieces.empty());
    ASSERT_EQ(db.WriteHeld(), "");
    db.Close();
    EXPECT_EQ(fs::exists(path + "j") || fs::exists(path + "-journal"), false);
    {
      HistoryDb check;
      ASSERT_EQ(check.Open(path), "");
      EXPECT_EQ(Recent(check), made ? std::vector<HistoryRun>{second} : (std::vector<HistoryRun>{second, first}));
    }
    // The undo, through the journal's bytes, twice.
    FileUndo undo;
    ASSERT_TRUE(DecodeFileUndo(EncodeFileUndo(FileUndoOf(change)), &undo));
    EXPECT_EQ(undo, FileUndoOf(change));
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(ApplyFileUndo(path, undo), "");
      if (made) {
        EXPECT_FALSE(fs::exists(path));
      } else {
        EXPECT_EQ(fixture::ReadFile(path), before);
      }
    }
  }
  plat::SetEnv(nullptr);
}

// A change of a few bytes of a page is held as those bytes, not as the page: the journal keeps what
// the change replaces, and the file written is the file that the change makes without holding.
TEST_F(HistoryDbTest, AChangeOfAFewBytesIsHeldAsThoseBytes) {
  const std::unique_ptr<plat::Env> posix = plat::MakePosixEnv();
  plat::SetEnv(posix.get());
  {
    HistoryDb db;
    ASSERT_EQ(db.Open(path), "");
    ASSERT_EQ(db.AddRun(Week("2024-03-04", {{"ANNA", 500}, {"BO", 400}}, {{"CARL", 900}})), "");
  }
  fs::copy_file(path, dir + "/direct.db");
  constexpr const char* kChange = "BEGIN IMMEDIATE; PRAGMA user_version = 77; COMMIT;";
  {
    plat::SqlDb direct;
    ASSERT_EQ(direct.Open(dir + "/direct.db", plat::SqlDb::Mode::ReadWrite, 0), "");
    ASSERT_EQ(direct.Exec(kChange), "");
  }
  plat::SqlDb db;
  plat::SqlDb::Limits limits;
  limits.hold_writes = true;
  ASSERT_EQ(db.Open(path, plat::SqlDb::Mode::ReadWrite, 0, limits), "");
  ASSERT_EQ(db.Exec("PRAGMA locking_mode = EXCLUSIVE; PRAGMA journal_mode = MEMORY;"), "");
  ASSERT_EQ(db.Exec(kChange), "");
  plat::SqlDb::HeldChange change;
  ASSERT_EQ(db.HeldChanges(&change), "");
  // The schema's version and the counter of changes in the file's header, four bytes each.
  ASSERT_FALSE(change.pieces.empty());
  for (const auto& piece : change.pieces) {
    EXPECT_LT(piece.off, 100u);
    EXPECT_EQ(piece.before.size(), piece.after.size());
    EXPECT_LE(piece.after.size(), 4u) << "at " << piece.off;
  }
  ASSERT_EQ(db.WriteHeld(), "");
  db.Close();
  EXPECT_EQ(fixture::ReadFile(path), fixture::ReadFile(dir + "/direct.db"));
  plat::SetEnv(nullptr);
}

}  // namespace
}  // namespace lumi
