// The weekly run with every extra on (the history in lumitor.db, the hall of fame, the web page and
// the JSON file), on the fake platform, lumitor.db included: SQLite reads and writes it through the
// Env, so the fault Env and the in-memory disk's power cuts reach it as they reach every other file.
// At each change and at each sync in turn the process vanishes, or the power goes (what no sync
// had put on the disk is lost, or a grown file keeps zeros), or the disk is full at a write. A start
// on the next day, which only recovers, must leave the folder as it was before the run or as the
// whole run left it; the day's rerun must then end as one undisturbed run ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fake_image.h"
#include "fixtures.h"
#include "history/history_db.h"
#include "os/fake_env.h"
#include "os/fault_env.h"
#include "run/lumitor.h"
#include "scoped_faults.h"
#include "settings/stored_area.h"

namespace {

using Files = std::map<std::string, std::string>;

// The swept run: the first week's, which makes lumitor.db; the second week's beside the first; or a
// forced run on the day of a run, which replaces its row.
struct ExtrasRun {
  const char* name;
  int weeks_before;
  bool forced;
};

void PrintTo(const ExtrasRun& run, std::ostream* out) { *out << run.name; }

class ExtrasSweep : public ::testing::TestWithParam<ExtrasRun> {
 protected:
  void TearDown() override {
    lumi::ExtraSettings = lumi::DefaultExtraSettings;
    plat::SetEnv(nullptr);
  }

  std::vector<std::string> Args() const {
    return GetParam().forced ? std::vector<std::string>{"/F"} : std::vector<std::string>{};
  }

  // A new process on the same files: the settings as the executable holds them, no lock held.
  static int Start(plat::FakeEnv& env, const std::vector<std::string>& args) {
    plat::SetEnv(&env);
    env.EndProcess();
    std::memcpy(&lumi::StoredArea, env.image.data() + fixture::kImageAreaOffset, sizeof lumi::StoredArea);
    env.image_base = &lumi::StoredArea;
    return lumi::LumitorMain(args);
  }

  // A BBS with the weekly message, both bulletins, the reward and the winner message, and every
  // extra; the weeks before the swept run are run on the Tuesdays before it.
  void Build(plat::FakeEnv& env) const {
    plat::SetEnv(&env);
    fixture::UseEveryPostAndTheReward();
    lumi::ExtraSettings = lumi::DefaultExtraSettings;
    lumi::ExtraSettings.KeepHistory = 1;
    lumi::ExtraSettings.MakeFame = 1;
    lumi::ExtraSettings.WebPage = "/www/top.html";
    lumi::ExtraSettings.JsonFile = "/www/week.json";
    fixture::InstallFakeImage(env);
    env.AddFile("users.dat", fixture::UsersDat({{"ONE", "A", 5000000, 700, 100, 200},
                                                {"TWO", "B", 9000000, 3000000, 1, 1},
                                                {"THREE", "C", 4, 4, 4, 4}}));
    env.AddFile("express.cf0", fixture::ExpressCf0({{2, "CONF2"}}));
    fixture::Header h;
    h.text_end = 2;
    env.AddFile("CONF2/msgbase/headers.dat", fixture::MessageHeader(h));
    env.AddFile("CONF2/msgbase/msgtext.dat", fixture::MessageLines({"Hello", ""}));
    env.AddFile("lumitor.ans", "last week");
    env.AddFile("/www/top.html", "last week's page");
    for (int w = GetParam().weeks_before; w > 0; --w) {
      env.date = {2024, 2, 34 - 7 * w, 2};  // the Tuesdays before 2024-03-05
      ASSERT_EQ(Start(env, {}), 0) << env.console;
      Uploads(env, 1000000 * w);
    }
    env.date = {2024, 3, 5, 2};
    if (GetParam().forced) {
      ASSERT_EQ(Start(env, {}), 0) << env.console;
      Uploads(env, 7000000);
    }
  }

  // The callers upload between two runs: the third user more than the others, so that a week differs
  // from the one before.
  static void Uploads(plat::FakeEnv& env, int32_t bytes) {
    std::string users = env.FileBytes("/bbs/users.dat");
    for (int rec = 0; rec < 3; ++rec) {
      const int32_t up = fixture::Le32(users, static_cast<size_t>(rec * 319 + 211)) + bytes * (rec == 2 ? 3 : 1);
      for (int i = 0; i < 4; ++i) users[static_cast<size_t>(rec * 319 + 211 + i)] = static_cast<char>(static_cast<uint32_t>(up) >> (8 * i));
    }
    env.HostWrite("/bbs/users.dat", 0, users);
  }

  // What the history holds, row by row, or why it cannot be read: its bytes differ from run to run
  // (the library's change counter, the free pages), what it holds may not.
  static std::string Rows() {
    lumi::HistoryView view;
    lumi::HistoryDb::Options o;
    o.read_only = true;
    if (plat::Status read = lumi::ReadHistory("/bbs/lumitor.db", &view, o); !read.ok()) return read.cause();
    std::string rows;
    for (const lumi::HistoryRun& r : view.recent) {
      rows += r.date + (r.forced ? " forced" : "") + " " + std::to_string(r.upload_megs) + "/" +
              std::to_string(r.download_megs) + " " + r.winner;
      if (r.reward) rows += " reward " + std::to_string(r.reward->amount) + " " + r.reward->counter;
      for (const auto* table : {&r.uploaders, &r.downloaders}) {
        rows += " |";
        for (const lumi::HistoryPlace& p : *table)
          rows += " " + std::to_string(p.place) + "." + p.name + "@" + p.location + "=" + std::to_string(p.bytes);
      }
      rows += (r.late ? " late " + r.run_day : "") + " days " + std::to_string(r.run_days) + "\n";
    }
    return rows;
  }

  static void Collect(plat::FakeEnv& env, const std::string& dir, Files* files) {
    std::vector<plat::DirEntry> entries;
    env.ListDir(dir, &entries);
    for (const plat::DirEntry& e : entries) {
      const std::string path = dir + "/" + e.name;
      if (e.is_dir) Collect(env, path, files);
      else if (e.name == "lumitor.db") (*files)[path] = Rows();
      else if (e.name != "lumitor.lck") (*files)[path] = env.FileBytes(path);
    }
  }
  // Every file of the BBS folder and of the page's, the rows of lumitor.db, the executable's bytes.
  static Files State(plat::FakeEnv& env) {
    Files files;
    Collect(env, "/bbs", &files);
    Collect(env, "/www", &files);
    files["(image)"] = fixture::ImageBytes(env);
    return files;
  }
  // On the DOS side of the folder, every name that lumitor left must be one that DOS can show.
  static std::string LongNames(plat::FakeEnv& env) {
    std::vector<plat::DirEntry> entries;
    env.ListDir("/bbs", &entries);
    std::string found;
    for (const plat::DirEntry& e : entries) {
      const size_t dot = e.name.find('.');
      const bool fits = dot == std::string::npos ? e.name.size() <= 8
                                                 : dot <= 8 && e.name.size() - dot - 1 <= 3 &&
                                                       e.name.find('.', dot + 1) == std::string::npos;
      if (!fits) found += " " + e.name;
    }
    return found;
  }

  // What a recovering start and the day's rerun must leave after the cut at `n`.
  void Recovered(plat::FakeEnv& env, const Files& initial, const Files& reference) {
    env.date.weekday = 3;
    env.date.day = 6;
    Start(env, {});
    env.date = {2024, 3, 5, 2};
    plat::SetEnv(&env);
    const Files recovered = State(env);
    EXPECT_TRUE(recovered == initial || recovered == reference)
        << "from before:" << fixture::Diff(initial, recovered) << "\nfrom after:" << fixture::Diff(reference, recovered)
        << "\n" << env.console;
    EXPECT_EQ(LongNames(env), "");
    // A forced run that was completed is not made again: a second /F would be a run of its own.
    if (GetParam().forced && recovered == reference) return;
    Start(env, Args());
    plat::SetEnv(&env);
    EXPECT_EQ(fixture::Diff(reference, State(env)), "") << env.console;
  }
};

TEST_P(ExtrasSweep, EveryPointOfTheRunThenTheNextDayAndTheRerun) {
  plat::FakeEnv once;
  Build(once);
  if (HasFatalFailure()) return;
  const Files initial = State(once);
  int changes = 0, syncs = 0, writes = 0;
  {
    fixture::ScopedFaults counting(once);
    ASSERT_EQ(lumi::LumitorMain(Args()), 0) << once.console;
    changes = counting.Changes();
    syncs = counting.Syncs();
    writes = counting.Calls(plat::FileOp::WriteAt);
    // The database is written through the Env.
    ASSERT_GT(counting.Calls(plat::FileOp::WriteAt, "lumitor.db"), 0);
  }
  plat::SetEnv(&once);
  const Files reference = State(once);
  ASSERT_NE(reference.at("/bbs/lumitor.db"), initial.count("/bbs/lumitor.db") ? initial.at("/bbs/lumitor.db") : "");
  ASSERT_TRUE(reference.count("/bbs/lumifame.ans"));
  ASSERT_TRUE(reference.count("/www/week.json"));
  ASSERT_NE(reference.at("/www/top.html"), "last week's page");

  // The process vanishes at each change and at each sync, with the disk's cache intact or lost.
  for (bool power : {false, true}) {
    for (int n = 1; n <= changes + syncs + 1; ++n) {
      const bool at_change = n <= changes;
      for (int cut = 0; cut < (power ? 3 : 1); ++cut) {
        SCOPED_TRACE(std::string(power ? "power cut " : "vanished ") +
                     (at_change ? "at change " + std::to_string(n) : "at sync " + std::to_string(n - changes)) +
                     (power ? " cut " + std::to_string(cut) : ""));
        plat::FakeEnv env;
        Build(env);
        if (HasFatalFailure()) return;
        if (power) env.TrackDurability();
        {
          fixture::ScopedFaults dying(env);
          dying.DieAtChange(at_change ? n : 0);
          dying.DieAtSync(!at_change && n <= changes + syncs ? n - changes : 0);
          if (n <= changes + syncs) {
            EXPECT_THROW(lumi::LumitorMain(Args()), plat::Vanished);
          } else {
            EXPECT_EQ(lumi::LumitorMain(Args()), 0);
          }
        }
        // Unsynced bytes lost or kept as zeros, with none or all of the unsynced names.
        if (power) env.CutPower(cut == 1, cut == 2 ? ~uint64_t{0} : 0);
        EXPECT_EQ(LongNames(env), "");
        Recovered(env, initial, reference);
      }
    }
  }

  // The disk is full at each write: the run fails and changes nothing, or the database's own write
  // failed and the week is published without its history, the database holding what it held.
  for (int n = 1; n <= writes; ++n) {
    SCOPED_TRACE("disk full at write " + std::to_string(n));
    plat::FakeEnv env;
    Build(env);
    if (HasFatalFailure()) return;
    int code = 0;
    {
      fixture::ScopedFaults full(env);
      full.FailNth(plat::FileOp::WriteAt, n, plat::kDiskWrite);
      code = lumi::LumitorMain(Args());
    }
    EXPECT_NE(code, 0);
    plat::SetEnv(&env);
    if (env.console.find("published without its history") != std::string::npos) {
      EXPECT_NE(env.console.find("The week was published without its history: lumitor.db: database or disk is full."),
                std::string::npos)
          << env.console;
      EXPECT_EQ(Rows(), initial.count("/bbs/lumitor.db") ? initial.at("/bbs/lumitor.db") : Rows()) << env.console;
      EXPECT_EQ(LongNames(env), "");
      continue;
    }
    EXPECT_EQ(fixture::Diff(initial, State(env)), "") << env.console;
    Start(env, Args());
    plat::SetEnv(&env);
    EXPECT_EQ(fixture::Diff(reference, State(env)), "") << env.console;
  }
}

// A stop signal (the unit's stop, SIGTERM) arrives at each call of the Env on lumitor.db in turn.
// Whatever the history's step was doing ends at once: the step fails as a database that cannot be
// written does, and the week is published, with code 1, the database holding what it held. A stop
// that comes once the history's step is done undoes the run.
class StopAtDatabaseCall : public fixture::ScopedFaults {
 public:
  StopAtDatabaseCall(plat::FakeEnv& env, int nth) : fixture::ScopedFaults(env), env_(env), nth_(nth) {}
  int calls = 0;

  int OpenOwn(const std::string& path, bool write, plat::Handle* h, plat::EntryInfo* info) override {
    Call(path);
    int code = fixture::ScopedFaults::OpenOwn(path, write, h, info);
    if (code == plat::kOk && Ours(path)) ours_.push_back(*h);
    return code;
  }
  int CreateShared(const std::string& path, plat::Handle* h) override {
    Call(path);
    int code = fixture::ScopedFaults::CreateShared(path, h);
    if (code == plat::kOk && Ours(path)) ours_.push_back(*h);
    return code;
  }
  int Inspect(const std::string& path, plat::EntryInfo* info) override {
    Call(path);
    return fixture::ScopedFaults::Inspect(path, info);
  }
  int Remove(const std::string& path) override {
    Call(path);
    return fixture::ScopedFaults::Remove(path);
  }
  int ReadAt(plat::Handle h, uint64_t off, void* buf, size_t n, size_t* got) override {
    Call(h);
    return fixture::ScopedFaults::ReadAt(h, off, buf, n, got);
  }
  int WriteAt(plat::Handle h, uint64_t off, const void* buf, size_t n) override {
    Call(h);
    return fixture::ScopedFaults::WriteAt(h, off, buf, n);
  }
  int Sync(plat::Handle h) override {
    Call(h);
    return fixture::ScopedFaults::Sync(h);
  }
  int TryLockRange(plat::Handle h, uint64_t off, uint64_t len, RangeKind kind) override {
    Call(h);
    return fixture::ScopedFaults::TryLockRange(h, off, len, kind);
  }
  int Close(plat::Handle h) override {
    ours_.erase(std::remove(ours_.begin(), ours_.end(), h), ours_.end());
    return fixture::ScopedFaults::Close(h);
  }

 private:
  static bool Ours(const std::string& path) { return path.find("lumitor.db") != std::string::npos; }
  void Call(const std::string& path) {
    if (Ours(path)) Arrive();
  }
  void Call(plat::Handle h) {
    if (std::find(ours_.begin(), ours_.end(), h) != ours_.end()) Arrive();
  }
  void Arrive() {
    if (++calls == nth_) env_.stop_signal = SIGTERM;
  }
  plat::FakeEnv& env_;
  int nth_;
  std::vector<plat::Handle> ours_;
};

TEST_P(ExtrasSweep, AStopAtEachCallOnTheDatabasePublishesTheWeekWithoutItOrUndoesTheRun) {
  plat::FakeEnv once;
  Build(once);
  if (HasFatalFailure()) return;
  const Files initial = State(once);
  int calls = 0;
  {
    StopAtDatabaseCall counting(once, 0);
    ASSERT_EQ(lumi::LumitorMain(Args()), 0) << once.console;
    calls = counting.calls;
  }
  ASSERT_GT(calls, 10);
  int published = 0, undone = 0;
  for (int n = 1; n <= calls; ++n) {
    SCOPED_TRACE("SIGTERM at the database's call " + std::to_string(n));
    plat::FakeEnv env;
    Build(env);
    if (HasFatalFailure()) return;
    int code = 0;
    {
      StopAtDatabaseCall stopping(env, n);
      code = lumi::LumitorMain(Args());
    }
    plat::SetEnv(&env);
    const Files state = State(env);
    if (env.console.find("The week was published without its history: lumitor.db: ") != std::string::npos) {
      ++published;
      EXPECT_EQ(code, 1) << env.console;
      EXPECT_EQ(state.count("/bbs/lumitor.db") ? state.at("/bbs/lumitor.db") : "",
                initial.count("/bbs/lumitor.db") ? initial.at("/bbs/lumitor.db") : "")
          << env.console;
      EXPECT_NE(state.at("/www/week.json").find("\"date\": \"2024-03-05\""), std::string::npos);
      EXPECT_FALSE(env.HasFile("/bbs/lumitor.jnl"));
      EXPECT_EQ(LongNames(env), "");
    } else {
      ++undone;
      EXPECT_NE(env.console.find("The run was stopped and undone."), std::string::npos) << env.console;
      EXPECT_EQ(code, 128 + SIGTERM);
      EXPECT_EQ(fixture::Diff(initial, state), "") << env.console;
    }
  }
  EXPECT_GT(published, 0);
  EXPECT_GT(undone, 0);
}

const ExtrasRun kRuns[] = {
    {"FirstWeek", 0, false},
    {"SecondWeek", 1, false},
    {"ForcedAgain", 1, true},
};

// Everything the run writes is journaled in the journal's one first write: the journal is synced
// once, each file that the run changes or makes once, and the BBS folder once at the journal's first
// write, once at the commit and once when the backups go. The page's folder is synced twice: with
// the journal's first write (its new files' names and its backups), and once the commit has lasted
// (its renames and the backups' removal together).
TEST_P(ExtrasSweep, EachChangedFileAndEachFolderIsSyncedOnce) {
  plat::FakeEnv env;
  Build(env);
  if (HasFatalFailure()) return;
  fixture::ScopedFaults counting(env);
  ASSERT_EQ(lumi::LumitorMain(Args()), 0) << env.console;
  int files = 0;
  for (const char* path : {"lumitor.jnl", "users.dat", "headers.dat", "msgtext.dat", "lumitor.db", "lumitor.$an",
                           "lumitor.$as", "lumifame.$an", "lumifame.$as", "/www/top.html.new", "/www/week.json.new"}) {
    EXPECT_EQ(counting.Calls(plat::FileOp::Sync, path), 1) << path;
    files += counting.Calls(plat::FileOp::Sync, path);
  }
  const int www = counting.Calls(plat::FileOp::Sync, "/www") - counting.Calls(plat::FileOp::Sync, "/www/");
  EXPECT_EQ(www, 2);
  EXPECT_EQ(counting.Syncs() - files - www, 3) << "the BBS folder's";
}

INSTANTIATE_TEST_SUITE_P(Runs, ExtrasSweep, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<ExtrasRun>& info) { return std::string(info.param.name); });

}  // namespace
