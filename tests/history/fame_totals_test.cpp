// The hall of fame from the running totals that lumitor.db keeps as the weeks come and go: after
// every change (a week added, a late week, a rerun of a day, an undo, a removal, the sysop's own
// statements, an upgrade of an older file) the same as the sums of every week's rows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "history/history_db.h"
#include "history/history_undo.h"
#include "os/env.h"
#include "os/posix_env.h"
#include "history/sql_db.h"
#include "sql_count.h"

namespace lumi {

// What a failure shows of a hall of fame.
void PrintTo(const HallOfFame& f, std::ostream* out) {
  *out << f.weeks << " weeks " << f.since << ".." << f.latest << " megs " << f.upload_megs << "/" << f.download_megs;
  for (const auto* table : {&f.uploaders, &f.downloaders}) {
    *out << "\n ";
    for (const FameEntry& e : *table) *out << " [" << e.name << " " << e.location << " " << e.bytes << " " << e.weeks << "]";
  }
  for (const FameRecords* r : {&f.upload_records, &f.download_records})
    *out << "\n  most " << r->most_name << " " << r->most_weeks << " +" << r->most_ties << ", best " << r->best_name << " "
         << r->best_bytes << " " << r->best_date;
}

namespace {

namespace fs = std::filesystem;

struct Place {
  std::string name;
  int64_t bytes;
  std::string location = "";  // empty: "Town " and the name
};

HistoryRun Week(std::string date, std::vector<Place> up, std::vector<Place> down, int64_t megs = 10) {
  HistoryRun run;
  run.date = std::move(date);
  run.upload_megs = megs;
  run.download_megs = 2 * megs;
  for (int b = 0; b < 2; ++b) {
    const std::vector<Place>& table = b == 0 ? up : down;
    for (size_t i = 0; i < table.size(); ++i)
      (b == 0 ? run.uploaders : run.downloaders)
          .push_back({static_cast<int>(i) + 1, table[i].name,
                      table[i].location.empty() ? "Town " + table[i].name : table[i].location, table[i].bytes});
  }
  if (!run.uploaders.empty()) run.winner = run.uploaders[0].name;
  return run;
}

class FameTotalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetEnv(env.get());
    // Hundreds of commits, each synced: in memory where the system has a file system there, as the
    // syncs are not what this test looks at.
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string templ = (base / "lumitor-fame-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir = templ;
    path = dir + "/lumitor.db";
  }
  void TearDown() override {
    fs::remove_all(dir);
    plat::SetEnv(nullptr);
  }

  // The fame from the totals, which must be the fame summed from the weeks.
  HallOfFame Checked(HistoryDb& db) {
    HallOfFame kept, summed;
    EXPECT_EQ(db.Fame(&kept), "");
    EXPECT_EQ(db.RecomputedFame(&summed), "");
    EXPECT_EQ(kept, summed);
    return kept;
  }
  // Adds `weeks` to the file, closed again after, and answers in *fame the fame that it holds.
  void Write(const std::vector<HistoryRun>& weeks, HallOfFame* fame) {
    HistoryDb db;
    ASSERT_EQ(db.Open(path), "");
    for (const HistoryRun& week : weeks) ASSERT_EQ(db.AddRun(week), "") << week.date;
    *fame = Checked(db);
  }
  // Read as it is, with nothing written, the file shows `fame`.
  void ExpectReadAsItIs(const HallOfFame& fame) {
    HistoryDb::Options ro;
    ro.read_only = true;
    HistoryView view;
    ASSERT_EQ(ReadHistory(path, &view, ro), plat::kOk);
    EXPECT_EQ(view.fame, fame);
  }
  plat::Status Sql(const std::string& sql) {
    plat::SqlDb raw;
    plat::Status why = raw.Open(path, plat::SqlDb::Mode::ReadWrite, 0);
    return why.ok() ? raw.Exec(sql) : why;
  }
  std::unique_ptr<plat::Env> env = plat::MakePosixEnv();
  std::string dir, path;
};

// Each step changes the history as the weekly run, its undo or the sysop would; `then` says what
// the fame shows after it, where a wrong total would show.
TEST_F(FameTotalsTest, EveryChangeOfTheWeeksGivesTheFameOfTheWeeks) {
  HistoryDb db;
  ASSERT_EQ(db.Open(path), "");
  const HistoryRun first = Week("2024-03-04", {{"ANNA", 500, "Oslo"}, {"BO", 400}}, {{"CARL", 900}});
  const HistoryRun second = Week("2024-03-11", {{"BO", 800}, {"ANNA", 100, "Bergen"}}, {{"CARL", 50}, {"DORA", 50}});
  const HistoryRun late = Week("2024-03-06", {{"ANNA", 300, "Late"}}, {{"DORA", 900}});
  const HistoryRun rerun = Week("2024-03-11", {{"BO", 801}, {"EVA", 100}}, {{"CARL", 50}, {"DORA", -5}});
  // One name twice in a week (two users of one name), and a place with negative bytes.
  const HistoryRun twice = Week("2024-03-18", {{"ZED", 60, "Here"}, {"ZED", 60, "There"}}, {{"DORA", -7}});
  struct Step {
    const char* what;
    std::function<plat::Status()> change;
    std::function<void(const HallOfFame&)> then;
  };
  const std::vector<Step> steps = {
      {"the first week", [&] { return db.AddRun(first); },
       [](const HallOfFame& f) {
         EXPECT_EQ(f.weeks, 1);
         EXPECT_EQ(f.uploaders, (std::vector<FameEntry>{{"ANNA", "Oslo", 500, 1}, {"BO", "Town BO", 400, 1}}));
       }},
      {"the second week: a tie of the bytes of one week", [&] { return db.AddRun(second); },
       [](const HallOfFame& f) {
         EXPECT_EQ(f.uploaders, (std::vector<FameEntry>{{"BO", "Town BO", 1200, 2}, {"ANNA", "Bergen", 600, 2}}));
         // ANNA and BO are first once each: ANNA got there first.
         EXPECT_EQ(f.upload_records, (FameRecords{"ANNA", 1, "BO", 800, "2024-03-11", 1}));
       }},
      {"a late week, older than the newest: ANNA's latest location stays",
       [&] { return db.AddRun(late); },
       [](const HallOfFame& f) {
         EXPECT_EQ(f.uploaders[0], (FameEntry{"BO", "Town BO", 1200, 2}));
         EXPECT_EQ(f.uploaders[1], (FameEntry{"ANNA", "Bergen", 900, 3}));
         EXPECT_EQ(f.upload_records.most_name, "ANNA");
         EXPECT_EQ(f.upload_records.most_weeks, 2);
         // CARL and DORA both moved 900 in a week: CARL's came first.
         EXPECT_EQ(f.download_records, (FameRecords{"CARL", 2, "CARL", 900, "2024-03-04", 0}));
       }},
      {"a rerun of the second week: ANNA's latest is the late week's",
       [&] { return db.AddRun(rerun); },
       [](const HallOfFame& f) {
         EXPECT_EQ(f.uploaders[1], (FameEntry{"ANNA", "Late", 800, 2}));
         EXPECT_EQ(f.downloaders[0], (FameEntry{"CARL", "Town CARL", 950, 2}));
       }},
      {"the rerun undone", [&] { return db.RestoreDate(second.date, second); },
       [](const HallOfFame& f) { EXPECT_EQ(f.uploaders[1], (FameEntry{"ANNA", "Bergen", 900, 3})); }},
      {"one name twice in a week", [&] { return db.AddRun(twice); },
       [](const HallOfFame& f) {
         EXPECT_EQ(f.weeks, 4);
         EXPECT_EQ(f.uploaders.back(), (FameEntry{"ZED", "There", 120, 2}));
       }},
      {"that week undone", [&] { return db.RestoreDate(twice.date, std::nullopt); },
       [](const HallOfFame& f) { EXPECT_EQ(f.weeks, 3); }},
      {"the earliest week taken out: the first weeks at place 1 are found again",
       [&] { return db.DeleteRun(first.date); },
       [](const HallOfFame& f) {
         EXPECT_EQ(f.since, "2024-03-06");
         EXPECT_EQ(f.upload_records.most_name, "ANNA");
         EXPECT_EQ(f.upload_records.most_ties, 1);
       }},
      {"the undo of a run that the journal replays", [&] {
         HistoryUndo undo;
         undo.date = first.date;
         undo.changes = true;
         undo.before = first;
         return ApplyHistoryUndo(path, undo);
       },
       [](const HallOfFame& f) { EXPECT_EQ(f.since, "2024-03-04"); }},
      {"the sysop renames a caller", [&] { return Sql("UPDATE places SET name = 'ANNA' WHERE name = 'BO'"); },
       [](const HallOfFame& f) { EXPECT_EQ(f.uploaders[0], (FameEntry{"ANNA", "Bergen", 2100, 5})); }},
      {"the sysop moves a week to another date",
       [&] { return Sql("UPDATE runs SET date = '2024-04-01' WHERE date = '2024-03-06'"); },
       [](const HallOfFame& f) {
         EXPECT_EQ(f.latest, "2024-04-01");
         EXPECT_EQ(f.uploaders[0].location, "Late");
       }},
      {"the sysop changes bytes and totals",
       [&] {
         return Sql("UPDATE places SET bytes = bytes * 3 WHERE name = 'DORA';"
                    "UPDATE places SET place = 10 WHERE place = 1 AND board = 'down'; UPDATE runs SET upload_megs = 99");
       },
       [](const HallOfFame& f) { EXPECT_EQ(f.upload_megs, 297); }},
      {"the sysop removes a week with its places",
       [&] { return Sql("DELETE FROM places WHERE run_id = (SELECT id FROM runs WHERE date = '2024-04-01');"
                        "DELETE FROM runs WHERE date = '2024-04-01'"); },
       [](const HallOfFame& f) { EXPECT_EQ(f.weeks, 2); }},
  };
  Checked(db);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_EQ(step.change(), "");
    step.then(Checked(db));
  }
}

// Random weeks over a few callers and dates, with small bytes so that ties come often: added,
// rerun, undone to what the date held before, removed. After each, the fame is the weeks' fame.
TEST_F(FameTotalsTest, ASweepOfRandomChangesKeepsTheFameOfTheWeeks) {
  HistoryDb db;
  ASSERT_EQ(db.Open(path), "");
  std::mt19937 random(20240304);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const std::vector<std::string> names = {"ANNA", "BO", "CARL", "DORA", "EVA", "FRED"};
  std::map<std::string, HistoryRun> held;  // what each date holds
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE(i);
    const std::string date = IsoDate(2024, 1 + pick(3), 1 + pick(9));
    const int what = pick(10);
    std::optional<HistoryRun> before;
    if (held.count(date) != 0) before = held[date];
    if (what < 6) {
      std::vector<Place> tables[2];
      for (auto& table : tables) {
        const int n = pick(5);
        int64_t bytes = 1 + pick(4);
        for (int p = 0; p < n; ++p) {
          table.push_back({names[static_cast<size_t>(pick(6))], bytes, "Town " + std::to_string(pick(3))});
          bytes -= pick(2);
        }
      }
      HistoryRun week = Week(date, tables[0], tables[1], pick(5));
      ASSERT_EQ(db.AddRun(week), "");
      // Half the time the run is undone again, as its journal would undo it.
      if (pick(2) == 0) {
        HistoryUndo undo;
        undo.date = date;
        undo.changes = true;
        undo.before = before;
        ASSERT_EQ(ApplyHistoryUndo(path, undo), plat::kOk);
      } else {
        held[date] = week;
      }
    } else if (what < 8) {
      ASSERT_EQ(db.DeleteRun(date), "");
      held.erase(date);
    } else if (!held.empty()) {
      // A week put back as it was: the same rows once more.
      auto at = held.begin();
      std::advance(at, pick(static_cast<int>(held.size())));
      ASSERT_EQ(db.RestoreDate(at->first, at->second), "");
    }
    Checked(db);
    if (HasFailure()) return;
  }
  std::vector<HistoryRun> runs;
  ASSERT_EQ(db.RecentRuns(1000, &runs), "");
  EXPECT_EQ(runs.size(), held.size());
}

// A file of the schema before the running totals gets them computed once, as it is opened for
// writing; read as it is, it shows the same fame.
TEST_F(FameTotalsTest, AnOlderFileGetsItsTotalsOnce) {
  HallOfFame before;
  ASSERT_NO_FATAL_FAILURE(Write({Week("2024-03-04", {{"ANNA", 500}, {"BO", 500}}, {{"CARL", 900}}),
                                 Week("2024-03-11", {{"BO", 800}, {"ANNA", 100, "Moved"}}, {{"CARL", 50}}),
                                 Week("2024-03-06", {{"ANNA", 300, "Late"}}, {{"DORA", 900}})},
                                &before));
  // The file as the lumitor before the totals left it.
  ASSERT_EQ(Sql("DROP TRIGGER runs_in; DROP TRIGGER runs_out; DROP TRIGGER runs_changed; DROP TRIGGER places_in;"
                "DROP TRIGGER places_out; DROP TRIGGER places_changed; DROP TABLE totals; DROP TABLE standings;"
                "DROP TABLE best_weeks; CREATE INDEX places_by_size ON places (board, bytes);"
                "DROP INDEX places_by_name; CREATE INDEX places_by_name ON places (board, name);"
                "CREATE INDEX places_by_total ON places (board, name, bytes, run_id, location);"
                "CREATE INDEX places_firsts ON places (board, name) WHERE place = 1;"
                "PRAGMA user_version = 4;"),
            "");
  ASSERT_NO_FATAL_FAILURE(ExpectReadAsItIs(before));
  HistoryDb db;
  ASSERT_EQ(db.Open(path), "");
  int version = 0;
  ASSERT_EQ(db.Schema(&version), "");
  EXPECT_EQ(version, kHistorySchema);
  EXPECT_EQ(Checked(db), before);
  ASSERT_EQ(db.AddRun(Week("2024-03-18", {{"ANNA", 1}}, {})), "");
  EXPECT_EQ(Checked(db).uploaders[1], (FameEntry{"ANNA", "Town ANNA", 901, 4}));
}

// A file of the totals without the indexes that read the fame from its first rows (schema 5) is read
// as it is, and gets them once when it is opened for writing.
TEST_F(FameTotalsTest, AFileOfTheTotalsGetsTheFamesIndexesOnce) {
  HallOfFame before;
  ASSERT_NO_FATAL_FAILURE(Write({Week("2024-03-04", {{"ANNA", 500}, {"BO", 500}}, {{"CARL", 900}}),
                                 Week("2024-03-11", {{"BO", 800}, {"ANNA", 100, "Moved"}}, {{"CARL", 50}})},
                                &before));
  ASSERT_EQ(Sql("DROP INDEX standings_by_bytes; DROP INDEX standings_by_firsts; PRAGMA user_version = 5;"), "");
  ASSERT_NO_FATAL_FAILURE(ExpectReadAsItIs(before));
  for (int open = 0; open < 2; ++open) {
    HistoryDb db;
    ASSERT_EQ(db.Open(path), "");
    int version = 0;
    ASSERT_EQ(db.Schema(&version), "");
    EXPECT_EQ(version, kHistorySchema);
    EXPECT_EQ(Checked(db), before);
  }
  EXPECT_EQ(SqlCount(path, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'standings_by_%'"), 2);
}

// A sum that overflows is told as the summing of the weeks tells it, whatever changes after.
TEST_F(FameTotalsTest, ASumThatOverflowsIsToldAsTheWeeksTellIt) {
  HistoryDb db;
  ASSERT_EQ(db.Open(path), "");
  ASSERT_EQ(db.AddRun(Week("2024-03-04", {{"HUGE", INT64_MAX}}, {})), "");
  ASSERT_EQ(db.AddRun(Week("2024-03-11", {{"HUGE", INT64_MAX}}, {})), "");
  HallOfFame fame;
  EXPECT_EQ(db.Fame(&fame), path + ": integer overflow");
  ASSERT_EQ(db.DeleteRun("2024-03-11"), "");
  Checked(db);
}

}  // namespace
}  // namespace lumi
