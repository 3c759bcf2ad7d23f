// A forced weekly run of the real program on a generated BBS of 10,000 users, 5,000 of them
// rankable, with a leechers.dat of 200 lines; beside it the time to start the program without a run,
// the steps of the run inside this process (without the write-back into the executable), and the
// time to read the same files once.
//
//   build/bench/lumitor_bench                 # figures
//   build/bench/lumitor_bench --benchmark_min_time=0   # one pass
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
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
  ~Bbs() { fs::remove_all(dir); }
};

Bbs& TheBbs() {
  static Bbs bbs;
  return bbs;
}

int RunLumitor(const std::string& dir, const char* arg) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    execl("./lumitor", "lumitor", arg, static_cast<char*>(nullptr));
    _exit(127);
  }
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

void BM_ForcedWeeklyRun(benchmark::State& state) {
  Bbs& bbs = TheBbs();
  for (auto _ : state) {
    state.PauseTiming();
    fixture::WriteFile(bbs.dir + "/users.dat", bbs.users_dat);
    state.ResumeTiming();
    if (RunLumitor(bbs.dir, "/F") != 0) state.SkipWithError("lumitor /F failed");
  }
  state.counters["users"] = kUsers;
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
  state.counters["rankable"] = lumi::Run.EntryCount;
  lumi::ClearRunState();
  plat::SetEnv(nullptr);
  fs::current_path(here);
}
BENCHMARK(BM_RunSteps)->ArgName("with_reset")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ReadFilesOnce(benchmark::State& state) {
  Bbs& bbs = TheBbs();
  for (auto _ : state) {
    ReadWhole(bbs.dir + "/users.dat");
    ReadWhole(bbs.dir + "/leechers.dat");
  }
}
BENCHMARK(BM_ReadFilesOnce)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
