// A forced weekly run of the real program on a generated BBS of 10,000 users, 5,000 of them
// rankable, with a leechers.dat of 200 lines; beside it the time to start the program without a run,
// the steps of the run inside this process (without the write-back into the executable), the time
// to read the same files once, and the floor: the I/O that no run can avoid (reading users.dat and
// leechers.dat, writing users.dat once, copying the executable and syncing the copy), timed side by
// side with the run. The run's system calls are counted with strace.
//
//   build/bench/lumitor_bench                 # figures
//   build/bench/lumitor_bench --benchmark_min_time=0   # one pass
//   build/bench/lumitor_bench --check-syscalls=2000    # exit 1 unless a forced run makes fewer
//   build/bench/lumitor_bench --make-bbs               # only make the BBS folder, and name it
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures.h"
#include "lumitor_copy.h"
#include "console/credits.h"
#include "platform/posix_env.h"
#include "ranking/ranking.h"
#include "reports/bulletins.h"
#include "run/lumitor.h"
#include "run/run_state.h"
#include "settings/stored_area.h"
#include "users/user_file.h"

namespace {

namespace fs = std::filesystem;

constexpr int kUsers = 10000;
constexpr int kLeecherLines = 200;

struct Bbs {
  std::string dir;
  std::string users_dat;

  Bbs() {
    char tmpl[] = "/tmp/lumitor-bench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp");
    dir = tmpl;
    // Of every two users one is rankable; of the others most are excluded and one in fifty is a
    // leecher. Half of the 200 lines name nobody, so that most look-ups read the whole list.
    std::vector<fixture::User> users;
    std::string leechers;
    int leecher_count = 0;
    for (int i = 0; i < kUsers; ++i) {
      fixture::User u;
      char name[32];
      std::snprintf(name, sizeof name, "CALLER NUMBER %05d", i);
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
      users.push_back(u);
    }
    for (int i = leecher_count; i < kLeecherLines; ++i) leechers += "Nobody Of That Name " + std::to_string(i) + "\r\n";
    users_dat = fixture::UsersDat(users);
    fixture::WriteFile(dir + "/users.dat", users_dat);
    fixture::WriteFile(dir + "/leechers.dat", leechers);
    fixture::WriteFile(dir + "/express.cf0", fixture::ExpressCf0({{2, "CONF2"}}));
    fixture::InstallLumitor(LUMITOR_BIN, dir + "/lumitor", fixture::QuietSettings());
  }
  ~Bbs() {
    if (!keep) fs::remove_all(dir);
  }
  bool keep = false;
};

Bbs& TheBbs() {
  static Bbs bbs;
  return bbs;
}

// Started the way a shell starts it, without copying this process's memory first.
int RunLumitor(const std::string& dir, const char* arg) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>("lumitor"), const_cast<char*>(arg), nullptr};
  pid_t pid = -1;
  int err = posix_spawn(&pid, "./lumitor", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

// The system calls of one forced run, by strace's count of them (its whole table in `table`);
// -1 when strace cannot run here.
long ForcedRunSyscalls(std::string* table = nullptr) {
  Bbs& bbs = TheBbs();
  fixture::WriteFile(bbs.dir + "/users.dat", bbs.users_dat);
  std::string report = bbs.dir + "/strace.txt";
  std::string cmd = "cd '" + bbs.dir + "' && strace -f -c -o '" + report + "' ./lumitor /F >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return -1;
  std::string text = fixture::ReadFile(report);
  fs::remove(report);
  if (table != nullptr) *table = text;
  // The last line: "100.00  seconds  usecs/call  calls  [errors]  total".
  std::istringstream lines(text);
  std::string line;
  long calls = -1;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    if (w.size() >= 5 && w.back() == "total") calls = std::stol(w[3]);
  }
  return calls;
}

// The I/O that a forced run cannot avoid.
void Floor(const Bbs& bbs) {
  ReadWhole(bbs.dir + "/users.dat");
  ReadWhole(bbs.dir + "/leechers.dat");
  int fd = open((bbs.dir + "/users.dat").c_str(), O_WRONLY);
  if (fd < 0 || pwrite(fd, bbs.users_dat.data(), bbs.users_dat.size(), 0) != static_cast<ssize_t>(bbs.users_dat.size()))
    throw std::runtime_error("writing users.dat");
  close(fd);
  int from = open((bbs.dir + "/lumitor").c_str(), O_RDONLY);
  int to = open((bbs.dir + "/floor-copy").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0700);
  if (from < 0 || to < 0) throw std::runtime_error("copying the executable");
  static std::vector<char> buf(1 << 20);
  ssize_t n;
  while ((n = read(from, buf.data(), buf.size())) > 0)
    if (write(to, buf.data(), static_cast<size_t>(n)) != n) throw std::runtime_error("copying the executable");
  if (fsync(to) != 0) throw std::runtime_error("syncing the copy");
  close(from);
  close(to);
}

void BM_ForcedWeeklyRun(benchmark::State& state) {
  Bbs& bbs = TheBbs();
  for (auto _ : state) {
    state.PauseTiming();
    fixture::WriteFile(bbs.dir + "/users.dat", bbs.users_dat);
    state.ResumeTiming();
    if (RunLumitor(bbs.dir, "/F") != 0) state.SkipWithError("lumitor /F failed");
  }
  state.counters["users"] = kUsers;
  state.counters["syscalls"] = static_cast<double>(ForcedRunSyscalls());
}
BENCHMARK(BM_ForcedWeeklyRun)->UseRealTime()->Unit(benchmark::kMillisecond);

// Start-up and the end of the program without any work: what every run costs anyway.
void BM_StartOnly(benchmark::State& state) {
  Bbs& bbs = TheBbs();
  for (auto _ : state)
    if (RunLumitor(bbs.dir, "/?") != 0) state.SkipWithError("lumitor /? failed");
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
    lumi::WriteBulletins();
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

void BM_Floor(benchmark::State& state) {
  Bbs& bbs = TheBbs();
  for (auto _ : state) {
    state.PauseTiming();
    fixture::WriteFile(bbs.dir + "/users.dat", bbs.users_dat);
    state.ResumeTiming();
    Floor(bbs);
    state.PauseTiming();
    fs::remove(bbs.dir + "/floor-copy");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Floor)->UseRealTime()->Unit(benchmark::kMillisecond);

// A forced run and the floor in turns, so that both see the same machine: "ratio" is the run's
// time over the floor's. The run replaces the executable by renaming the copy over it, and the
// system frees the replaced file when the program ends, which the floor leaves out; "ratio_release"
// holds it in the floor too: there the floor also removes a synced copy of the executable.
void BM_RunVersusFloor(benchmark::State& state) {
  Bbs& bbs = TheBbs();
  using Clock = std::chrono::steady_clock;
  Clock::duration run{}, floor{}, release{};
  const std::string old_copy = bbs.dir + "/floor-old";
  for (auto _ : state) {
    fixture::WriteFile(bbs.dir + "/users.dat", bbs.users_dat);
    auto t0 = Clock::now();
    if (RunLumitor(bbs.dir, "/F") != 0) state.SkipWithError("lumitor /F failed");
    auto t1 = Clock::now();
    fixture::WriteFile(bbs.dir + "/users.dat", bbs.users_dat);
    auto t2 = Clock::now();
    Floor(bbs);
    auto t3 = Clock::now();
    fs::rename(bbs.dir + "/floor-copy", old_copy);
    auto t4 = Clock::now();
    fs::remove(old_copy);
    auto t5 = Clock::now();
    run += t1 - t0;
    floor += t3 - t2;
    release += t5 - t4;
  }
  auto ms = [&state](Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count() / static_cast<double>(state.iterations());
  };
  state.counters["run_ms"] = ms(run);
  state.counters["floor_ms"] = ms(floor);
  state.counters["ratio"] = ms(run) / ms(floor);
  state.counters["ratio_release"] = ms(run) / (ms(floor) + ms(release));
}
BENCHMARK(BM_RunVersusFloor)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ReadFilesOnce(benchmark::State& state) {
  Bbs& bbs = TheBbs();
  for (auto _ : state) {
    ReadWhole(bbs.dir + "/users.dat");
    ReadWhole(bbs.dir + "/leechers.dat");
  }
}
BENCHMARK(BM_ReadFilesOnce)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--make-bbs") == 0) {
      TheBbs().keep = true;
      std::printf("%s\n", TheBbs().dir.c_str());
      return 0;
    }
    const char* flag = "--check-syscalls=";
    if (std::strncmp(argv[i], flag, std::strlen(flag)) != 0) continue;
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
  return 0;
}
