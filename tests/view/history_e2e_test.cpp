// lumitor-view history in a BBS folder whose lumitor.db the history module wrote: the runs newest
// first as lines and as JSON that a parser reads, names that cannot steer the terminal, and a
// database that is missing, empty, damaged or locked by another process. It only reads: the
// folder holds the same files before and after, and no lumitor.db or journal appears.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bbs_run.h"
#include "fixtures.h"
#include "history/history_db.h"
#include "journal/journal.h"
#include "settings/stored_area.h"
#include "history/sql_db.h"

namespace {

namespace fs = std::filesystem;
using fixture::RunResult;

// Every name in the folder, with the bytes of its files.
std::map<std::string, std::string> Files(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    out[e.path().filename().string()] = e.is_regular_file() ? fixture::ReadFile(e.path()) : "(not a file)";
  return out;
}

// Another process that runs `sql` on the database and keeps its transaction open, with its lock,
// until the object ends.
class Holder {
 public:
  Holder(const std::string& path, const std::string& sql) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      plat::SqlDb db;
      char ok = db.Open(path, plat::SqlDb::Mode::ReadWrite, 0).ok() && db.Exec(sql).ok() ? 'y' : 'n';
      char c = 0;
      if (write(ready[1], &ok, 1) != 1 || read(release[0], &c, 1) < 0) _exit(1);
      db.Rollback();
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char c = 0;
    held = read(ready[0], &c, 1) == 1 && c == 'y';
    close(ready[0]);
  }
  ~Holder() {
    if (release_ >= 0) close(release_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool held = false;

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

class History : public ::testing::Test {
 protected:
  History() : bbs(LUMITOR_BIN), db(bbs.Path("lumitor.db")) {}

  RunResult View(const std::vector<std::string>& args) const {
    fixture::RunOptions o;
    o.program = VIEW_BIN;
    o.separate_stderr = true;
    return bbs.Run(args, o);
  }
  void Add(const std::vector<lumi::HistoryRun>& runs) const {
    lumi::HistoryDb h;
    ASSERT_EQ(h.Open(db), "");
    for (const lumi::HistoryRun& r : runs) ASSERT_EQ(h.AddRun(r), "");
  }
  // The JSON of `out` read by python3, as one line per run of what it holds, in ASCII.
  static std::string Parsed(const std::string& out) {
    const std::string file = testing::TempDir() + "/history-" + std::to_string(getpid()) + ".json";
    fixture::WriteFile(file, out);
    const std::string script =
        "import json,sys\n"
        "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
        "assert d['version']==2, d\n"
        "for r in d['runs']:\n"
        "  p=lambda x: None if x is None else (x['place'],x['name'],x['location'],x['bytes'])\n"
        "  print(ascii((r['date'],r['forced'],r['totals']['upload_megs'],r['totals']['download_megs'],r['winner'],"
        "r['reward'] and (r['reward']['amount'],r['reward']['counter']),p(r['top_uploader']),p(r['top_downloader']))))\n";
    fixture::WriteFile(file + ".py", script);
    std::string got;
    FILE* p = popen(("python3 " + file + ".py " + file + " 2>&1").c_str(), "r");
    char buf[4096];
    for (size_t n; p != nullptr && (n = fread(buf, 1, sizeof buf, p)) > 0;) got.append(buf, n);
    if (p != nullptr) pclose(p);
    fs::remove(file);
    fs::remove(file + ".py");
    return got;
  }

  fixture::TempBbs bbs;
  std::string db;
};

lumi::HistoryRun Week(std::string date, std::vector<lumi::HistoryPlace> up, std::vector<lumi::HistoryPlace> down) {
  lumi::HistoryRun r;
  r.date = std::move(date);
  r.upload_megs = 114;
  r.download_megs = 93;
  r.uploaders = std::move(up);
  r.downloaders = std::move(down);
  if (!r.uploaders.empty()) r.winner = r.uploaders[0].name;
  return r;
}

TEST_F(History, ListsTheRunsNewestFirstAsLinesAndAsJson) {
  lumi::HistoryRun first = Week("2024-03-04", {{1, "CAFÉ ÅSA", "PARIS", 30000000}, {2, "BO", "OSLO", 5}},
                               {{1, "MODEM MIKE", "PORTVILLE", 10000000}});
  first.reward = lumi::HistoryReward{30000000, "UPLOAD"};
  // A sysop's own rows: names with an escape sequence, a C1 CSI, a byte that is no UTF-8, a
  // surrogate and a C1 CSI in an overlong form.
  lumi::HistoryRun second = Week("2024-03-11", {{1, "EVIL\x1b[2J", "\xc2\x9b" "31m", 1234}},
                                {{1, "BAD\xff\xed\xa0\x80\xe0\x82\x9b", "TOWN\x07", 99}});
  second.winner = "EVIL\x1b[2J";
  second.reward = lumi::HistoryReward{-2000, "DOWNLOAD"};
  lumi::HistoryRun third = Week("2024-03-18", {}, {});
  third.forced = true;
  third.upload_megs = third.download_megs = 0;
  // Added out of order: the dates give the order.
  Add({second, third, first});
  const auto before = Files(bbs.dir);

  RunResult r = View({"history", "."});
  EXPECT_EQ(r.exit_code, 0) << r.error;
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.output,
            "History in " + db + ": 3 runs, newest first\n"
            "\n"
            "2024-03-18, forced with /F\n"
            "  Totals:         0 Megs up, 0 Megs down\n"
            "  Winner:         none\n"
            "  Top uploader:   none\n"
            "  Top downloader: none\n"
            "\n"
            "2024-03-11\n"
            "  Totals:         114 Megs up, 93 Megs down\n"
            "  Winner:         EVIL\\x1B[2J; reward -2,000 bytes, DOWNLOAD\n"
            "  Top uploader:   EVIL\\x1B[2J (\\xC2\\x9B31m), 1,234 bytes\n"
            "  Top downloader: BAD\\xFF\\xED\\xA0\\x80\\xE0\\x82\\x9B (TOWN\\x07), 99 bytes\n"
            "\n"
            "2024-03-04\n"
            "  Totals:         114 Megs up, 93 Megs down\n"
            "  Winner:         CAFÉ ÅSA; reward 30,000,000 bytes, UPLOAD\n"
            "  Top uploader:   CAFÉ ÅSA (PARIS), 30,000,000 bytes\n"
            "  Top downloader: MODEM MIKE (PORTVILLE), 10,000,000 bytes\n");

  r = View({"--json", "history", bbs.dir});
  EXPECT_EQ(r.exit_code, 0) << r.error;
  EXPECT_EQ(r.error, "");
  // Controls come as JSON escapes, never raw; each byte of what is no UTF-8 as U+FFFD, so that
  // Python's json reads it.
  for (char c : r.output) EXPECT_FALSE(static_cast<unsigned char>(c) < 32 && c != '\n') << r.output;
  EXPECT_EQ(r.output.find("\xc2\x9b"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("\"file\": \"" + db + "\""), std::string::npos) << r.output;
  EXPECT_EQ(Parsed(r.output),
            "('2024-03-18', True, 0, 0, None, None, None, None)\n"
            "('2024-03-11', False, 114, 93, 'EVIL\\x1b[2J', (-2000, 'DOWNLOAD'), (1, 'EVIL\\x1b[2J', '\\x9b31m', 1234), "
            "(1, 'BAD" + std::string("\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd") + "', 'TOWN\\x07', 99))\n"
            "('2024-03-04', False, 114, 93, 'CAF\\xc9 \\xc5SA', (30000000, 'UPLOAD'), (1, 'CAF\\xc9 \\xc5SA', 'PARIS', 30000000), "
            "(1, 'MODEM MIKE', 'PORTVILLE', 10000000))\n");
  EXPECT_EQ(Files(bbs.dir), before);
}

// No history, an empty one, and files that hold none that can be read: one line, and nothing in
// the folder changes or appears.
TEST_F(History, SaysWhatItCannotRead) {
  RunResult r = View({"history", "."});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.error, "lumitor-view: no history in " + bbs.dir +
                         ": lumitor.db is not there (lumitor keeps one with KeepHistory=yes)\n");
  EXPECT_EQ(View({"--json", "history", "."}).error, r.error);
  EXPECT_FALSE(fs::exists(db));

  // A file that a first run left before its first commit: a history without runs.
  bbs.Write("lumitor.db", "");
  r = View({"history", "."});
  EXPECT_EQ(r.exit_code, 0) << r.error;
  EXPECT_EQ(r.output, "History in " + db + ": no runs yet\n");
  r = View({"--json", "history", "."});
  EXPECT_EQ(r.output, "{\n  \"version\": 2,\n  \"file\": \"" + db + "\",\n  \"runs\": []\n}\n");
  EXPECT_EQ(Parsed(r.output), "");
  fs::remove(db);

  Add({Week("2024-03-04", {{1, "ANNA", "OSLO", 5}}, {})});
  const std::string whole = bbs.Read("lumitor.db");
  ASSERT_GT(whole.size(), 4096u);
  struct Case {
    const char* what;
    std::string bytes;  // of lumitor.db; empty: as the case itself makes it
    std::string error;  // after "lumitor-view: "
  };
  const Case cases[] = {
      {"no database", std::string(8192, 'x'), db + ": file is not a database"},
      {"a database cut short", whole.substr(0, 4096), db + ": database disk image is malformed"},
      {"a folder", "", db + " is no file"},
      {"a symbolic link", "", db + " is a symbolic link; the history is read from no link"},
      {"a newer lumitor's", "", db + ": made by a newer lumitor (schema 99)"},
      {"a change cut short", "", ""},
  };
  for (const Case& c : cases) {
    std::string what = c.what;
    fs::remove_all(db);
    std::string error = c.error;
    if (!c.bytes.empty()) {
      bbs.Write("lumitor.db", c.bytes);
    } else if (what == "a folder") {
      fs::create_directory(db);
    } else if (what == "a symbolic link") {
      bbs.Write("other.db", whole);
      fs::create_symlink("other.db", db);
    } else if (what == "a newer lumitor's") {
      bbs.Write("lumitor.db", whole);
      plat::SqlDb raw;
      ASSERT_EQ(raw.Open(db, plat::SqlDb::Mode::ReadWrite, 0), "");
      ASSERT_EQ(raw.Exec("PRAGMA user_version = 99"), "");
    } else {
      // A writer killed in the middle of a change: its journal stays, and only a writer undoes it.
      bbs.Write("lumitor.db", whole);
      pid_t pid = fork();
      if (pid == 0) {
        plat::SqlDb raw;
        if (!raw.Open(db, plat::SqlDb::Mode::ReadWrite, 0).ok()) _exit(1);
        // A cache of one page makes the library write the journal at once, as a big change does.
        if (!raw.Exec("PRAGMA cache_size = 1; BEGIN; DELETE FROM places; DELETE FROM runs;").ok()) _exit(1);
        _exit(0);  // no commit, no rollback
      }
      waitpid(pid, nullptr, 0);
      ASSERT_TRUE(fs::exists(bbs.Path("lumitor.db-journal")));
      error = db + ": attempt to write a readonly database; lumitor.db-journal is there from a change that was "
                   "cut short, and the next run of lumitor undoes it";
    }
    const auto before = Files(bbs.dir);
    for (const char* json : {"", "--json"}) {
      std::vector<std::string> args = {"history", "."};
      if (*json) args.insert(args.begin(), json);
      r = View(args);
      EXPECT_EQ(r.exit_code, 1) << what;
      EXPECT_EQ(r.output, "") << what;
      EXPECT_EQ(r.error, "lumitor-view: " + error + "\n") << what;
      EXPECT_EQ(Files(bbs.dir), before) << what;
    }
    fs::remove(bbs.Path("lumitor.db-journal"));
  }
}

// A run cut short leaves lumitor.db as it stopped until the next start of lumitor puts it back from
// the run's journal: the readers say that the run waits, and read nothing.
TEST_F(History, SaysThatAnInterruptedRunWaits) {
  Add({Week("2024-03-04", {{1, "ANNA", "OSLO", 5}}, {})});
  const struct {
    const char* file;
    std::string bytes;
    std::string error;  // after "lumitor-view: "
  } cases[] = {
      {"lumitor.jnl", lumi::EncodeBegin(lumi::PackStamp(2024, 3, 4)),
       "an interrupted run of 2024-03-04 waits in lumitor.jnl; lumitor.db is read once the next start of lumitor "
       "has undone it"},
      {"lumitor.cmt", lumi::EncodeBegin(lumi::PackStamp(2024, 3, 4)),
       "an interrupted run of 2024-03-04 waits in lumitor.cmt; lumitor.db is read once the next start of lumitor "
       "has completed it"},
      {"lumitor.jnl", "torn", "an interrupted run waits in lumitor.jnl; lumitor.db is read once the next start of "
                              "lumitor has undone it"},
  };
  for (const auto& c : cases) {
    bbs.Write(c.file, c.bytes);
    const auto before = Files(bbs.dir);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"history", "."}, {"--json", "history", "."}, {"top", ".", "--weeks", "4"}}) {
      const RunResult r = View(args);
      EXPECT_EQ(r.exit_code, 1) << c.error << args[0];
      EXPECT_EQ(r.output, "") << c.error;
      EXPECT_EQ(r.error, "lumitor-view: " + c.error + "\n") << args[0];
    }
    EXPECT_EQ(Files(bbs.dir), before) << c.error;
    fs::remove(bbs.Path(c.file));
  }
  const RunResult r = View({"history", "."});
  EXPECT_EQ(r.exit_code, 0) << r.error;
  EXPECT_NE(r.output.find("2024-03-04\n"), std::string::npos) << r.output;
}

TEST_F(History, ReadsBesideAWriterAndSaysWhenItIsShutOut) {
  Add({Week("2024-03-04", {{1, "ANNA", "OSLO", 5}}, {}), Week("2024-03-11", {{1, "BO", "BERGEN", 7}}, {})});
  const std::string listed = View({"history", "."}).output;
  ASSERT_NE(listed.find("2 runs"), std::string::npos) << listed;
  {
    // A writer that holds its write lock with a change not yet committed: the last commit is read.
    Holder writer(db, "BEGIN IMMEDIATE; DELETE FROM places; DELETE FROM runs;");
    ASSERT_TRUE(writer.held);
    RunResult r = View({"history", "."});
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.output, listed);
  }
  {
    // One that keeps the file to itself: after the library's wait, one line.
    Holder writer(db, "BEGIN EXCLUSIVE;");
    ASSERT_TRUE(writer.held);
    RunResult r = View({"history", "."});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.error, "lumitor-view: " + db + ": database is locked\n");
  }
  EXPECT_EQ(View({"history", "."}).output, listed);
  EXPECT_FALSE(fs::exists(db + "-journal"));
  EXPECT_FALSE(fs::exists(db + "-wal"));
}

TEST_F(History, CommandLine) {
  RunResult r = View({"--help"});
  EXPECT_NE(r.output.find("\n  history BBSDIR"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("\n  --json"), std::string::npos) << r.output;
  r = View({"--json", "preview", "."});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.error, "lumitor-view: preview has no --json; see lumitor-view --help\n");
  r = View({"history"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.error, "lumitor-view: usage: lumitor-view history BBSDIR; see lumitor-view --help\n");
  r = View({"history", "nowhere"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.error, "lumitor-view: cannot read " + bbs.dir + "/nowhere: Path not found.\n");
}

}  // namespace
