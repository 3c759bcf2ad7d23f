// The weekly run with the history, the hall of fame, the web page and the JSON file on: the real
// binary in a temporary BBS folder on three Mondays, read back by sqlite3, a validator, a browser
// and JSON parsers; a locked, damaged or hostile database. The sweeps of such a run's points are
// in memory (extras_sweep_test.cpp).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bbs_run.h"
#include "fixtures.h"
#include "shell_tools.h"
#include "stored_area_file.h"
#include "history/sql_db.h"
#include "reports/web_text.h"
#include "users/user_file.h"

namespace {

namespace fs = std::filesystem;
using fixture::ShellQuote;

using fixture::Count;
using fixture::Have;
using fixture::RunShell;
using fixture::Shell;

const char* const kMondays[] = {"2024-03-04", "2024-03-11", "2024-03-18"};

// The rows of lumitor.db as a sysop's query lists them, without the row ids; "none" without a file.
std::string Rows(const std::string& dir) {
  if (!fs::exists(dir + "/lumitor.db")) return "none";
  Shell r = RunShell("sqlite3 -readonly " + ShellQuote(dir + "/lumitor.db") +
                     " \"SELECT r.date, r.forced, r.upload_megs, r.download_megs, r.winner, r.reward_amount,"
                     " r.reward_counter, p.board, p.place, p.name, p.location, p.bytes FROM runs r"
                     " LEFT JOIN places p ON p.run_id = r.id ORDER BY r.date, p.board, p.place\"");
  EXPECT_EQ(r.code, 0) << r.out;
  return r.out;
}

// The sample BBS with the weekly files, the reward and every output of the history on; the page
// and the JSON file in folders of their own.
class HistoryRuns : public ::testing::Test {
 protected:
  // The BBS lies in a folder of the scratch folder, with its own copy of lumitor, so that a sweep
  // can copy it whole.
  void SetUp() override {
    fs::create_directory(dir_);
    fixture::WriteSampleBbs(dir_);
    fs::copy_file(LUMITOR_BIN, dir_ + "/lumitor");
    fs::permissions(dir_ + "/lumitor", fs::perms(0755));
    for (auto [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"RunDay", "1"}, {"ScreenOutput", "0"}, {"MakeFiles", "1"}, {"MakeAnsi", "0"}, {"MakeAscii", "1"},
             {"GiveReward", "1"}, {"RewardMode", "GIVE"}, {"RewardTarget", "UPLOAD"}, {"RewardAmount", "UL1"},
             {"KeepHistory", "1"}, {"MakeFame", "1"}, {"WebPage", "www/week.html"}, {"JsonFile", "data/week.json"}})
      Set(name, value);
    fs::create_directory(dir_ + "/www");
    fs::create_directory(dir_ + "/data");
  }
  void Set(const std::string& name, const std::string& value) { fixture::SetStoredSetting(dir_ + "/lumitor", name, value); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string Read(const std::string& name) const { return fixture::ReadFile(Path(name)); }
  // The callers' transfers of week `n`: every record uploads and downloads, each a different amount.
  void AddWeek(const std::string& dir, int n) {
    std::string users = fixture::ReadFile(dir + "/users.dat");
    for (size_t r = 0; (r + 1) * lumi::kUserRecordSize <= users.size(); ++r) {
      char* rec = users.data() + r * lumi::kUserRecordSize;
      auto add = [&](size_t field, int32_t bytes) {
        int32_t v = fixture::Le32(users, r * lumi::kUserRecordSize + field) + bytes;
        for (int i = 0; i < 4; ++i) rec[field + i] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
      };
      add(lumi::user::UploadBytes, static_cast<int32_t>(((r * 7 + n * 3) % 11 + 1) * 1000000));
      add(lumi::user::DownloadBytes, static_cast<int32_t>(((r * 5 + n) % 13 + 1) * 700000));
    }
    fixture::WriteFile(dir + "/users.dat", users);
  }
  fixture::RunResult Monday(int n, const std::string& cwd = "bbs", const std::string& prefix = "",
                            const std::vector<std::string>& args = {}) const {
    fixture::RunOptions o;
    o.when = std::string(kMondays[n]) + " 10:00:00";
    o.cwd = cwd;
    o.prefix = prefix;
    o.program = "./lumitor";
    if (!prefix.empty()) o.env = {"ASAN_OPTIONS=detect_leaks=0"};
    return bbs_.Run(args, o);
  }
  std::string Sql(const std::string& query) const {
    Shell r = RunShell("sqlite3 -readonly " + ShellQuote(Path("lumitor.db")) + " " + ShellQuote(query));
    EXPECT_EQ(r.code, 0) << r.out;
    return r.out;
  }
  // A copy of the BBS folder beside it, in place of an older one of that name.
  std::string Fresh(const std::string& name) {
    const std::string dir = bbs_.Path(name);
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::copy(dir_, dir, fs::copy_options::recursive);
    return dir;
  }
  fixture::TempBbs bbs_{LUMITOR_BIN};
  const std::string dir_ = bbs_.Path("bbs");
};

TEST_F(HistoryRuns, ThreeMondaysGiveThreeRunsTheirSumsAPageAndAJsonFile) {
  for (int n = 0; n < 3; ++n) {
    if (n > 0) AddWeek(dir_, n);
    fixture::RunResult r = Monday(n);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output.rfind(std::string("lumitor: week of ") + kMondays[n] + " published:", 0), 0u) << r.output;
  }
  EXPECT_EQ(Sql("SELECT date, forced, reward_counter FROM runs ORDER BY date"),
            "2024-03-04|0|UPLOAD\n2024-03-11|0|UPLOAD\n2024-03-18|0|UPLOAD\n");
  // The hall of fame sums the three weeks: its first uploader is the caller of the biggest sum.
  const std::string best = Sql("SELECT name || '|' || SUM(bytes) FROM places WHERE board = 'up' GROUP BY name"
                               " ORDER BY SUM(bytes) DESC, name LIMIT 1");
  const std::string name = best.substr(0, best.find('|'));
  const int64_t sum = std::stoll(best.substr(best.find('|') + 1));
  EXPECT_GT(std::stoll(Sql("SELECT COUNT(DISTINCT run_id) FROM places WHERE name = '" + name + "'")), 1);
  const std::string fame = Read("lumifame.asc");
  const std::string first = "  1. " + name;
  ASSERT_NE(fame.find(first), std::string::npos) << fame;
  const std::string line = fame.substr(fame.find(first), fame.find("  1. ", fame.find(first) + 1) - fame.find(first));
  EXPECT_NE(line.find(lumi::GroupedNumber(sum)), std::string::npos) << line;
  EXPECT_NE(fame.find("[3] since 04-03-2024"), std::string::npos) << fame;
  EXPECT_TRUE(fs::exists(Path("lumifame.ans")));
  EXPECT_FALSE(fs::exists(Path("lumitor.ans")));  // MakeAnsi is off; the page draws the week anyway

  // The JSON file: the last week, its winner first, and the three runs.
  const std::string week_winner = Sql("SELECT name FROM places p JOIN runs r ON r.id = p.run_id"
                                      " WHERE r.date = '2024-03-18' AND board = 'up' AND place = 1");
  const std::string json = Path("data/week.json");
  Shell py = RunShell("python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); print(d[\"version\"],"
                      " d[\"week\"][\"date\"], len(d[\"history\"]), d[\"month\"][\"name\"], d[\"month\"][\"weeks\"],"
                      " d[\"year\"][\"weeks\"], d[\"week\"][\"uploaders\"][0][\"name\"])' " +
                      ShellQuote(json));
  EXPECT_EQ(py.out, "2 2024-03-18 3 2024-03 3 3 " + week_winner) << py.out;
  if (Have("jq")) {
    Shell jq = RunShell("jq -r '[.history[].date] | join(\",\")' " + ShellQuote(json));
    EXPECT_EQ(jq.out, "2024-03-18,2024-03-11,2024-03-04\n");
  }

  // The page: valid, and a browser shows the week's first name and the chart's six bars.
  const std::string page = Path("www/week.html");
  ASSERT_TRUE(fs::exists(page));
  if (Have("tidy")) {
    Shell tidy = RunShell("tidy -q -e " + ShellQuote(page));
    EXPECT_EQ(tidy.code, 0) << tidy.out;
    EXPECT_EQ(tidy.out, "");
  }
  if (Have("chromium")) {
    std::string log;
    int code = -1;
    const std::string dom = fixture::BrowseDom(page, bbs_.dir, &log, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Count(log, ":CONSOLE"), 0u) << log;
    std::string shown = week_winner.substr(0, week_winner.size() - 1);
    EXPECT_NE(dom.find(lumi::HtmlEscape(shown)), std::string::npos);
    EXPECT_EQ(Count(dom, "<rect class=\"up\""), 3u);
    EXPECT_EQ(Count(dom, "<rect class=\"down\""), 3u);
  }
}

// Two run days pass without a run, and the daily start's catch-up publishes the week on the
// Wednesday after the second, with /F. It is kept as late, with its run day and the day it ran,
// and as one week for the two run days; the line, the page, the JSON file and lumitor-view say so.
// A manual /F between run days stays a forced run. No empty place is kept.
TEST_F(HistoryRuns, ALateWeekOfTwoRunDaysIsKeptAndShownAsSuch) {
  ASSERT_EQ(Monday(0).exit_code, 0);
  AddWeek(dir_, 1);
  fixture::RunOptions o;
  o.when = "2024-03-20 10:00:00";
  o.cwd = "bbs";
  o.program = "./lumitor";
  fixture::RunResult r = bbs_.Run({"/F"}, o);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output.rfind("lumitor: week of 2024-03-18 published late, on 2024-03-20, as one week for the 2 run days"
                           " since 2024-03-04: up ", 0),
            0u)
      << r.output;
  AddWeek(dir_, 2);
  o.when = "2024-03-21 10:00:00";
  r = bbs_.Run({"/F"}, o);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output.rfind("lumitor: week of 2024-03-21 published: up ", 0), 0u) << r.output;
  EXPECT_EQ(Sql("SELECT date, forced, late, IFNULL(run_day, 'NULL'), run_days FROM runs ORDER BY date"),
            "2024-03-04|0|0|2024-03-04|1\n2024-03-20|0|1|2024-03-18|2\n2024-03-21|1|0|NULL|1\n");
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM places WHERE bytes = 0 OR name LIKE 'NO %LOAD'"), "0\n");
  Shell py = RunShell("python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); h = d[\"history\"][1];"
                      " print(h[\"date\"], h[\"late\"], h[\"run_day\"], h[\"run_days\"], h[\"forced\"],"
                      " d[\"week\"][\"late\"], d[\"week\"][\"run_day\"])' " +
                      ShellQuote(Path("data/week.json")));
  EXPECT_EQ(py.out, "2024-03-20 True 2024-03-18 2 False False None\n") << py.out;
  fixture::RunOptions v;
  v.program = VIEW_BIN;
  v.separate_stderr = true;
  fixture::RunResult list = bbs_.Run({"history", dir_}, v);
  EXPECT_EQ(list.exit_code, 0) << list.error;
  EXPECT_NE(list.output.find("\n2024-03-21, forced with /F\n"), std::string::npos) << list.output;
  EXPECT_NE(list.output.find("\n2024-03-20, late: the week of the run day 2024-03-18, one week for 2 run days\n"),
            std::string::npos)
      << list.output;
}

// The late week's own page, before a forced run replaced it.
TEST_F(HistoryRuns, TheLateWeeksPageAndJsonFileSayItInWords) {
  ASSERT_EQ(Monday(0).exit_code, 0);
  AddWeek(dir_, 1);
  fixture::RunOptions o;
  o.when = "2024-03-13 10:00:00";
  o.cwd = "bbs";
  o.program = "./lumitor";
  fixture::RunResult r = bbs_.Run({"/F"}, o);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output.rfind("lumitor: week of 2024-03-11 published late, on 2024-03-13: up ", 0), 0u) << r.output;
  EXPECT_NE(Read("www/week.html").find("<h1>The week of 2024-03-11</h1>\n<p class=\"late\">Published late, on "
                                       "2024-03-13: the run day 2024-03-11 passed without a run.</p>\n"),
            std::string::npos);
  const std::string json = Read("data/week.json");
  EXPECT_NE(json.find("\"date\": \"2024-03-13\",\n    \"forced\": false,\n    \"late\": true, \"run_day\": "
                      "\"2024-03-11\", \"run_days\": 1,"),
            std::string::npos)
      << json;
}

TEST_F(HistoryRuns, WithEverySettingOffNothingNewIsWritten) {
  for (const char* name : {"KeepHistory", "MakeFame"}) Set(name, "0");
  for (const char* name : {"WebPage", "JsonFile"}) Set(name, "");
  fixture::RunResult r = Monday(0);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  for (const char* name : {"lumitor.db", "lumifame.ans", "lumifame.asc", "www/week.html", "data/week.json"})
    EXPECT_FALSE(fs::exists(Path(name))) << name;
  EXPECT_TRUE(fs::exists(Path("lumitor.asc")));
}

// A database that cannot be written: the week is published and committed all the same, one line
// says why, the code is 1, and what the database held is still there.
TEST_F(HistoryRuns, ALockedDatabaseLeavesTheWeekPublishedWithOneLineAndCode1) {
  ASSERT_EQ(Monday(0).exit_code, 0);
  const std::string before = Rows(dir_);
  AddWeek(dir_, 1);
  {
    // This process holds the database as the sysop's sqlite3 would, with BEGIN EXCLUSIVE.
    plat::SqlDb holder;
    ASSERT_EQ(holder.Open(Path("lumitor.db"), plat::SqlDb::Mode::ReadWrite, 0), "");
    ASSERT_EQ(holder.Exec("BEGIN EXCLUSIVE; DELETE FROM places;"), "");
    fixture::RunResult r = Monday(1);
    EXPECT_EQ(r.exit_code, 1);
    const std::string line = "The week was published without its history: lumitor.db: database is locked.";
    EXPECT_NE(r.output.find(line + "\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("lumitor: " + line + "\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("lumitor: week of 2024-03-11 published:"), std::string::npos) << r.output;
    EXPECT_EQ(holder.Exec("ROLLBACK"), "");
  }
  EXPECT_EQ(Rows(dir_), before);
  // The week is committed: published, and not run again that day.
  EXPECT_NE(Read("data/week.json").find("\"date\": \"2024-03-11\""), std::string::npos);
  EXPECT_EQ(Read("data/week.json").find("\"history\""), std::string::npos);
  EXPECT_FALSE(fs::exists(Path("lumitor.jnl")));
  EXPECT_EQ(Monday(1).exit_code, 1);
  EXPECT_EQ(Rows(dir_), before);
  AddWeek(dir_, 2);
  ASSERT_EQ(Monday(2).exit_code, 0);
  // The next run that can write the database adds the week that was published without it.
  EXPECT_EQ(Sql("SELECT date FROM runs ORDER BY date"), "2024-03-04\n2024-03-11\n2024-03-18\n");
}

// The week published without its history is kept in lumitor.hst, private to the run's account,
// and the next run that can write the database adds exactly that week, as an undisturbed run would
// have; once, however often a run meets the record again.
TEST_F(HistoryRuns, AWeekPublishedWithoutItsHistoryIsAddedOnceByTheNextRunThatCanWriteIt) {
  ASSERT_EQ(Monday(0).exit_code, 0);
  AddWeek(dir_, 1);
  const std::string undisturbed = Fresh("undisturbed");
  {
    plat::SqlDb holder;
    ASSERT_EQ(holder.Open(Path("lumitor.db"), plat::SqlDb::Mode::ReadWrite, 0), "");
    ASSERT_EQ(holder.Exec("BEGIN EXCLUSIVE;"), "");
    ASSERT_EQ(Monday(1).exit_code, 1);
    EXPECT_EQ(holder.Exec("ROLLBACK"), "");
  }
  struct stat st {};
  ASSERT_EQ(::lstat(Path("lumitor.hst").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(Sql("SELECT date FROM runs ORDER BY date"), "2024-03-04\n");
  const std::string record = Read("lumitor.hst");
  AddWeek(dir_, 2);
  fixture::RunResult r = Monday(2);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_FALSE(fs::exists(Path("lumitor.hst")));
  ASSERT_EQ(Monday(1, "undisturbed").exit_code, 0);
  AddWeek(undisturbed, 2);
  ASSERT_EQ(Monday(2, "undisturbed").exit_code, 0);
  EXPECT_EQ(Rows(dir_), Rows(undisturbed));
  EXPECT_EQ(Read("data/week.json"), fixture::ReadFile(undisturbed + "/data/week.json"));
  // A record whose removal did not last: the next run (a forced rerun of the day, which replaces
  // that day's row) finds the week there, leaves it, and removes the record.
  const std::string week = "SELECT COUNT(*), MIN(r.winner), SUM(p.bytes) FROM runs r JOIN places p ON p.run_id = r.id"
                           " WHERE r.date = '2024-03-11'";
  const std::string added = Sql(week);
  fixture::WriteFile(Path("lumitor.hst"), record);
  fs::permissions(Path("lumitor.hst"), fs::perms(0600));
  ASSERT_EQ(Monday(2, "bbs", "", {"/F"}).exit_code, 0);
  EXPECT_FALSE(fs::exists(Path("lumitor.hst")));
  EXPECT_EQ(Sql(week), added);
  EXPECT_EQ(Sql("SELECT date FROM runs ORDER BY date"), "2024-03-04\n2024-03-11\n2024-03-18\n");
  const std::string rows = Rows(dir_);

  // A record that another user may write is not read: the run refuses with one line, before any change.
  fixture::WriteFile(Path("lumitor.hst"), record);
  fs::permissions(Path("lumitor.hst"), fs::perms(0666));
  const std::string json = Read("data/week.json");
  r = Monday(2, "bbs", "", {"/F"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("lumitor.hst of "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(" may be written by other users; check it, remove it, and start again."),
            std::string::npos) << r.output;
  EXPECT_EQ(Read("data/week.json"), json);
  EXPECT_EQ(Rows(dir_), rows);
  // One that is not what lumitor writes is refused as well.
  fixture::WriteFile(Path("lumitor.hst"), record.substr(0, record.size() - 1));
  fs::permissions(Path("lumitor.hst"), fs::perms(0600));
  r = Monday(2, "bbs", "", {"/F"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("lumitor.hst cannot be read as the weeks that lumitor.db lacks"), std::string::npos)
      << r.output;
  EXPECT_EQ(Rows(dir_), rows);
}

// The page's folder is a file system of its own (a tmpfs mounted for the run alone). A run without
// it, where the bare mount point stands, does not write the page there: one line says so, the rest
// of the week is published, and the code is 1; so does every run until the folder is back, or the
// sysop removes lumitor.mnt.
TEST_F(HistoryRuns, AWebFolderThatIsNotMountedIsNotWrittenAndTheRestOfTheWeekIsPublished) {
  const std::string mounted = "unshare -m sh -c 'mount -t tmpfs none www && exec \"$@\"' sh ";
  if (RunShell("cd " + ShellQuote(dir_) + " && " + mounted + "true").code != 0)
    GTEST_SKIP() << "no file system can be mounted here";
  fixture::RunResult r = Monday(0, "bbs", mounted);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  ASSERT_TRUE(fs::exists(Path("lumitor.mnt")));
  struct stat st {};
  ASSERT_EQ(::lstat(Path("lumitor.mnt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_FALSE(fs::exists(Path("www/week.html")));  // it went with the tmpfs
  AddWeek(dir_, 1);
  r = Monday(1);
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find("Cannot create week.html.\nwww is not on the file system that the last run wrote to; mount "
                          "it, or remove lumitor.mnt if it moved for good.\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("lumitor: week of 2024-03-11 published:"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("; Cannot create week.html."), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(Path("www/week.html")));
  EXPECT_FALSE(fs::exists(Path("www/week.html.new")));
  EXPECT_NE(Read("data/week.json").find("\"date\": \"2024-03-11\""), std::string::npos);
  EXPECT_EQ(Sql("SELECT date FROM runs ORDER BY date"), "2024-03-04\n2024-03-11\n");
  EXPECT_FALSE(fs::exists(Path("lumitor.jnl")));
  // The record still names the folder's own file system.
  AddWeek(dir_, 2);
  r = Monday(2);
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_FALSE(fs::exists(Path("www/week.html")));
  // The sysop says that the folder moved for good.
  fs::remove(Path("lumitor.mnt"));
  r = Monday(2, "bbs", "", {"/F"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(fs::exists(Path("www/week.html")));
  EXPECT_FALSE(fs::exists(Path("lumitor.mnt")));
}

// The sysop's own sqlite3 holds the database in BEGIN EXCLUSIVE and starts the run meanwhile.
TEST_F(HistoryRuns, TheSysopsSqlite3HoldingTheDatabaseLeavesTheWeekPublishedWithCode1) {
  if (!Have("sqlite3")) GTEST_SKIP() << "sqlite3 is not installed";
  ASSERT_EQ(Monday(0).exit_code, 0);
  const std::string before = Rows(dir_);
  AddWeek(dir_, 1);
  // The shell's own command line parser takes the run from a script.
  const std::string script = bbs_.Path("run.sh");
  fixture::WriteFile(script, "cd " + ShellQuote(dir_) + " && " + fixture::FakeTimeCommand("2024-03-11 10:00:00") +
                                 "./lumitor 2>&1; echo \"exit code $?\"\n");
  Shell r = RunShell("printf '%s\\n' 'BEGIN EXCLUSIVE;' 'DELETE FROM places;' " + ShellQuote(".system sh " + script) +
                     " 'ROLLBACK;' | sqlite3 " + ShellQuote(Path("lumitor.db")));
  EXPECT_NE(r.out.find("lumitor: The week was published without its history: lumitor.db: database is locked.\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("exit code 1\n"), std::string::npos) << r.out;
  EXPECT_EQ(Rows(dir_), before);
  EXPECT_NE(Read("data/week.json").find("\"date\": \"2024-03-11\""), std::string::npos);
}

TEST_F(HistoryRuns, ADamagedDatabaseIsLeftAsItIsAndTheWeekPublished) {
  const std::string damaged(8192, 'x');
  fixture::WriteFile(Path("lumitor.db"), damaged);
  fixture::RunResult r = Monday(0);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("The week was published without its history: lumitor.db: file is not a database.\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(Read("lumitor.db"), damaged);
  EXPECT_TRUE(fs::exists(Path("lumitor.asc")));
  EXPECT_TRUE(fs::exists(Path("www/week.html")));
  EXPECT_FALSE(fs::exists(Path("lumifame.asc")));
}

// Names in lumitor.db that are no UTF-8 (the sysop's sqlite3, or an older file, may hold any
// bytes): a surrogate and an overlong C1 CSI. The page and the JSON file of the next run show
// each of their bytes as U+FFFD, and Python reads both as strict UTF-8 and the JSON file as JSON.
TEST_F(HistoryRuns, NamesThatAreNoUtf8ComeOutAsReplacementsThatPythonReads) {
  ASSERT_EQ(Monday(0).exit_code, 0);
  {
    plat::SqlDb raw;
    ASSERT_EQ(raw.Open(Path("lumitor.db"), plat::SqlDb::Mode::ReadWrite, 0), "");
    ASSERT_EQ(raw.Exec("UPDATE places SET name = CAST(X'4556EDA080E0829B494C' AS TEXT) WHERE place = 1;"
                       "UPDATE runs SET winner = CAST(X'4556EDA080E0829B494C' AS TEXT);"),
              "");
  }
  AddWeek(dir_, 1);
  ASSERT_EQ(Monday(1).exit_code, 0);
  std::string want = "EV";
  for (int i = 0; i < 6; ++i) want += "\xEF\xBF\xBD";
  want += "IL";
  for (const char* file : {"data/week.json", "www/week.html"}) {
    SCOPED_TRACE(file);
    const std::string bytes = Read(file);
    EXPECT_EQ(lumi::ValidUtf8(bytes), bytes);
    EXPECT_NE(bytes.find(want), std::string::npos);
    EXPECT_EQ(bytes.find("\xED\xA0\x80"), std::string::npos);
    EXPECT_EQ(bytes.find("\xE0\x82\x9B"), std::string::npos);
  }
  Shell py = RunShell("python3 -c 'import json, sys; open(sys.argv[2], encoding=\"utf-8\").read();"
                      " d = json.load(open(sys.argv[1], encoding=\"utf-8\")); print(ascii(d[\"history\"][1][\"winner\"]))' " +
                      ShellQuote(Path("data/week.json")) + " " + ShellQuote(Path("www/week.html")));
  EXPECT_EQ(py.code, 0) << py.out;
  EXPECT_EQ(py.out, "'EV" + std::string("\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd") + "IL'\n");
}

// Whoever can write the BBS folder plants something at the database's names: a FIFO, which a
// reader waits on for ever, a view that never ends in a database of the running account, or a
// database of another account. The run publishes the week without its history, says why in one
// line and ends with code 1; lumitor-view history says why in one line. Neither waits.
TEST_F(HistoryRuns, AHostileDatabaseHangsNeitherTheRunNorLumitorView) {
  struct Case {
    const char* name;
    bool first_week;  // a first Monday made lumitor.db before
    std::function<void(const std::string& db)> plant;
    std::string why;
    std::string view_why = "";  // lumitor-view's words, when they differ
  };
  auto fifo = [](const std::string& at) {
    std::error_code ec;
    fs::remove(at, ec);
    ASSERT_EQ(mkfifo(at.c_str(), 0666), 0);
  };
  auto sql = [](const std::string& db, const std::string& statements) {
    plat::SqlDb raw;
    ASSERT_EQ(raw.Open(db, plat::SqlDb::Mode::ReadWrite, 0), "");
    ASSERT_EQ(raw.Exec("PRAGMA writable_schema = ON;" + statements), "");
  };
  const std::vector<Case> cases = {
      {"FIFO at lumitor.db", false, [&](const std::string& db) { fifo(db); }, "lumitor.db is no plain file",
       "lumitor.db is no file"},
      {"FIFO at lumitor.db-journal", true, [&](const std::string& db) { fifo(db + "-journal"); },
       "lumitor.db-journal is no plain file"},
      {"recursive view", true,
       [&](const std::string& db) {
         sql(db, "DROP TABLE runs; CREATE VIEW runs (id, date, forced, upload_megs, download_megs, winner,"
                 " reward_amount, reward_counter) AS WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n)"
                 " SELECT x, '9999', 0, 0, 0, '', NULL, NULL FROM n;");
       },
       "holds a view runs that lumitor did not make"},
      {"another account's lumitor.db", true,
       [&](const std::string& db) { ASSERT_EQ(chown(db.c_str(), 12345, 12345), 0); },
       "lumitor.db belongs to user 12345, not to this account"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "another account's lumitor.db" && geteuid() != 0) continue;
    std::error_code ec;
    fs::remove_all(dir_, ec);
    SetUp();
    if (c.first_week) {
      ASSERT_EQ(Monday(0).exit_code, 0);
      AddWeek(dir_, 1);
    }
    c.plant(Path("lumitor.db"));
    if (HasFatalFailure()) return;
    const std::string before = fs::is_regular_file(Path("lumitor.db")) ? Read("lumitor.db") : "";
    const std::string users = Read("users.dat");
    fixture::RunResult r = Monday(1);
    ASSERT_FALSE(r.timed_out) << r.output;
    EXPECT_EQ(r.exit_code, 1) << r.output;
    const std::string line = "The week was published without its history: lumitor.db: " + c.why + ".";
    EXPECT_NE(r.output.find(line + "\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("lumitor: " + line + "\n"), std::string::npos) << r.output;
    // Published and committed: the JSON file holds the week, users.dat was reset, no journal waits.
    EXPECT_NE(Read("data/week.json").find("\"date\": \"2024-03-11\""), std::string::npos);
    EXPECT_NE(Read("users.dat"), users);
    EXPECT_FALSE(fs::exists(Path("lumitor.jnl")));
    if (!before.empty()) {
      EXPECT_EQ(Read("lumitor.db"), before);
    }
    fixture::RunOptions o;
    o.program = VIEW_BIN;
    o.separate_stderr = true;
    o.timeout_s = 60;
    fixture::RunResult v = bbs_.Run({"history", dir_}, o);
    ASSERT_FALSE(v.timed_out);
    EXPECT_EQ(v.exit_code, 1);
    EXPECT_EQ(v.output, "");
    EXPECT_EQ(Count(v.error, "\n"), 1u) << v.error;
    EXPECT_NE(v.error.find(c.view_why.empty() ? c.why : c.view_why), std::string::npos) << v.error;
  }
}

// The sweeps of every write, sync, rename and removal of such a run, the database's included, with
// a kill, a power cut or a full disk at each, and a stop signal at each call on the database, run
// on the in-memory platform: extras_sweep_test.cpp.

}  // namespace
