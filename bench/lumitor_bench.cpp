// A forced weekly run of the real program, stripped as a package installs it, on a generated BBS of
// 10,000 users, 5,000 of them rankable, with a leechers.dat of 200 lines and the weekly message on;
// beside it the time to start the program without a run, the steps of the run inside this process
// (without the write-back into the executable), the time to read the same files once, and the
// durable floor (lumitor_floor, bench/durable_floor.cpp): the I/O that no run which survives a power
// cut can avoid, in a process of its own. Run and floor are timed in turns, round after round, and
// compared by their medians; the syncs of each are counted with strace.
//
//   build/bench/lumitor_bench                 # figures
//   build/bench/lumitor_bench --benchmark_min_time=0   # one pass
//   build/bench/lumitor_bench --versus-floor=15        # run against floor: medians of 15 rounds, syncs
//   build/bench/lumitor_bench --list-versus-list=15    # a 100 MB leechers.dat against 20 lines
//   build/bench/lumitor_bench --summary=5              # the four goals side by side, medians of 5
//                                                      # rounds each: extras on against the extras
//                                                      # floor, 1,000 weeks of history against 10,
//                                                      # 1,000,000 users against the floor, the
//                                                      # 100 MB list against 20 lines; exit 1 when
//                                                      # one is not met
//   build/bench/lumitor_bench --weeks-versus-weeks=15  # the summary's second pair alone: 1,000 weeks
//                                                      # of history against 10, medians of 15 rounds;
//                                                      # =15,3000,52: 3,000 weeks against 52
//   build/bench/lumitor_bench --million-versus-floor=5 # run against floor on 1,000,000 users:
//                                                      # medians of 5 rounds, most memory of each
//   build/bench/lumitor_bench --check-syscalls=2000    # exit 1 unless a forced run makes fewer
//   build/bench/lumitor_bench --check-floor            # exit 1 unless the floor and the stripped
//                                                      # program do their work (no timing)
//   build/bench/lumitor_bench --check-syncs            # exit 1 if the run syncs more than the floor
//                                                      # (=extras: every extra on, against the
//                                                      # extras floor)
//   build/bench/lumitor_bench --make-bbs               # only make the BBS folder as a run finds it,
//                                                      # and name it;
//                                                      # =extras: every extra on over 10 weeks of
//                                                      # history, =history: over 1,000 weeks, =N:
//                                                      # over N weeks,
//                                                      # =million: 1,000,000 users
//   build/bench/lumitor_bench --make-million-bbs       # the same as --make-bbs=million
//   build/bench/lumitor_bench --viewer                 # lumitor-view message on a base of 1,000,000
//                                                      # messages against reading its header and
//                                                      # lines, and its memory against a base of
//                                                      # one; exit 1 when the memory grows
//   build/bench/lumitor_bench --editor                 # the bytes of lumitor /C's first draw and
//                                                      # of a typed character against their bounds;
//                                                      # exit 1 over the goals (1.5 times, 1 byte)
//
// The BBS folder is made under $TMPDIR (or /tmp): time it on the file system a BBS lives on.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures.h"
#include "bbs_run.h"
#include "lumitor_copy.h"
#include "stored_area_file.h"
#include "console/credits.h"
#include "console/output.h"
#include "dos/console.h"
#include "history/history.h"
#include "history/history_db.h"
#include "os/fake_env.h"
#include "os/posix_env.h"
#include "term/render.h"
#include "ranking/ranking.h"
#include "reports/bulletins.h"
#include "reports/fame.h"
#include "run/lumitor.h"
#include "settings/config_screen.h"
#include "settings/stored_area.h"
#include "users/user_file.h"

namespace {

namespace fs = std::filesystem;

constexpr int kUsers = 10000;
constexpr int kLeecherLines = 200;
constexpr int kRounds = 11;  // of run and floor in turns, for the medians
constexpr int kSummaryRounds = 5;  // of each of the summary's four pairs
constexpr const char* kMsgbase = "CONF2/msgbase";

constexpr const char* kStderrFile = "bench-stderr.txt";

// What the last program started in `dir` wrote to its standard error.
std::string LastStderr(const std::string& dir) {
  std::ifstream in(dir + "/" + kStderrFile);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.empty() ? "" : ": " + text.substr(0, text.find_last_not_of('\n') + 1);
}

// A program's own time and the most memory that it held, as lumitor_measure (bench/measure.cpp)
// tells them: what the system says of a program that this process starts counts this process's
// own size in, and the bench holds BBS folders of millions of users.
struct Usage {
  double ms = 0;
  long max_rss_kb = 0;
};

// Starts `program` in `dir` the way a shell starts it, without copying this process's memory
// first; its output goes to `out` (a file name). Answers its exit code, -1 when it did not exit.
// With `usage`, the program is started through lumitor_measure, which fills it in.
int Spawn(const std::string& dir, const std::string& program, const std::vector<std::string>& args,
          const std::string& out = "/dev/null", Usage* usage = nullptr) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Every run says its one line on the standard error: kept beside the BBS, for a failure to show.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir + "/" + kStderrFile).c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::string report = dir + "/bench-measure.txt";
  std::vector<std::string> words;
  if (usage != nullptr) words = {LUMITOR_MEASURE_BIN, report};
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int err = posix_spawn(&pid, words[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  if (usage != nullptr) {
    double seconds = -1;
    long kb = -1;
    if (FILE* in = std::fopen(report.c_str(), "r")) {
      if (std::fscanf(in, "%lf %ld", &seconds, &kb) != 2) seconds = -1;
      std::fclose(in);
    }
    std::remove(report.c_str());
    if (seconds < 0) throw std::runtime_error("lumitor_measure told nothing of " + program);
    *usage = {seconds * 1e3, kb};
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What a bench BBS holds beside its users: the message is always on; `extras` turns the history,
// the hall of fame, the page and the JSON file on (the page and the JSON file in www/), over a
// lumitor.db of `weeks` earlier weeks.
struct BbsShape {
  int users = kUsers;
  bool extras = false;
  int weeks = 0;
};

// Above this many users, users.dat is kept in a file beside the BBS instead of in memory.
constexpr int kUsersInMemory = 100000;

constexpr const char* kWebPage = "www/week.html";
constexpr const char* kJsonFile = "www/week.json";
// What the extras floor appends to lumitor.db for the week's row: one page of the database.
constexpr int kRowBytes = 4096;
// The callers who take turns at the top of the tables.
constexpr int kRegulars = 40;

// The week `ago` weeks before today, with its tables as a board has them: nine places held by a
// few dozen regular callers in turn, who come back week after week, and one by a newcomer.
lumi::HistoryRun PastWeek(int ago, int users) {
  using namespace std::chrono;
  const year_month_day day{floor<days>(system_clock::now()) - days(7 * ago)};
  lumi::HistoryRun run;
  run.date = lumi::IsoDate(int(day.year()), static_cast<int>(unsigned(day.month())), static_cast<int>(unsigned(day.day())));
  run.forced = true;
  run.upload_megs = 1000 + ago % 300;
  run.download_megs = 2000 + ago % 500;
  const int rankable = users / 2;
  for (int board = 0; board < 2; ++board) {
    auto& places = board == 0 ? run.uploaders : run.downloaders;
    for (int p = 1; p <= 10; ++p) {
      const int user = p < 10 ? 2 * ((ago * 3 + p * 7 + board * 5) % kRegulars) : 2 * ((ago * 37 + board) % rankable);
      char name[32];
      std::snprintf(name, sizeof name, "CALLER NUMBER %05d", user);
      places.push_back({p, name, "SOMEWHERE " + std::to_string(user % 97), int64_t{50000000} - p * 100000 - ago});
    }
  }
  run.winner = run.uploaders.front().name;
  return run;
}

struct Bbs {
  BbsShape shape;
  std::string dir;
  std::string users_dat;
  std::string headers_dat;
  std::string msgtext_dat;
  std::string leechers_dat;
  std::string history_db;  // lumitor.db as each run finds it; empty: none
  std::vector<std::string> floor_args;  // the sizes of what one forced run writes
  bool keep = false;

  explicit Bbs(BbsShape shape_ = {}) : shape(shape_) {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/lumitor-bench-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp " + tmpl);
    dir = tmpl;
    // Of every two users one is rankable; of the others most are excluded and one in fifty is a
    // leecher. Half of the 200 lines name nobody.
    // A large users.dat goes to a file of its own piece by piece, never whole in this process: what
    // a program started from here holds at most counts what this process held when it started it.
    const bool on_disk = shape.users > kUsersInMemory;
    std::ofstream pristine;
    if (on_disk) pristine.open(PristineUsers(), std::ios::binary | std::ios::trunc);
    std::string records;
    std::string leechers;
    int leecher_count = 0;
    for (int i = 0; i < shape.users; ++i) {
      fixture::User u;
      char name[32];
      std::snprintf(name, sizeof name, "CALLER NUMBER %05d", i);
      u.name = name;
      u.location = "SOMEWHERE " + std::to_string(i % 97);
      u.upload_base = 1000000 + i;
      u.download_base = 2000000 + 3 * i;
      u.upload = u.upload_base + static_cast<int32_t>(int64_t{i} * 7919 % 50000000) - 1000000;
      u.download = u.download_base + static_cast<int32_t>(int64_t{i} * 104729 % 80000000);
      if (i % 2 == 1) {
        if (leecher_count < kLeecherLines / 2 && i % 50 == 1) {
          leechers += std::string(name) + "\r\n";
          ++leecher_count;
        } else {
          u.excluded = 1;
        }
      }
      records += fixture::UserRecord(u, i);
      if (on_disk && records.size() >= (4u << 20)) pristine << records, records.clear();
    }
    for (int i = leecher_count; i < kLeecherLines; ++i) leechers += "Nobody Of That Name " + std::to_string(i) + "\r\n";
    if (on_disk) {
      pristine << records;
      pristine.close();
      if (!pristine) throw std::runtime_error("cannot write " + PristineUsers());
    } else {
      users_dat = std::move(records);
    }
    // The conference of the weekly message, with a few hundred messages in it already.
    for (int m = 0; m < 300; ++m) {
      fixture::Header h;
      h.subject = "Message " + std::to_string(m);
      h.text_start = 3 * m;
      h.text_end = 3 * m + 3;
      headers_dat += fixture::MessageHeader(h, m);
      msgtext_dat += fixture::MessageLines({"Hello from " + std::to_string(m), "Upload often.", ""});
    }
    fs::create_directories(dir + "/" + kMsgbase);
    leechers_dat = leechers;
    fixture::WriteFile(dir + "/leechers.dat", leechers);
    fixture::WriteFile(dir + "/express.cf0", fixture::ExpressCf0({{2, "CONF2"}}));
    lumi::SettingsBlock settings = fixture::QuietSettings();
    settings.MakeMessage = 1;
    settings.MessageConference = 2;
    fixture::InstallLumitor(LUMITOR_STRIPPED_BIN, dir + "/lumitor", settings);
    if (shape.extras) {
      for (auto [name, value] : {std::pair{"KeepHistory", "1"}, {"MakeFame", "1"}, {"WebPage", kWebPage}, {"JsonFile", kJsonFile}})
        fixture::SetStoredSetting(dir + "/lumitor", name, value);
      fs::create_directories(dir + "/www");
      MakeHistory();
    }
    Restore();
    // One forced run gives the sizes that the floor writes: both bulletins and the message, and
    // the extra files.
    if (Spawn(dir, "./lumitor", {"/F"}) != 0) throw std::runtime_error("lumitor /F failed in " + dir + LastStderr(dir));
    const auto lines = (fs::file_size(dir + "/" + kMsgbase + "/msgtext.dat") - msgtext_dat.size()) / 81;
    floor_args = {"--msgbase=" + std::string(kMsgbase),
                  "--ans-bytes=" + std::to_string(fs::file_size(dir + "/lumitor.ans")),
                  "--asc-bytes=" + std::to_string(fs::file_size(dir + "/lumitor.asc")),
                  "--message-lines=" + std::to_string(lines)};
    if (shape.extras) {
      for (std::string file : {std::string(lumi::kFameAnsiFile), std::string(lumi::kFamePlainFile), std::string(kWebPage),
                               std::string(kJsonFile)})
        floor_args.push_back("--stage=" + file + ":" + std::to_string(fs::file_size(dir + "/" + file)));
      floor_args.push_back("--append=" + std::string(lumi::kHistoryFile) + ":" + std::to_string(kRowBytes));
    }
  }
  ~Bbs() {
    if (!keep) fs::remove_all(dir);
  }

  // lumitor.db of the shape's weeks, as the history itself writes it, kept for every restore.
  void MakeHistory() {
    const std::string path = dir + "/" + std::string(lumi::kHistoryFile);
    auto env = plat::MakePosixEnv();
    plat::SetEnv(env.get());
    lumi::HistoryDb db;
    plat::Status failure = db.Open(path);
    for (int ago = shape.weeks; ago >= 1 && failure.ok(); --ago) failure = db.AddRun(PastWeek(ago, shape.users));
    db.Close();
    plat::SetEnv(nullptr);
    if (!failure.ok()) throw std::runtime_error("making the history: " + failure.cause());
    history_db = fixture::ReadFile(path);
  }

  // Puts back the files that a run or the floor changes, and puts them on the disk, so that each
  // one starts from the same folder with nothing of the other still to be written.
  std::string PristineUsers() const { return dir + "/users.pristine"; }

  void Restore() const {
    if (shape.users > kUsersInMemory)
      fs::copy_file(PristineUsers(), dir + "/users.dat", fs::copy_options::overwrite_existing);
    else
      fixture::WriteFile(dir + "/users.dat", users_dat);
    fixture::WriteFile(dir + "/" + kMsgbase + "/headers.dat", headers_dat);
    fixture::WriteFile(dir + "/" + kMsgbase + "/msgtext.dat", msgtext_dat);
    if (shape.extras) {
      const std::string db = dir + "/" + std::string(lumi::kHistoryFile);
      for (const char* side : {"j", "-journal", "-wal", "-shm"}) fs::remove(db + side);
      fixture::WriteFile(db, history_db);
    }
    ::sync();
  }

  int Run(const char* arg, const std::string& out = "/dev/null", Usage* usage = nullptr) const {
    return Spawn(dir, "./lumitor", {arg}, out, usage);
  }
  int Floor(const std::vector<std::string>& extra = {}, const std::string& out = "/dev/null",
            Usage* usage = nullptr) const {
    std::vector<std::string> args = floor_args;
    args.insert(args.end(), extra.begin(), extra.end());
    return Spawn(dir, LUMITOR_FLOOR_BIN, args, out, usage);
  }
};

Bbs& TheBbs() {
  static Bbs bbs;
  return bbs;
}

void ReadWhole(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error("open " + path);
  static char buf[1 << 16];
  ssize_t n;
  size_t total = 0;
  while ((n = read(fd, buf, sizeof buf)) > 0) total += static_cast<size_t>(n);
  close(fd);
  benchmark::DoNotOptimize(total);
}

std::string Quote(const std::string& s) { return fixture::ShellQuote(s); }

// The system calls that `command` (a shell command run in the BBS folder) makes, by strace's count
// of the calls in `filter` (all with an empty one); its whole table in `table`. -1 when strace
// cannot run here or the command fails.
long CountCalls(const Bbs& bbs, const std::string& command, const std::string& filter, std::string* table = nullptr) {
  bbs.Restore();
  std::string report = bbs.dir + "/strace.txt";
  std::string cmd = "cd " + Quote(bbs.dir) + " && strace -f -c -o " + Quote(report) +
                    (filter.empty() ? "" : " -e trace=" + filter) + " " + command + " >/dev/null 2>&1";
  int rc = std::system(cmd.c_str());
  std::string text = fs::exists(report) ? fixture::ReadFile(report) : "";
  fs::remove(report);
  if (rc != 0) return -1;
  if (table != nullptr) *table = text;
  // The last line: "100.00  seconds  usecs/call  calls  [errors]  total". No call at all leaves
  // the table without one.
  std::istringstream lines(text);
  std::string line;
  long calls = 0;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    if (w.size() >= 5 && w.back() == "total") calls = std::stol(w[3]);
  }
  return calls;
}

constexpr const char* kSyncCalls = "fsync,fdatasync,sync_file_range,syncfs,sync";

std::string ForcedRunCommand() { return "./lumitor /F"; }
std::string FloorCommand(const Bbs& bbs) {
  std::string cmd = Quote(LUMITOR_FLOOR_BIN);
  for (const std::string& a : bbs.floor_args) cmd += " " + Quote(a);
  return cmd;
}

long ForcedRunSyscalls(std::string* table = nullptr) { return CountCalls(TheBbs(), ForcedRunCommand(), "", table); }
long ForcedRunSyncs(const Bbs& bbs = TheBbs()) { return CountCalls(bbs, ForcedRunCommand(), kSyncCalls); }
long FloorSyncs(const Bbs& bbs = TheBbs()) { return CountCalls(bbs, FloorCommand(bbs), kSyncCalls); }

// Run and floor in turns, each from the restored folder: the median time of each, in ms.
struct Versus {
  double run_ms = 0;
  double floor_ms = 0;
  int rounds = 0;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n == 0 ? 0 : (n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// One side of a pair timed in turns: the BBS that it restores first, and what it starts, which
// answers its exit code and puts its time and memory in its argument.
struct Side {
  const Bbs* bbs;
  std::function<int(Usage* usage)> start;
  std::string what;  // for a failure
};

struct Pair {
  double a_ms = 0, b_ms = 0;
  long a_kb = 0, b_kb = 0;  // the most memory of each, in KiB
  int rounds = 0;
};

// Both sides in turns, each from its restored folder: the median time of each, in ms.
Pair Alternate(int rounds, const Side& a, const Side& b) {
  std::vector<double> ms[2];
  long kb[2] = {0, 0};
  for (int i = 0; i < rounds; ++i) {
    // Which goes first changes every round, so that neither always follows the other.
    for (int turn = 0; turn < 2; ++turn) {
      const int which = (turn == 0) == (i % 2 == 0) ? 0 : 1;
      const Side& side = which == 0 ? a : b;
      side.bbs->Restore();
      Usage usage;
      if (side.start(&usage) != 0) throw std::runtime_error(side.what + " failed" + LastStderr(side.bbs->dir));
      ms[which].push_back(usage.ms);
      kb[which] = std::max(kb[which], usage.max_rss_kb);
    }
  }
  return {Median(ms[0]), Median(ms[1]), kb[0], kb[1], rounds};
}

Side ForcedRun(const Bbs& bbs) {
  return {&bbs, [&bbs](Usage* usage) { return bbs.Run("/F", "/dev/null", usage); }, "lumitor /F in " + bbs.dir};
}
Side FloorRun(const Bbs& bbs) {
  return {&bbs, [&bbs](Usage* usage) { return bbs.Floor({}, "/dev/null", usage); }, "lumitor_floor in " + bbs.dir};
}

Versus RunAgainstFloor(int rounds) {
  Pair p = Alternate(rounds, ForcedRun(TheBbs()), FloorRun(TheBbs()));
  return {p.a_ms, p.b_ms, rounds};
}

void BM_ForcedWeeklyRun(benchmark::State& state) {
  Bbs& bbs = TheBbs();
  for (auto _ : state) {
    state.PauseTiming();
    bbs.Restore();
    state.ResumeTiming();
    if (bbs.Run("/F") != 0) state.SkipWithError("lumitor /F failed");
  }
  state.counters["users"] = kUsers;
  state.counters["syscalls"] = static_cast<double>(ForcedRunSyscalls());
}
BENCHMARK(BM_ForcedWeeklyRun)->UseRealTime()->Unit(benchmark::kMillisecond);

// Start-up and the end of the program without any work: what every run costs anyway.
void BM_StartOnly(benchmark::State& state) {
  Bbs& bbs = TheBbs();
  for (auto _ : state)
    if (bbs.Run("/?") != 0) state.SkipWithError("lumitor /? failed");
}
BENCHMARK(BM_StartOnly)->UseRealTime()->Unit(benchmark::kMillisecond);

// The ranking steps and the bulletins, then the reset, on the real files inside this process.
void BM_RunSteps(benchmark::State& state) {
  Bbs& bbs = TheBbs();
  std::string here = fs::current_path().string();
  fs::current_path(bbs.dir);
  auto env = plat::MakePosixEnv();
  plat::SetEnv(env.get());
  lumi::StoredArea = lumi::DefaultStoredArea;
  lumi::Settings = fixture::QuietSettings();
  lumi::ShowProgress = false;  // as the program sets it from ScreenOutput
  lumi::Ranking ranking;
  for (auto _ : state) {
    state.PauseTiming();
    fixture::WriteFile(bbs.dir + "/users.dat", bbs.users_dat);
    auto run_files = std::make_unique<lumi::RunFiles>();
    lumi::OpenRunFiles(*run_files);
    ranking = lumi::Ranking{};
    state.ResumeTiming();
    lumi::ComputeWeekTotals(ranking, *run_files);
    lumi::LoadEntries(ranking, *run_files);
    lumi::SortTopUploaders(ranking);
    lumi::SortTopDownloaders(ranking);
    lumi::StagedFiles files;
    lumi::WriteBulletins(files, ranking);
    if (state.range(0)) lumi::ResetWeekBaselines();
    lumi::FreeEntries(ranking);
    lumi::CloseRunFiles(*run_files);
  }
  state.counters["rankable"] = ranking.EntryCount;
  plat::SetEnv(nullptr);
  fs::current_path(here);
}
BENCHMARK(BM_RunSteps)->ArgName("with_reset")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The durable floor alone, as its own process.
void BM_Floor(benchmark::State& state) {
  Bbs& bbs = TheBbs();
  for (auto _ : state) {
    state.PauseTiming();
    bbs.Restore();
    state.ResumeTiming();
    if (bbs.Floor() != 0) state.SkipWithError("lumitor_floor failed");
  }
  state.counters["syncs"] = static_cast<double>(FloorSyncs());
}
BENCHMARK(BM_Floor)->UseRealTime()->Unit(benchmark::kMillisecond);

// A forced run and the floor in turns, so that both see the same machine: "ratio" is the run's
// median time over the floor's (the goal: 1.25 at most), with the syncs of each (the goal: the run
// makes no more than the floor). The figures are printed, never judged.
void BM_RunVersusFloor(benchmark::State& state) {
  Versus v;
  for (auto _ : state) v = RunAgainstFloor(kRounds);
  state.counters["rounds"] = v.rounds;
  state.counters["run_ms"] = v.run_ms;
  state.counters["floor_ms"] = v.floor_ms;
  state.counters["ratio"] = v.run_ms / v.floor_ms;
  state.counters["run_syncs"] = static_cast<double>(ForcedRunSyncs());
  state.counters["floor_syncs"] = static_cast<double>(FloorSyncs());
}
BENCHMARK(BM_RunVersusFloor)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ReadFilesOnce(benchmark::State& state) {
  Bbs& bbs = TheBbs();
  for (auto _ : state) {
    ReadWhole(bbs.dir + "/users.dat");
    ReadWhole(bbs.dir + "/leechers.dat");
  }
}
BENCHMARK(BM_ReadFilesOnce)->UseRealTime()->Unit(benchmark::kMillisecond);

// The exclusion list at two sizes on the same 10,000 users: 20 lines (10 of them listing a rankable
// user, 10 nobody) and the same 20 lines behind 100 MB of names that list nobody, each of them as
// long as every user's name, so that no line is passed over by its length alone. Forced runs with
// either list in turns: the median time and the most memory of each.
constexpr uint64_t kLongListBytes = 100000000;

struct ListVersus {
  double short_ms = 0, long_ms = 0;
  long short_kb = 0, long_kb = 0;
  int rounds = 0;
};

ListVersus ShortListAgainstLong(int rounds) {
  const Bbs& bbs = TheBbs();
  const std::string short_path = bbs.dir + "/leechers.short", long_path = bbs.dir + "/leechers.long";
  std::string twenty;
  for (int i = 1, listed = 0; listed < 10; i += 50, ++listed) {
    char name[32];
    std::snprintf(name, sizeof name, "caller number %05d", i);  // a rankable user, in lower case
    twenty += std::string(name) + "\r\n";
  }
  for (int i = 0; i < 10; ++i) twenty += "Nobody Of That Name " + std::to_string(i) + "\r\n";
  fixture::WriteFile(short_path, twenty);
  {
    std::ofstream out(long_path, std::ios::binary);
    std::string piece;
    uint64_t written = 0;
    for (int i = 0; written < kLongListBytes - twenty.size(); ++i) {
      char line[32];
      std::snprintf(line, sizeof line, "LEECH NUMBER %06d\r\n", i % 1000000);  // 19 characters, as the users'
      piece += line;
      if (piece.size() >= (1 << 20)) written += piece.size(), out << piece, piece.clear();
    }
    out << piece << twenty;
  }
  std::vector<double> ms[2];
  long kb[2] = {0, 0};
  const std::string list = bbs.dir + "/leechers.dat";
  for (int i = 0; i < rounds; ++i) {
    for (int side = 0; side < 2; ++side) {
      const int which = (side == 0) == (i % 2 == 0) ? 0 : 1;  // 0: the short list
      bbs.Restore();
      fs::remove(list);
      fs::create_hard_link(which == 0 ? short_path : long_path, list);
      Usage usage;
      if (bbs.Run("/F", "/dev/null", &usage) != 0)
        throw std::runtime_error("lumitor /F failed with a leechers.dat of " + std::to_string(fs::file_size(list)) + " bytes" + LastStderr(bbs.dir));
      ms[which].push_back(usage.ms);
      kb[which] = std::max(kb[which], usage.max_rss_kb);
    }
  }
  fs::remove(list);
  fs::remove(short_path);
  fs::remove(long_path);
  fixture::WriteFile(list, bbs.leechers_dat);
  return {Median(ms[0]), Median(ms[1]), kb[0], kb[1], rounds};
}

// "ratio" is the run's median time with the 100 MB list over the time with the 20 lines (the goal:
// 2 at most); the memory of each in KiB (the goal: no more for the long list). Printed, never judged.
void BM_LongListVersusShort(benchmark::State& state) {
  ListVersus v;
  for (auto _ : state) v = ShortListAgainstLong(static_cast<int>(state.range(0)));
  state.counters["rounds"] = v.rounds;
  state.counters["short_ms"] = v.short_ms;
  state.counters["long_ms"] = v.long_ms;
  state.counters["ratio"] = v.long_ms / v.short_ms;
  state.counters["short_kb"] = static_cast<double>(v.short_kb);
  state.counters["long_kb"] = static_cast<double>(v.long_kb);
}
BENCHMARK(BM_LongListVersusShort)->Arg(5)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

int ListVersusList(int rounds) {
  ListVersus v = ShortListAgainstLong(rounds);
  std::printf("forced run on %d users, 20-line leechers.dat: median %.2f ms of %d rounds, %ld KiB at most\n",
              kUsers, v.short_ms, v.rounds, v.short_kb);
  std::printf("forced run on %d users, 100 MB leechers.dat: median %.2f ms of %d rounds, %ld KiB at most\n",
              kUsers, v.long_ms, v.rounds, v.long_kb);
  std::printf("ratio %.3f (goal: 2 at most); memory %+ld KiB (goal: none more for the long list)\n",
              v.long_ms / v.short_ms, v.long_kb - v.short_kb);
  return 0;
}

std::string Count(long n) { return n < 0 ? std::string("not counted (no strace)") : std::to_string(n); }

int VersusFloor(int rounds) {
  Versus v = RunAgainstFloor(rounds);
  long run_syncs = ForcedRunSyncs();
  long floor_syncs = FloorSyncs();
  std::printf("forced run on %d users: median %.2f ms of %d rounds, %s syncs\n", kUsers, v.run_ms, v.rounds,
              Count(run_syncs).c_str());
  std::printf("durable floor:           median %.2f ms of %d rounds, %s syncs\n", v.floor_ms, v.rounds,
              Count(floor_syncs).c_str());
  std::printf("ratio %.3f (goal: 1.25 at most); syncs %s against %s (goal: no more than the floor)\n",
              v.run_ms / v.floor_ms, Count(run_syncs).c_str(), Count(floor_syncs).c_str());
  return 0;
}

// The BBS of 10,000 users with every extra on, over 10 weeks of history and over 1,000, and the one of
// 1,000,000 users; each made once, when it is first needed.
constexpr int kFewWeeks = 10;
constexpr int kManyWeeks = 1000;
constexpr int kMillion = 1000000;

Bbs& ExtrasBbs() {
  static Bbs bbs({kUsers, true, kFewWeeks});
  return bbs;
}
Bbs& LongHistoryBbs() {
  static Bbs bbs({kUsers, true, kManyWeeks});
  return bbs;
}
Bbs& MillionBbs() {
  static Bbs bbs({kMillion, false, 0});
  return bbs;
}

// One line of the summary: the measured side against its base, their medians and ratio against
// the goal, and beside it the syncs (when they count) and the memory (when it has a goal).
struct Line {
  std::string what, against;
  Pair pair;
  double goal = 0;
  long a_syncs = -2, b_syncs = -2;  // -2: no goal for the syncs; -1: not counted (no strace)
  std::string memory;               // the memory's figures and goal, or empty
  bool memory_met = true;
};

Line MakeLine(std::string what, std::string against, Pair pair, double goal, long a_syncs = -2, long b_syncs = -2) {
  Line l;
  l.what = std::move(what);
  l.against = std::move(against);
  l.pair = pair;
  l.goal = goal;
  l.a_syncs = a_syncs;
  l.b_syncs = b_syncs;
  return l;
}

const char* Met(bool met) { return met ? "met" : "NOT MET"; }

bool PrintLine(const Line& l) {
  const double ratio = l.pair.a_ms / l.pair.b_ms;
  bool met = ratio <= l.goal;
  std::printf("%s against %s: %.2f ms / %.2f ms = %.3fx, goal %.2fx: %s", l.what.c_str(), l.against.c_str(),
              l.pair.a_ms, l.pair.b_ms, ratio, l.goal, Met(ratio <= l.goal));
  if (l.a_syncs != -2) {
    const bool counted = l.a_syncs >= 0 && l.b_syncs >= 0;
    const bool fewer = counted && l.a_syncs <= l.b_syncs;
    std::printf("; syncs %s / %s, goal no more: %s", Count(l.a_syncs).c_str(), Count(l.b_syncs).c_str(),
                counted ? Met(fewer) : "not counted");
    met = met && fewer;
  }
  if (!l.memory.empty()) {
    std::printf("; %s: %s", l.memory.c_str(), Met(l.memory_met));
    met = met && l.memory_met;
  }
  std::printf("\n");
  return met;
}

// The four goals of the weekly run, each a pair timed in turns for `rounds` rounds.

// Every extra on against the extras floor: within 1.15x, in no more syncs.
Line ExtrasAgainstFloor(int rounds) {
  const Bbs& bbs = ExtrasBbs();
  return MakeLine("extras on (history of " + std::to_string(kFewWeeks) + " weeks, hall of fame, page, JSON)",
                  "the extras floor", Alternate(rounds, ForcedRun(bbs), FloorRun(bbs)), 1.15, ForcedRunSyncs(bbs),
                  FloorSyncs(bbs));
}

// The same run over 1,000 weeks of history against 10 weeks: within 1.05x.
Line WeeksAgainstWeeks(int rounds, const Bbs& many, const Bbs& few) {
  return MakeLine("extras on over " + std::to_string(many.shape.weeks) + " weeks",
                  "over " + std::to_string(few.shape.weeks) + " weeks", Alternate(rounds, ForcedRun(many), ForcedRun(few)),
                  1.05, ForcedRunSyncs(many), ForcedRunSyncs(few));
}
Line ManyWeeksAgainstFew(int rounds) { return WeeksAgainstWeeks(rounds, LongHistoryBbs(), ExtrasBbs()); }

// 1,000,000 users against the floor: within 1.15x, in no more syncs, with at most 32 bytes a user
// beyond the floor's memory.
Line MillionAgainstFloor(int rounds) {
  const Bbs& bbs = MillionBbs();
  Line l = MakeLine("forced run on " + std::to_string(kMillion) + " users", "the floor",
                    Alternate(rounds, ForcedRun(bbs), FloorRun(bbs)), 1.15, ForcedRunSyncs(bbs), FloorSyncs(bbs));
  const double per_user = static_cast<double>(l.pair.a_kb - l.pair.b_kb) * 1024.0 / kMillion;
  char memory[160];
  std::snprintf(memory, sizeof memory, "memory %ld KiB / %ld KiB = %+.1f bytes a user beyond the floor's, goal 32",
                l.pair.a_kb, l.pair.b_kb, per_user);
  l.memory = memory;
  l.memory_met = per_user <= 32;
  return l;
}

// A 100 MB leechers.dat against 20 lines: within 2x, with memory that does not grow with the list
// (a read buffer's worth: 1 MiB).
Line LongListAgainstShort(int rounds) {
  ListVersus v = ShortListAgainstLong(rounds);
  Line l = MakeLine("forced run with a 100 MB leechers.dat", "with 20 lines",
                    Pair{v.long_ms, v.short_ms, v.long_kb, v.short_kb, rounds}, 2);
  char memory[160];
  std::snprintf(memory, sizeof memory, "memory %ld KiB / %ld KiB = %+ld KiB, goal +1024 at most", v.long_kb,
                v.short_kb, v.long_kb - v.short_kb);
  l.memory = memory;
  l.memory_met = v.long_kb - v.short_kb <= 1024;
  return l;
}

// The million users' comparison alone, printed; exit code 0, the figures are never judged.
int MillionVersusFloor(int rounds) {
  const Bbs& bbs = MillionBbs();
  Pair p = Alternate(rounds, ForcedRun(bbs), FloorRun(bbs));
  std::printf("forced run on %d users: median %.2f ms of %d rounds, %ld KiB at most\n", kMillion, p.a_ms, p.rounds,
              p.a_kb);
  std::printf("durable floor:             median %.2f ms of %d rounds, %ld KiB at most\n", p.b_ms, p.rounds, p.b_kb);
  std::printf("ratio %.3f (goal: 1.15 at most); %.1f bytes a user beyond the floor's memory (goal: 32 at most)\n",
              p.a_ms / p.b_ms, static_cast<double>(p.a_kb - p.b_kb) * 1024.0 / kMillion);
  return 0;
}

// All four side by side in one run, each line printed as it is measured. Exit 0 when every goal
// is met.
int Summary(int rounds) {
  std::printf("medians of %d rounds, each pair timed in turns; a BBS of %d users unless said otherwise\n", rounds,
              kUsers);
  std::fflush(stdout);
  bool all = true;
  for (Line (*comparison)(int) : {ExtrasAgainstFloor, ManyWeeksAgainstFew, MillionAgainstFloor, LongListAgainstShort}) {
    all = PrintLine(comparison(rounds)) && all;
    std::fflush(stdout);
  }
  std::printf("%s\n", all ? "every goal met" : "not every goal met");
  return all ? 0 : 1;
}

// What the floor must do, and that the stripped program still keeps its settings: no timing.
int CheckFloor() {
  const Bbs& bbs = TheBbs();
  int failures = 0;
  auto fail = [&failures](const std::string& what) {
    std::printf("FAILED: %s\n", what.c_str());
    ++failures;
  };
  // The floor on a fresh copy of `floor_bbs`, which must count `syncs` syncs, as strace does too.
  auto counts = [&fail](const Bbs& floor_bbs, const std::string& run, const std::string& floor, long syncs) {
    floor_bbs.Restore();
    const std::string out = floor_bbs.dir + "/floor.out";
    if (floor_bbs.Floor({"--report"}, out) != 0) fail(run);
    const std::string said = fixture::ReadFile(out);
    fs::remove(out);
    const std::string expected = std::to_string(syncs) + " syncs";
    if (said != expected + "\n") fail(floor + " counted \"" + said + "\", not \"" + expected + "\"");
    if (long traced = FloorSyncs(floor_bbs); traced >= 0 && traced != syncs)
      fail("strace counted " + std::to_string(traced) + " syncs of " + floor + ", not " + std::to_string(syncs));
  };
  // The stripped program writes its settings back into itself: a forced run stores its date.
  const std::string exe = bbs.dir + "/lumitor";
  fixture::SetStoredSetting(exe, "LastRunDate", "0");
  const std::string before = fixture::StoredAreaBytes(exe);
  bbs.Restore();
  if (bbs.Run("/F") != 0) fail("a forced run of the stripped lumitor");
  if (fixture::StoredAreaBytes(exe) == before) fail("the stripped lumitor did not save its settings");

  counts(bbs, "lumitor_floor", "the floor", 10);
  // Its work: every baseline reset, one message more, no file of its own left behind.
  std::string users = fixture::ReadFile(bbs.dir + "/users.dat");
  for (size_t r = 0; r + 319 <= users.size(); r += 319)
    if (users.compare(r + 289, 4, users, r + 211, 4) != 0 || users.compare(r + 293, 4, users, r + 215, 4) != 0) {
      fail("record " + std::to_string(r / 319) + " keeps its old baselines");
      break;
    }
  if (fs::file_size(bbs.dir + "/" + kMsgbase + "/headers.dat") != bbs.headers_dat.size() + 154)
    fail("the floor did not post one header");
  if (fs::file_size(bbs.dir + "/" + kMsgbase + "/msgtext.dat") <= bbs.msgtext_dat.size())
    fail("the floor did not post the message's lines");
  for (const auto& e : fs::directory_iterator(bbs.dir))
    if (e.path().filename().string().rfind("floor", 0) == 0) fail("left behind: " + e.path().string());
  if (bbs.Run("/?") != 0) fail("lumitor after the floor replaced it with its copy");

  // The extras floor: four files more, each staged and renamed over its own, the page's folder
  // synced before its renames and with them, and a row behind the history: seventeen syncs.
  const Bbs& extras = ExtrasBbs();
  counts(extras, "lumitor_floor with the extras", "the extras floor", 17);
  for (const std::string& arg : extras.floor_args) {
    if (arg.rfind("--stage=", 0) != 0) continue;
    const size_t colon = arg.rfind(':');
    const std::string file = extras.dir + "/" + arg.substr(8, colon - 8);
    if (!fs::exists(file) || fs::file_size(file) != std::stoull(arg.substr(colon + 1)))
      fail("the extras floor did not put " + file + " in place");
  }
  if (fs::file_size(extras.dir + "/" + std::string(lumi::kHistoryFile)) != extras.history_db.size() + kRowBytes)
    fail("the extras floor did not append its row to the history");
  for (const std::string& folder : {extras.dir, extras.dir + "/www"})
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().filename().string().rfind("floor", 0) == 0) fail("left behind: " + e.path().string());
  std::printf("%s\n", failures == 0 ? "the floor and the stripped lumitor do their work" : "");
  return failures == 0 ? 0 : 1;
}

// Exit 1 unless a forced run syncs no more often than the floor; with `extras`, the run with every
// extra on against the extras floor.
int CheckSyncs(bool extras) {
  const Bbs& bbs = extras ? ExtrasBbs() : TheBbs();
  long run = ForcedRunSyncs(bbs);
  long floor = FloorSyncs(bbs);
  if (run < 0 || floor < 0) {
    std::printf("strace could not count the syncs\n");
    return 1;
  }
  std::printf("a forced run on %d users%s made %ld syncs; the %s makes %ld\n", kUsers,
              extras ? " with every extra on" : "", run, extras ? "extras floor" : "durable floor", floor);
  return run <= floor ? 0 : 1;
}

}  // namespace

// A program's run as Spawn starts it, output to /dev/null: its time and its largest resident size.
struct Measured {
  int code = -1;
  double seconds = 0;
  long max_rss_kib = 0;
};
Measured SpawnMeasured(const std::string& dir, const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  Measured m;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  int err = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return m;
  int status = 0;
  struct rusage usage{};
  wait4(pid, &status, 0, &usage);
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  m.max_rss_kib = usage.ru_maxrss;
  return m;
}

// A message base of `count` messages of three lines each in conference 2 of a sample BBS folder,
// written in large pieces.
void WriteBigBase(const std::string& dir, uint32_t count) {
  fixture::WriteSampleBbs(dir);
  std::ofstream headers(dir + "/" + kMsgbase + "/headers.dat", std::ios::binary | std::ios::trunc);
  std::ofstream text(dir + "/" + kMsgbase + "/msgtext.dat", std::ios::binary | std::ios::trunc);
  std::string h_piece, t_piece;
  for (uint32_t n = 1; n <= count; ++n) {
    fixture::Header h;
    h.from = "Caller " + std::to_string(n);
    h.subject = "Message " + std::to_string(n);
    h.text_start = static_cast<int32_t>((n - 1) * 3);
    h.text_end = h.text_start + 3;
    h_piece += fixture::MessageHeader(h);
    t_piece += fixture::MessageLines({"Line one of message " + std::to_string(n), "Line two", "Line three"});
    if (h_piece.size() >= (4u << 20) || n == count) {
      headers.write(h_piece.data(), static_cast<std::streamsize>(h_piece.size()));
      text.write(t_piece.data(), static_cast<std::streamsize>(t_piece.size()));
      h_piece.clear();
      t_piece.clear();
    }
  }
  if (!headers || !text) throw std::runtime_error("cannot write the message base in " + dir);
}

// Median seconds of `rounds` runs, and the largest resident size seen.
Measured MedianOf(int rounds, const std::string& dir, const std::string& program, const std::vector<std::string>& args) {
  std::vector<double> times;
  Measured worst;
  for (int i = 0; i < rounds; ++i) {
    Measured m = SpawnMeasured(dir, program, args);
    if (m.code != 0) throw std::runtime_error(program + " failed in " + dir);
    times.push_back(m.seconds);
    worst.max_rss_kib = std::max(worst.max_rss_kib, m.max_rss_kib);
  }
  std::sort(times.begin(), times.end());
  worst.code = 0;
  worst.seconds = times[times.size() / 2];
  return worst;
}

int ViewerFigures() {
  constexpr uint32_t kMessages = 1000000;
  constexpr uint32_t kShown = 500000;
  fixture::TempBbs big(LUMITOR_STRIPPED_BIN), small(LUMITOR_STRIPPED_BIN);
  WriteBigBase(big.dir, kMessages);
  WriteBigBase(small.dir, 1);
  const std::vector<std::string> show = {"message", ".", "2", std::to_string(kShown)};
  const std::string folder = big.dir + "/" + kMsgbase;
  // Warm: both read what the page cache holds.
  MedianOf(1, big.dir, LUMITOR_VIEW_BIN, show);
  Measured floor{}, view{};
  std::vector<double> floors, views;
  for (int round = 0; round < kRounds; ++round) {
    Measured f = SpawnMeasured(big.dir, LUMITOR_MESSAGE_FLOOR_BIN, {folder, std::to_string(kShown)});
    Measured v = SpawnMeasured(big.dir, LUMITOR_VIEW_BIN, show);
    if (f.code != 0 || v.code != 0) throw std::runtime_error("a run of the message benchmark failed");
    floors.push_back(f.seconds);
    views.push_back(v.seconds);
    view.max_rss_kib = std::max(view.max_rss_kib, v.max_rss_kib);
  }
  std::sort(floors.begin(), floors.end());
  std::sort(views.begin(), views.end());
  floor.seconds = floors[floors.size() / 2];
  view.seconds = views[views.size() / 2];
  Measured one = MedianOf(3, small.dir, LUMITOR_VIEW_BIN, {"message", ".", "2", "1"});
  double ratio = view.seconds / floor.seconds;
  std::printf("viewer message %u of %u: %.2f ms, its header and lines alone %.2f ms: %.2fx, bound 2x: %s\n", kShown,
              kMessages, view.seconds * 1e3, floor.seconds * 1e3, ratio, ratio <= 2 ? "within" : "OVER");
  long growth = view.max_rss_kib - one.max_rss_kib;
  bool flat = growth < 1024;
  std::printf("viewer memory: %ld KiB on %u messages, %ld KiB on 1, bound +1024 KiB: %s\n", view.max_rss_kib,
              kMessages, one.max_rss_kib, flat ? "within" : "OVER");
  return flat ? 0 : 1;
}

// lumitor /C's first draw as the real program sends it to an 80 x 25 pseudo-terminal, up to the
// cursor's hiding that ends it, and as the renderer draws the menu's model; a character typed into
// the From field; against their bounds.
int EditorFigures() {
  plat::FakeEnv env;
  env.keep_frames = true;
  plat::SetEnv(&env);
  lumi::StoredArea = lumi::DefaultStoredArea;
  env.Type("3z\x1bq");
  lumi::ConfigurationScreen();
  plat::LeaveFullScreen();
  plat::SetEnv(nullptr);
  if (env.frames.size() < 3) throw std::runtime_error("the menu showed fewer frames than keys");
  plat::TermView view;
  plat::RenderOptions opt;
  size_t model = plat::RenderFrame(env.frames[0], view, opt).size();
  size_t bound = plat::FullDrawBound(env.frames[0]);
  plat::RenderFrame(env.frames[1], view, opt);
  size_t typed = plat::RenderFrame(env.frames[2], view, opt).size();

  fixture::TempBbs bbs(LUMITOR_STRIPPED_BIN);
  fixture::WriteSampleBbs(bbs.dir);
  fixture::RunOptions run;
  run.pty = true;
  fixture::Process p = bbs.Start({"/C"}, run);
  std::string got;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  size_t start = std::string::npos, end = std::string::npos;
  while (std::chrono::steady_clock::now() < until && !p.OutputEnded()) {
    got += p.Read(100);
    start = got.find("\x1b[?1049h");
    if (start != std::string::npos) end = got.find("\x1b[?25l", start);
    if (end != std::string::npos) break;
  }
  p.Send("q");
  p.Finish(15);
  if (end == std::string::npos) throw std::runtime_error("lumitor /C drew no menu on the pseudo-terminal");
  size_t real = end + 6 - start;
  bool line_ends_ok = got.find("\r\r\n") == std::string::npos;
  std::printf("editor first draw: %zu bytes from lumitor /C on a terminal, %zu from the renderer; bound %zu, "
              "goal %zu (1.5x): %s\n",
              real, model, bound, bound * 3 / 2, real * 2 <= bound * 3 ? "within" : "OVER");
  std::printf("editor line ends: %s\n", line_ends_ok ? "as sent, no \\r\\r\\n" : "OVER: \\r\\r\\n");
  std::printf("editor typed character: %zu bytes, bound 1: %s\n", typed, typed == 1 ? "within" : "OVER");
  return real * 2 <= bound * 3 && typed == 1 && line_ends_ok ? 0 : 1;
}

int main(int argc, char** argv) {
  try {
    for (int i = 1; i < argc; ++i) {
      std::string_view a = argv[i];
      if (a == "--make-bbs" || a.rfind("--make-bbs=", 0) == 0 || a == "--make-million-bbs") {
        const std::string_view kind = a == "--make-million-bbs" ? "million" : a.size() > 11 ? a.substr(11) : "plain";
        if (!kind.empty() && kind.find_first_not_of("0123456789") == std::string_view::npos) {
          static Bbs weeks({kUsers, true, std::atoi(std::string(kind).c_str())});
          weeks.keep = true;
          weeks.Restore();
          std::printf("%s\n", weeks.dir.c_str());
          return 0;
        }
        Bbs& bbs = kind == "plain"     ? TheBbs()
                   : kind == "extras"  ? ExtrasBbs()
                   : kind == "history" ? LongHistoryBbs()
                   : kind == "million" ? MillionBbs()
                                       : throw std::runtime_error("--make-bbs= takes plain, extras, history or million");
        bbs.keep = true;
        bbs.Restore();
        std::printf("%s\n", bbs.dir.c_str());
        return 0;
      }
      if (a == "--check-floor") return CheckFloor();
      if (a == "--editor") return EditorFigures();
      if (a == "--viewer") return ViewerFigures();
      if (a == "--check-syncs" || a == "--check-syncs=extras") return CheckSyncs(a != "--check-syncs");
      if (a == "--million-versus-floor" || a.rfind("--million-versus-floor=", 0) == 0) {
        int rounds = a.size() > 23 ? std::atoi(argv[i] + 23) : 5;
        return MillionVersusFloor(std::max(rounds, 1));
      }
      if (a == "--summary" || a.rfind("--summary=", 0) == 0) {
        int rounds = a.size() > 10 ? std::atoi(argv[i] + 10) : kSummaryRounds;
        return Summary(std::max(rounds, 1));
      }
      if (a == "--weeks-versus-weeks" || a.rfind("--weeks-versus-weeks=", 0) == 0) {
        int rounds = kRounds, many = kManyWeeks, few = kFewWeeks;
        if (a.size() > 21) std::sscanf(argv[i] + 21, "%d,%d,%d", &rounds, &many, &few);
        if (many == kManyWeeks && few == kFewWeeks) return PrintLine(ManyWeeksAgainstFew(std::max(rounds, 1))) ? 0 : 1;
        const Bbs many_bbs({kUsers, true, std::max(many, 0)}), few_bbs({kUsers, true, std::max(few, 0)});
        return PrintLine(WeeksAgainstWeeks(std::max(rounds, 1), many_bbs, few_bbs)) ? 0 : 1;
      }
      if (a == "--list-versus-list" || a.rfind("--list-versus-list=", 0) == 0) {
        int rounds = a.size() > 19 ? std::atoi(argv[i] + 19) : kRounds;
        return ListVersusList(std::max(rounds, 1));
      }
      if (a == "--versus-floor" || a.rfind("--versus-floor=", 0) == 0) {
        int rounds = a.size() > 15 ? std::atoi(argv[i] + 15) : kRounds;
        return VersusFloor(std::max(rounds, 1));
      }
      const char* flag = "--check-syscalls=";
      if (a.rfind(flag, 0) != 0) continue;
      long budget = std::atol(argv[i] + std::strlen(flag));
      std::string table;
      long calls = ForcedRunSyscalls(&table);
      if (calls < 0) {
        std::printf("strace could not count the system calls of a forced run\n");
        return 1;
      }
      std::printf("%s\na forced run on %d users made %ld system calls (budget: fewer than %ld)\n", table.c_str(),
                  kUsers, calls, budget);
      return calls < budget ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lumitor_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
