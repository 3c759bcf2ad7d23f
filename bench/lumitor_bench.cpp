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
//   build/bench/lumitor_bench --weeks-versus-weeks=15  # every extra on: 1,000 weeks of history
//                                                      # against 10
//   build/bench/lumitor_bench --million-versus-floor=5 # run against floor on 1,000,000 users:
//                                                      # medians of 5 rounds, most memory of each
//   build/bench/lumitor_bench --check-syscalls=2000    # exit 1 unless a forced run makes fewer
//   build/bench/lumitor_bench --check-floor            # exit 1 unless the floor and the stripped
//                                                      # program do their work (no timing)
//   build/bench/lumitor_bench --check-syncs            # exit 1 if the run syncs more than the floor
//   build/bench/lumitor_bench --make-bbs               # only make the BBS folder, and name it
//   build/bench/lumitor_bench --make-million-bbs       # the same with 1,000,000 users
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
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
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
#include "history/sql_db.h"
#include "os/fake_env.h"
#include "os/posix_env.h"
#include "term/render.h"
#include "ranking/ranking.h"
#include "reports/bulletins.h"
#include "run/lumitor.h"
#include "run/run_state.h"
#include "settings/config_screen.h"
#include "settings/stored_area.h"
#include "users/user_file.h"

namespace {

namespace fs = std::filesystem;

constexpr int kUsers = 10000;
constexpr int kLeecherLines = 200;
constexpr int kRounds = 11;  // of run and floor in turns, for the medians
constexpr const char* kMsgbase = "CONF2/msgbase";

constexpr const char* kStderrFile = "bench-stderr.txt";

// What the last program started in `dir` wrote to its standard error.
std::string LastStderr(const std::string& dir) {
  std::ifstream in(dir + "/" + kStderrFile);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.empty() ? "" : ": " + text.substr(0, text.find_last_not_of('\n') + 1);
}

// Starts `program` in `dir` the way a shell starts it, without copying this process's memory
// first; its output goes to `out` (a file name). Answers its exit code, -1 when it did not exit.
// `max_rss_kb`, when given, gets the most memory that the program held, in KiB.
int Spawn(const std::string& dir, const std::string& program, const std::vector<std::string>& args,
          const std::string& out = "/dev/null", long* max_rss_kb = nullptr) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Every run says its one line on the standard error: kept beside the BBS, for a failure to show.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir + "/" + kStderrFile).c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // A process started from this one counts this one's memory as its own (the two share it until the
  // program is loaded): a measured program is started by a copy of this benchmark, which forks it
  // and tells its memory alone.
  const std::string rss_file = dir + "/bench-rss.txt";
  std::vector<std::string> words = {program};
  if (max_rss_kb != nullptr) words = {"/proc/self/exe", "--measure-child=" + rss_file, program};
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
  if (max_rss_kb != nullptr) {
    std::ifstream in(rss_file);
    *max_rss_kb = 0;
    in >> *max_rss_kb;
    in.close();
    fs::remove(rss_file);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The other side of Spawn's measuring: runs `argv` (a program and its arguments) as a child of its
// own and writes the child's largest resident size in KiB into `rss_file`; exits as the child did.
int MeasureChild(const char* rss_file, char** argv) {
  pid_t pid = fork();
  if (pid < 0) return 126;
  if (pid == 0) {
    execv(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return 126;
  std::ofstream(rss_file) << usage.ru_maxrss << "\n";
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

struct Bbs {
  std::string dir;
  std::string users_dat;
  std::string headers_dat;
  std::string msgtext_dat;
  std::string leechers_dat;
  std::vector<std::string> floor_args;  // the sizes of what one forced run writes
  bool keep = false;

  // `users` callers; the folder is the same at any size but for the users.
  explicit Bbs(int users_count = kUsers) {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/lumitor-bench-XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp " + tmpl);
    dir = tmpl;
    // Of every two users one is rankable; of the others most are excluded and one in fifty is a
    // leecher. Half of the 200 lines name nobody.
    std::string leechers;
    int leecher_count = 0;
    users_dat.reserve(static_cast<size_t>(users_count) * 319);
    for (int i = 0; i < users_count; ++i) {
      fixture::User u;
      char name[32];
      std::snprintf(name, sizeof name, i < 100000 ? "CALLER NUMBER %05d" : "CALLER NUMBER %d", i);
      u.name = name;
      u.location = "SOMEWHERE " + std::to_string(i % 97);
      u.upload_base = 1000000 + i;
      u.download_base = 2000000 + 3 * i;
      u.upload = u.upload_base + (i * 7919) % 50000000 - 1000000;
      u.download = u.download_base + (i * 104729) % 80000000;
      if (i % 2 == 1) {
        if (leecher_count < kLeecherLines / 2 && i % 50 == 1) {
          leechers += std::string(name) + "\r\n";
          ++leecher_count;
        } else {
          u.excluded = 1;
        }
      }
      users_dat += fixture::UserRecord(u, i);
    }
    for (int i = leecher_count; i < kLeecherLines; ++i) leechers += "Nobody Of That Name " + std::to_string(i) + "\r\n";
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
    Restore();
    // One forced run gives the sizes that the floor writes: both bulletins and the message.
    if (Spawn(dir, "./lumitor", {"/F"}) != 0) throw std::runtime_error("lumitor /F failed in " + dir + LastStderr(dir));
    const auto lines = (fs::file_size(dir + "/" + kMsgbase + "/msgtext.dat") - msgtext_dat.size()) / 81;
    floor_args = {"--msgbase=" + std::string(kMsgbase),
                  "--ans-bytes=" + std::to_string(fs::file_size(dir + "/lumitor.ans")),
                  "--asc-bytes=" + std::to_string(fs::file_size(dir + "/lumitor.asc")),
                  "--message-lines=" + std::to_string(lines)};
  }
  ~Bbs() {
    if (!keep) fs::remove_all(dir);
  }

  // Puts back the files that a run or the floor changes, and puts them on the disk, so that each
  // one starts from the same folder with nothing of the other still to be written.
  void Restore() const {
    fixture::WriteFile(dir + "/users.dat", users_dat);
    fixture::WriteFile(dir + "/" + kMsgbase + "/headers.dat", headers_dat);
    fixture::WriteFile(dir + "/" + kMsgbase + "/msgtext.dat", msgtext_dat);
    ::sync();
  }

  int Run(const char* arg, const std::string& out = "/dev/null", long* max_rss_kb = nullptr) const {
    return Spawn(dir, "./lumitor", {arg}, out, max_rss_kb);
  }
  int Floor(const std::vector<std::string>& extra = {}, const std::string& out = "/dev/null",
            long* max_rss_kb = nullptr) const {
    std::vector<std::string> args = floor_args;
    args.insert(args.end(), extra.begin(), extra.end());
    return Spawn(dir, LUMITOR_FLOOR_BIN, args, out, max_rss_kb);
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
long CountCalls(const std::string& command, const std::string& filter, std::string* table = nullptr) {
  Bbs& bbs = TheBbs();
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
std::string FloorCommand() {
  std::string cmd = Quote(LUMITOR_FLOOR_BIN);
  for (const std::string& a : TheBbs().floor_args) cmd += " " + Quote(a);
  return cmd;
}

long ForcedRunSyscalls(std::string* table = nullptr) { return CountCalls(ForcedRunCommand(), "", table); }
long ForcedRunSyncs() { return CountCalls(ForcedRunCommand(), kSyncCalls); }
long FloorSyncs() { return CountCalls(FloorCommand(), kSyncCalls); }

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

// The same on another folder, with the most memory that each held, in KiB.
Versus RunAgainstFloor(const Bbs& bbs, int rounds, long* run_kb = nullptr, long* floor_kb = nullptr);

Versus RunAgainstFloor(int rounds) { return RunAgainstFloor(TheBbs(), rounds); }

Versus RunAgainstFloor(const Bbs& bbs, int rounds, long* run_kb, long* floor_kb) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> run, floor;
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  for (int i = 0; i < rounds; ++i) {
    // Which goes first changes every round, so that neither always follows the other.
    for (int side = 0; side < 2; ++side) {
      bool is_run = (side == 0) == (i % 2 == 0);
      bbs.Restore();
      long rss = 0;
      auto t0 = Clock::now();
      int rc = is_run ? bbs.Run("/F", "/dev/null", &rss) : bbs.Floor({}, "/dev/null", &rss);
      auto t1 = Clock::now();
      if (long* kb = is_run ? run_kb : floor_kb; kb != nullptr) *kb = std::max(*kb, rss);
      if (rc != 0) throw std::runtime_error((is_run ? "lumitor /F failed" : "lumitor_floor failed") + LastStderr(bbs.dir));
      (is_run ? run : floor).push_back(ms(t1 - t0));
    }
  }
  return {Median(run), Median(floor), rounds};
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
  lumi::SetCreditTexts();
  for (auto _ : state) {
    state.PauseTiming();
    fixture::WriteFile(bbs.dir + "/users.dat", bbs.users_dat);
    lumi::ClearRunState();
    lumi::OpenRunFiles();
    state.ResumeTiming();
    lumi::ComputeWeekTotals();
    lumi::LoadEntries();
    lumi::SortTopUploaders();
    lumi::SortTopDownloaders();
    lumi::StagedFiles files;
    lumi::WriteBulletins(files);
    if (state.range(0)) lumi::ResetWeekBaselines();
    lumi::FreeEntries();
    lumi::CloseRunFiles();
  }
  state.counters["rankable"] = lumi::EntryCount;
  lumi::ClearRunState();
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
  using Clock = std::chrono::steady_clock;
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
      long rss = 0;
      auto t0 = Clock::now();
      int rc = bbs.Run("/F", "/dev/null", &rss);
      auto t1 = Clock::now();
      if (rc != 0) throw std::runtime_error("lumitor /F failed with a leechers.dat of " + std::to_string(fs::file_size(list)) + " bytes" + LastStderr(bbs.dir));
      ms[which].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      kb[which] = std::max(kb[which], rss);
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

// The history at two sizes, side by side: the same board with every extra on (the history, the
// hall of fame, the web page, the JSON file and the feed), once with 10 weeks in lumitor.db and once
// with 1,000, the weeks before today one week apart. Forced runs on either in turns, each from its
// restored folder and its restored database, so that every run adds a week of its own: the median
// time of each.
constexpr int kFewWeeks = 10;
constexpr int kManyWeeks = 1000;

// `weeks` weeks of top tens drawn from 300 callers of the board, some of whom come back week after
// week, written by SQL in one transaction into a database that the history made, as the weeks would
// have come in: the oldest first, the newest a week before today.
void WriteHistory(const std::string& path, int weeks) {
  for (const std::string& name : {path, path + "-journal"}) fs::remove(name);
  {
    lumi::HistoryDb made;
    if (std::string why = made.Open(path); !why.empty()) throw std::runtime_error(why);
  }
  plat::SqlDb db;
  auto must = [&](const std::string& why) {
    if (!why.empty()) throw std::runtime_error(path + ": " + why);
  };
  must(db.Open(path, plat::SqlDb::Mode::ReadWrite, 0));
  must(db.Exec("PRAGMA synchronous = OFF; BEGIN"));
  plat::SqlStatement run, place;
  must(run.Prepare(db, "INSERT INTO runs (date, forced, upload_megs, download_megs, winner) VALUES (?1, 0, ?2, ?3, ?4)"));
  must(place.Prepare(db, "INSERT INTO places (run_id, board, place, name, location, bytes) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
  using namespace std::chrono;
  const sys_days today = floor<days>(system_clock::now());
  uint64_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return static_cast<uint32_t>(seed >> 33);
  };
  for (int w = weeks; w >= 1; --w) {
    const year_month_day ymd{today - days{7 * w}};
    const std::string date = lumi::IsoDate(static_cast<int>(ymd.year()), static_cast<int>(unsigned(ymd.month())),
                                           static_cast<int>(unsigned(ymd.day())));
    std::vector<int> picked[2];
    for (auto& table : picked) {
      while (table.size() < 10) {
        // Of 300 callers the low numbers come often: the regulars of a board.
        const uint32_t r = next() % 300;
        const int caller = static_cast<int>(r * r / 300) * 2;
        if (std::find(table.begin(), table.end(), caller) == table.end()) table.push_back(caller);
      }
    }
    char winner[32];
    std::snprintf(winner, sizeof winner, "CALLER NUMBER %05d", picked[0][0]);
    run.Bind(1, date);
    run.Bind(2, int64_t{1000 + next() % 9000});
    run.Bind(3, int64_t{2000 + next() % 9000});
    run.Bind(4, std::string_view(winner));
    must(run.Run());
    const int64_t id = db.LastInsertId();
    for (int b = 0; b < 2; ++b) {
      int64_t bytes = 500000000 + next() % 500000000;
      for (int p = 0; p < 10; ++p) {
        char name[32];
        std::snprintf(name, sizeof name, "CALLER NUMBER %05d", picked[b][p]);
        place.Bind(1, id);
        place.Bind(2, std::string_view(b == 0 ? "up" : "down"));
        place.Bind(3, int64_t{p + 1});
        place.Bind(4, std::string_view(name));
        place.Bind(5, "SOMEWHERE " + std::to_string(picked[b][p] % 97));
        place.Bind(6, bytes);
        must(place.Run());
        bytes -= next() % (bytes / 10 + 1);
      }
    }
  }
  must(db.Exec("COMMIT"));
}

// A board as TheBbs() makes it, with every extra on and `weeks` weeks in its history.
struct HistoryBoard {
  Bbs bbs;
  std::string db_path, db_bytes;
  explicit HistoryBoard(int weeks) {
    const std::string exe = bbs.dir + "/lumitor";
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"KeepHistory", "1"}, {"MakeFame", "1"}, {"WebPage", "week.html"}, {"JsonFile", "week.json"},
             {"FeedFile", "weeks.xml"}, {"BoardName", "The Bench Board"}})
      fixture::SetStoredSetting(exe, name, value);
    db_path = bbs.dir + "/lumitor.db";
    WriteHistory(db_path, weeks);
    db_bytes = fixture::ReadFile(db_path);
    Restore();
    if (bbs.Run("/F") != 0) throw std::runtime_error("lumitor /F with every extra on failed" + LastStderr(bbs.dir));
    if (!fs::exists(bbs.dir + "/lumifame.asc") || !fs::exists(bbs.dir + "/week.html"))
      throw std::runtime_error("lumitor /F with every extra on wrote no hall of fame or page in " + bbs.dir);
  }
  void Restore() const {
    fixture::WriteFile(db_path, db_bytes);
    bbs.Restore();
  }
};

struct WeeksVersus {
  double few_ms = 0, many_ms = 0;
  int few_weeks = kFewWeeks, many_weeks = kManyWeeks;
  int rounds = 0;
};

// The comparison itself: the medians of forced runs with every extra on at 10 and at 1,000 weeks.
WeeksVersus FewWeeksAgainstMany(int rounds) {
  using Clock = std::chrono::steady_clock;
  const HistoryBoard few(kFewWeeks), many(kManyWeeks);
  std::vector<double> ms[2];
  for (int i = 0; i < rounds; ++i) {
    for (int side = 0; side < 2; ++side) {
      const int which = (side == 0) == (i % 2 == 0) ? 0 : 1;  // 0: the short history
      const HistoryBoard& board = which == 0 ? few : many;
      board.Restore();
      auto t0 = Clock::now();
      int rc = board.bbs.Run("/F");
      auto t1 = Clock::now();
      if (rc != 0) throw std::runtime_error("lumitor /F failed on a history of " +
                                            std::to_string(which == 0 ? kFewWeeks : kManyWeeks) + " weeks" +
                                            LastStderr(board.bbs.dir));
      ms[which].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
  }
  WeeksVersus v;
  v.few_ms = Median(ms[0]);
  v.many_ms = Median(ms[1]);
  v.rounds = rounds;
  return v;
}

// "ratio" is the median time of a forced run with every extra on at 1,000 weeks of history over the
// time at 10 weeks (the goal: 1.05 at most). Printed, never judged.
void BM_ManyWeeksVersusFew(benchmark::State& state) {
  WeeksVersus v;
  for (auto _ : state) v = FewWeeksAgainstMany(static_cast<int>(state.range(0)));
  state.counters["rounds"] = v.rounds;
  state.counters["few_weeks_ms"] = v.few_ms;
  state.counters["many_weeks_ms"] = v.many_ms;
  state.counters["ratio"] = v.many_ms / v.few_ms;
}
BENCHMARK(BM_ManyWeeksVersusFew)->Arg(5)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

int WeeksVersusWeeks(int rounds) {
  WeeksVersus v = FewWeeksAgainstMany(rounds);
  std::printf("forced run on %d users, every extra on, %d weeks of history: median %.2f ms of %d rounds\n", kUsers,
              v.few_weeks, v.few_ms, v.rounds);
  std::printf("forced run on %d users, every extra on, %d weeks of history: median %.2f ms of %d rounds\n", kUsers,
              v.many_weeks, v.many_ms, v.rounds);
  std::printf("ratio %.3f (goal: 1.05 at most)\n", v.many_ms / v.few_ms);
  return 0;
}

// The forced run on a users.dat of 1,000,000 records (319 MB), against the floor on the same
// folder, in turns: the median time and the most memory of each. The floor holds the whole file and
// the journal's baselines; the goals are 1.15 times its time and 32 bytes a user beyond its memory.
// Not among the benchmarks that run by default: the folder alone takes a minute to make.
constexpr int kMillion = 1000000;

struct MillionVersus {
  Versus times;
  long run_kb = 0, floor_kb = 0;
};

MillionVersus MillionAgainstFloor(int rounds) {
  Bbs bbs(kMillion);
  MillionVersus v;
  v.times = RunAgainstFloor(bbs, rounds, &v.run_kb, &v.floor_kb);
  return v;
}

double BytesPerUserOverFloor(const MillionVersus& v) {
  return static_cast<double>(v.run_kb - v.floor_kb) * 1024.0 / kMillion;
}

// Prints the comparison; exit code 0, the figures are never judged.
int MillionVersusFloor(int rounds) {
  MillionVersus v = MillionAgainstFloor(rounds);
  std::printf("forced run on %d users: median %.2f ms of %d rounds, %ld KiB at most\n", kMillion, v.times.run_ms,
              v.times.rounds, v.run_kb);
  std::printf("durable floor:             median %.2f ms of %d rounds, %ld KiB at most\n", v.times.floor_ms,
              v.times.rounds, v.floor_kb);
  std::printf("ratio %.3f (goal: 1.15 at most); %.1f bytes a user beyond the floor's memory (goal: 32 at most)\n",
              v.times.run_ms / v.times.floor_ms, BytesPerUserOverFloor(v));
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

// What the floor must do, and that the stripped program still keeps its settings: no timing.
int CheckFloor() {
  const Bbs& bbs = TheBbs();
  int failures = 0;
  auto fail = [&failures](const std::string& what) {
    std::printf("FAILED: %s\n", what.c_str());
    ++failures;
  };
  // The stripped program writes its settings back into itself: a forced run stores its date.
  const std::string exe = bbs.dir + "/lumitor";
  fixture::SetStoredSetting(exe, "LastRunDate", "0");
  const std::string before = fixture::StoredAreaBytes(exe);
  bbs.Restore();
  if (bbs.Run("/F") != 0) fail("a forced run of the stripped lumitor");
  if (fixture::StoredAreaBytes(exe) == before) fail("the stripped lumitor did not save its settings");

  bbs.Restore();
  const std::string out = bbs.dir + "/floor.out";
  if (bbs.Floor({"--report"}, out) != 0) fail("lumitor_floor");
  const std::string said = fixture::ReadFile(out);
  fs::remove(out);
  if (said != "10 syncs\n") fail("the floor counted \"" + said + "\", not \"10 syncs\"");
  if (long traced = FloorSyncs(); traced >= 0 && traced != 10)
    fail("strace counted " + std::to_string(traced) + " syncs of the floor, not 10");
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
  std::printf("%s\n", failures == 0 ? "the floor and the stripped lumitor do their work" : "");
  return failures == 0 ? 0 : 1;
}

// Exit 1 unless a forced run syncs no more often than the floor.
int CheckSyncs() {
  long run = ForcedRunSyncs();
  long floor = FloorSyncs();
  if (run < 0 || floor < 0) {
    std::printf("strace could not count the syncs\n");
    return 1;
  }
  std::printf("a forced run on %d users made %ld syncs; the durable floor makes %ld\n", kUsers, run, floor);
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
  lumi::ClearRunState();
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
  if (argc >= 3 && std::strncmp(argv[1], "--measure-child=", 16) == 0) return MeasureChild(argv[1] + 16, argv + 2);
  try {
    for (int i = 1; i < argc; ++i) {
      std::string_view a = argv[i];
      if (a == "--make-bbs") {
        TheBbs().keep = true;
        std::printf("%s\n", TheBbs().dir.c_str());
        return 0;
      }
      if (a == "--make-million-bbs") {
        Bbs bbs(kMillion);
        bbs.keep = true;
        std::printf("%s\n", bbs.dir.c_str());
        return 0;
      }
      if (a == "--check-floor") return CheckFloor();
      if (a == "--editor") return EditorFigures();
      if (a == "--viewer") return ViewerFigures();
      if (a == "--check-syncs") return CheckSyncs();
      if (a == "--list-versus-list" || a.rfind("--list-versus-list=", 0) == 0) {
        int rounds = a.size() > 19 ? std::atoi(argv[i] + 19) : kRounds;
        return ListVersusList(std::max(rounds, 1));
      }
      if (a == "--weeks-versus-weeks" || a.rfind("--weeks-versus-weeks=", 0) == 0) {
        int rounds = a.size() > 21 ? std::atoi(argv[i] + 21) : kRounds;
        return WeeksVersusWeeks(std::max(rounds, 1));
      }
      if (a == "--million-versus-floor" || a.rfind("--million-versus-floor=", 0) == 0) {
        int rounds = a.size() > 23 ? std::atoi(argv[i] + 23) : 5;
        return MillionVersusFloor(std::max(rounds, 1));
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
