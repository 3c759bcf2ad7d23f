// The weekly run of the real binary as one transaction: killed, stopped or failing at each of its
// writes in turn (strace's fault injection), and then started again that day as cron would, it must
// end exactly as one undisturbed run ends. A run that reports a failure must have changed nothing.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bbs_run.h"
#include "fixtures.h"
#include "message_reader.h"
#include "stored_area_file.h"
#include "journal/journal.h"
#include "os/byte_io.h"

namespace {

namespace fs = std::filesystem;
using fixture::ShellQuote;

constexpr const char* kWhen = "2024-03-05 10:00:00";  // a Tuesday, the run day below

// Every file of the BBS folder by its relative path. The clock runs on under libfaketime, so the
// times in the bulletins' title and in the messages are masked. Left out: the lock file, which
// stays, and a copy that a write-back killed half-way leaves beside the executable.
using Snapshot = std::map<std::string, std::string>;

std::string MaskTimes(std::string s) {
  auto digit = [&](size_t i) { return s[i] >= '0' && s[i] <= '9'; };
  for (size_t i = 0; i + 8 <= s.size(); ++i) {
    if (digit(i) && digit(i + 1) && s[i + 2] == ':' && digit(i + 3) && digit(i + 4) && s[i + 5] == ':' &&
        digit(i + 6) && digit(i + 7)) {
      for (size_t k : {0, 1, 3, 4, 6, 7}) s[i + k] = '#';
    }
  }
  return s;
}

// `skip`: names left out as well.
Snapshot Take(const std::string& dir, const std::vector<std::string>& skip = {}) {
  Snapshot snap;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string rel = fs::relative(e.path(), dir).string();
    std::string name = e.path().filename().string();
    if (name == "lumitor.lck" || name.rfind("lumitor.new", 0) == 0) continue;
    if (std::find(skip.begin(), skip.end(), rel) != skip.end()) continue;
    if (e.is_directory()) {
      snap[rel + "/"] = "";
      continue;
    }
    std::string bytes = fixture::ReadFile(e.path().string());
    snap[rel] = rel == "lumitor" ? bytes : MaskTimes(bytes);
  }
  return snap;
}

using fixture::Diff;

// The daily command as the runs here start it: by the name in the folder, at kWhen.
fixture::RunOptions DailyOptions(const std::string& folder) {
  fixture::RunOptions o;
  o.when = kWhen;
  o.cwd = folder;
  o.program = "./lumitor";
  return o;
}

// Runs the daily command in `folder` of `bbs`, under strace with `inject` when one is given.
// libfaketime keeps a shared-memory segment per process, named by its process id, and removes it at
// exit; a process that is killed leaves it behind. The start drops a stale one of its own id; so
// that killed runs leave none behind either, the traced process writes its id first, and a segment
// of that id goes after it ends.
fixture::RunResult Daily(const fixture::TempBbs& bbs, const std::string& folder, const std::string& inject = "",
                         const std::string& trace_to = "") {
  fixture::RunOptions o = DailyOptions(folder);
  if (inject.empty() && trace_to.empty()) return bbs.Run({}, o);
  const std::string pid_file = bbs.Path(folder) + ".pid";
  // The leak checker of a sanitizer build does not work under ptrace.
  o.env = {"ASAN_OPTIONS=detect_leaks=0"};
  o.prefix = "strace -o " + (trace_to.empty() ? std::string("/dev/null") : ShellQuote(trace_to));
  if (!trace_to.empty()) o.prefix += " -e trace=pwrite64,pwritev2,fsync,rename,unlink,link,openat";
  if (!inject.empty()) o.prefix += " -e inject=" + inject;
  o.prefix += " sh -c " + ShellQuote("echo $$ >" + ShellQuote(pid_file) + "; exec \"$0\" \"$@\"") + " ";
  fixture::RunResult r = bbs.Run({}, o);
  fixture::ForgetFakeTimeOf(pid_file);
  return r;
}

bool HaveStrace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

// A sample BBS with the weekly message, the bulletins, the reward and the winner message on; the
// pristine folder and the folder after one undisturbed run.
class Transaction : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(pristine_);
    fixture::WriteSampleBbs(pristine_);
    std::string exe = pristine_ + "/lumitor";
    fs::copy_file(LUMITOR_BIN, exe);
    fs::permissions(exe, fs::perms(0755));
    for (auto [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"RunDay", "2"}, {"ScreenOutput", "0"}, {"MakeMessage", "1"}, {"MessageConference", "2"},
             {"MakeFiles", "1"}, {"GiveReward", "1"}, {"RewardMode", "GIVE"}, {"RewardTarget", "UPLOAD"},
             {"RewardAmount", "UL1"}, {"WinnerMessage", "1"}, {"WinnerConference", "2"}})
      fixture::SetStoredSetting(exe, name, value);
    // Last week's bulletins, one of them in upper case: the run replaces both and keeps the case.
    fixture::WriteFile(pristine_ + "/lumitor.ans", "last week\r\n");
    fixture::WriteFile(pristine_ + "/LUMITOR.ASC", "last week\r\n");
    initial_ = Take(pristine_);
    std::string once = Fresh("once");
    fixture::RunResult o = Daily(once);
    ASSERT_EQ(o.exit_code, 0) << o.output;
    reference_ = Take(once);
    ASSERT_TRUE(reference_.count("LUMITOR.ASC") && !reference_.count("lumitor.asc"));
    ASSERT_NE(reference_.at("LUMITOR.ASC"), initial_.at("LUMITOR.ASC"));
  }
  // A copy of the pristine folder, and the daily command run in it.
  std::string Fresh(const std::string& name) {
    std::string dir = scratch_ + "/" + name;
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::copy(pristine_, dir, fs::copy_options::recursive);
    return dir;
  }
  fixture::RunResult Daily(const std::string& dir, const std::string& inject = "", const std::string& trace_to = "") const {
    return ::Daily(bbs_, Folder(dir), inject, trace_to);
  }
  std::string Folder(const std::string& dir) const { return fs::path(dir).lexically_relative(scratch_).string(); }

  // The calls of `syscall` that an undisturbed run makes, numbered from 1 as strace counts them:
  // the first and the last that are lumitor's own, from the lock on. Those before it are the
  // preloaded clock library's start-up (a semaphore made by link and unlink).
  struct Range {
    int first = 1, last = 0;
  };
  Range Calls(const std::string& syscall) {
    std::string dir = Fresh("count"), trace = scratch_ + "/trace";
    fixture::RunResult o = Daily(dir, "", trace);
    EXPECT_EQ(o.exit_code, 0) << o.output;
    std::string t = fixture::ReadFile(trace);
    size_t own = t.find("\"lumitor.lck\"");
    EXPECT_NE(own, std::string::npos) << t;
    Range r;
    int n = 0;
    for (size_t at = 0; (at = t.find(syscall + "(", at)) != std::string::npos; at += syscall.size()) {
      if (at != 0 && t[at - 1] != '\n') continue;
      ++n;
      if (at < own) r.first = n + 1;
    }
    r.last = n;
    return r;
  }

  // The folders of the runs all lie in the scratch folder.
  fixture::TempBbs bbs_{LUMITOR_BIN};
  const std::string scratch_ = bbs_.dir;
  const std::string pristine_ = scratch_ + "/pristine";
  Snapshot initial_, reference_;
};

struct Sweep {
  const char* name;
  const char* syscall;
  const char* action;  // strace's inject action
  int stride;
  bool reports_failure;  // a failed or stopped first run must have changed nothing
};

// ctest shows a parameter's printed value: its name, not its bytes.
void PrintTo(const Sweep& sweep, std::ostream* out) { *out << sweep.name; }

class TransactionSweep : public Transaction, public ::testing::WithParamInterface<Sweep> {};

TEST_P(TransactionSweep, EveryPointEndsAsOneUndisturbedRunAfterTheDaysRerun) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  const Sweep& s = GetParam();
  Range calls = Calls(s.syscall);
  ASSERT_LE(calls.first, calls.last);
  for (int n = calls.first; n <= calls.last; n += s.stride) {
    SCOPED_TRACE(std::string(s.syscall) + " " + s.action + " at call " + std::to_string(n));
    std::string dir = Fresh("point");
    fixture::RunResult first = Daily(dir, std::string(s.syscall) + ":" + s.action + ":when=" + std::to_string(n));
    if (s.reports_failure && first.exit_code != 0) {
      EXPECT_EQ(Diff(initial_, Take(dir)), "") << first.output;
    }
    if (first.exit_code == 128 + SIGTERM) {
      EXPECT_EQ(first.output, fixture::WithFailedRunLine("The run was stopped and undone.\n"));
    }
    fixture::RunResult again = Daily(dir);
    EXPECT_EQ(Diff(reference_, Take(dir)), "") << first.output << "---\n" << again.output;
  }
}

const Sweep kSweeps[] = {
    {"KillAtEveryWrite", "pwrite64", "signal=SIGKILL", 1, false},
    {"KillAtEverySync", "fsync", "signal=SIGKILL", 1, false},
    {"KillAtEveryRename", "rename", "signal=SIGKILL", 1, false},
    {"KillAtEveryUnlink", "unlink", "signal=SIGKILL", 1, false},
    {"KillAtEveryLink", "link", "signal=SIGKILL", 1, false},
    // The posts are appends, each at the end as it is at that moment.
    {"KillAtEveryAppend", "pwritev2", "signal=SIGKILL", 1, false},
    {"NoSpaceAtEveryAppend", "pwritev2", "error=ENOSPC", 1, true},
    {"TermAtEveryThirdWrite", "pwrite64", "signal=SIGTERM", 3, true},
    {"NoSpaceAtEveryWrite", "pwrite64", "error=ENOSPC", 1, true},
    {"NoSpaceAtEverySync", "fsync", "error=ENOSPC", 1, true},
    {"IoErrorAtEveryFourthWrite", "pwrite64", "error=EIO", 4, true},
    {"IoErrorAtEveryRename", "rename", "error=EIO", 1, true},
    {"IoErrorAtEveryLink", "link", "error=EIO", 1, true},
};

INSTANTIATE_TEST_SUITE_P(Points, TransactionSweep, ::testing::ValuesIn(kSweeps),
                         [](const testing::TestParamInfo<Sweep>& info) { return std::string(info.param.name); });

// The start after a killed run undoes it and runs again; killed in turn at each of its writes, the
// start after that must still end as one undisturbed run.
TEST_F(Transaction, ARecoveryKilledAtAnyWriteIsRecoveredInTurn) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  Range calls = Calls("pwrite64");
  // Late in the run: after the posts and the reward, with most of the journal written.
  for (int first : {calls.last - 3, calls.last - 1}) {
    std::string dir = Fresh("killed");
    Daily(dir, "pwrite64:signal=SIGKILL:when=" + std::to_string(first));
    std::string killed = scratch_ + "/killed-once";
    std::error_code ec;
    fs::remove_all(killed, ec);
    fs::copy(dir, killed, fs::copy_options::recursive);
    for (int n = calls.first; n <= calls.last; n += 2) {
      SCOPED_TRACE("first killed at write " + std::to_string(first) + ", its recovery at write " + std::to_string(n));
      fs::remove_all(dir, ec);
      fs::copy(killed, dir, fs::copy_options::recursive);
      fixture::RunResult second = Daily(dir, "pwrite64:signal=SIGKILL:when=" + std::to_string(n));
      fixture::RunResult third = Daily(dir);
      EXPECT_EQ(Diff(reference_, Take(dir)), "") << second.output << "---\n" << third.output;
    }
  }
}

TEST_F(Transaction, AMessageThatAnotherProgramPostedBehindIsKeptAndNotPostedAgain) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  const Range calls = Calls("pwrite64");
  const size_t base = fixture::ReadMessages(pristine_ + "/CONF2").size();
  const std::vector<fixture::PostedMessage> once = fixture::ReadMessages(scratch_ + "/once/CONF2");
  ASSERT_EQ(once.size(), base + 2);  // the weekly message and the winner message
  // Both messages go into the base in one write of each file: killed at the first write after
  // they are whole.
  std::string dir;
  bool found = false;
  for (int n = calls.first; n <= calls.last && !found; ++n) {
    dir = Fresh("kept");
    Daily(dir, "pwrite64:signal=SIGKILL:when=" + std::to_string(n));
    size_t now = fixture::ReadMessages(dir + "/CONF2").size();
    EXPECT_NE(now, base + 1) << "one message without the other";
    found = now == base + 2;
  }
  ASSERT_TRUE(found);
  // Another program posts behind it before the day's rerun.
  std::string text = fixture::ReadFile(dir + "/CONF2/msgbase/msgtext.dat");
  fixture::Header other;
  other.subject = "Another program";
  other.text_start = static_cast<int32_t>(text.size() / 81);
  other.text_end = other.text_start + 2;
  fixture::WriteFile(dir + "/CONF2/msgbase/msgtext.dat", text + fixture::MessageLines({"Hello", ""}));
  fixture::WriteFile(dir + "/CONF2/msgbase/headers.dat",
                     fixture::ReadFile(dir + "/CONF2/msgbase/headers.dat") + fixture::MessageHeader(other));

  fixture::RunResult o = Daily(dir);
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(o.output, "An interrupted run was undone.\nlumitor: week of 2024-03-05 published: up 84 MB, down 93 MB, "
                      "winner FIRST CALLER (+12345678 bytes)\n");
  std::vector<fixture::PostedMessage> all = fixture::ReadMessages(dir + "/CONF2");
  ASSERT_EQ(all.size(), base + 3);
  // Both stay, with the other program's behind them, and neither is posted again.
  EXPECT_EQ(all[base].subject, once[base].subject);
  EXPECT_EQ(all[base + 1].lines, once[base + 1].lines);
  EXPECT_EQ(all[base + 2].subject, "Another program");
  EXPECT_EQ(MaskTimes(fixture::ReadFile(dir + "/users.dat")), reference_.at("users.dat"));
  EXPECT_FALSE(fs::exists(dir + "/lumitor.kpt"));
  EXPECT_FALSE(fs::exists(dir + "/lumitor.jnl"));
}

// A run killed on its run day and undone by the start of the next day: that start names the week
// that is still unpublished and the forced run that publishes it, which then does.
TEST_F(Transaction, ARunUndoneOnAnotherDayNamesItsWeek) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  // Killed at the append of the messages' headers, after the journal's first write.
  const Range calls = Calls("pwritev2");
  std::string dir = Fresh("next-day");
  fixture::RunResult killed = Daily(dir, "pwritev2:signal=SIGKILL:when=" + std::to_string(calls.last));
  ASSERT_NE(killed.exit_code, 0);
  ASSERT_TRUE(fs::exists(dir + "/lumitor.jnl"));
  fixture::RunOptions o = DailyOptions(Folder(dir));
  o.when = "2024-03-06 10:00:00";
  fixture::RunResult next = bbs_.Run({}, o);
  EXPECT_EQ(next.exit_code, 1);
  EXPECT_EQ(next.output,
            "An interrupted run of 2024-03-05 was undone; `lumitor /F` publishes that week.\n"
            "This program doesn't work today.\nlumitor: This program doesn't work today.\n");
  EXPECT_EQ(Diff(initial_, Take(dir)), "");
  fixture::RunResult forced = bbs_.Run({"/F"}, o);
  EXPECT_EQ(forced.exit_code, 0) << forced.output;
  EXPECT_EQ(forced.output.rfind("lumitor: week of 2024-03-06 published: ", 0), 0u) << forced.output;
  EXPECT_FALSE(fs::exists(dir + "/lumitor.jnl"));
}

// A journal that lumitor 3.0 left (its format version 1: the start with every record's baselines,
// and a bulletin's new file) is undone by today's, whose run then publishes the week as ever.
TEST_F(Transaction, AJournalThatLumitor30LeftIsUndone) {
  std::string dir = Fresh("earlier");
  const std::string users = fixture::ReadFile(dir + "/users.dat");
  auto entry = [](uint8_t kind, const std::string& payload) {
    plat::ByteWriter o;
    o.b = std::string("LJ") + static_cast<char>(kind) + '\x01';
    o.U32(static_cast<uint32_t>(payload.size()));
    o.b += payload;
    o.U32(lumi::Crc32(o.b));
    return o.b;
  };
  plat::ByteWriter start;
  start.I32(0);
  start.I32(0);
  start.Str("users.dat");
  start.U64(users.size());
  start.U64(users.size() / 319);
  for (size_t r = 0; r + 319 <= users.size(); r += 319) start.b += users.substr(r + 289, 8);
  start.b += std::string(6, '\x01');
  plat::ByteWriter bulletin;
  bulletin.Str("LUMITOR.ASC.new");
  bulletin.Str("LUMITOR.ASC");
  fixture::WriteFile(dir + "/lumitor.jnl", entry(1, start.b) + entry(4, bulletin.b));
  fixture::WriteFile(dir + "/LUMITOR.ASC.new", "half a bulletin");
  ASSERT_EQ(chmod((dir + "/LUMITOR.ASC.new").c_str(), 0600), 0);
  ASSERT_EQ(chmod((dir + "/lumitor.jnl").c_str(), 0600), 0);
  fixture::RunResult r = Daily(dir);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output.rfind("An interrupted run was undone.\n", 0), 0u) << r.output;
  EXPECT_EQ(Diff(reference_, Take(dir)), "");
}

TEST_F(Transaction, ASymlinkAtABulletinsNameIsReplacedAndItsTargetNeverWritten) {
  std::string dir = Fresh("symlink"), target = scratch_ + "/target";
  fixture::WriteFile(target, "not a bulletin");
  fs::remove(dir + "/lumitor.ans");
  fs::create_symlink(target, dir + "/lumitor.ans");
  fixture::RunResult o = Daily(dir);
  EXPECT_EQ(o.exit_code, 0) << o.output;
  EXPECT_EQ(fixture::ReadFile(target), "not a bulletin");
  EXPECT_FALSE(fs::is_symlink(dir + "/lumitor.ans"));
  EXPECT_EQ(Diff(reference_, Take(dir)), "");
}

// The line after the lock's refusal when this test process holds the lock: its id and command line.
std::string HeldByThisTest() {
  std::string cmdline = fixture::ReadFile("/proc/self/cmdline");
  if (!cmdline.empty() && cmdline.back() == '\0') cmdline.pop_back();
  for (char& c : cmdline)
    if (c == '\0') c = ' ';
  return "Process " + std::to_string(getpid()) + " holds it: " + cmdline + ".";
}

TEST_F(Transaction, ASecondStartWhileTheFolderIsLockedRefusesAndChangesNothing) {
  std::string dir = Fresh("locked");
  int fd = open((dir + "/lumitor.lck").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"/F"}, {"/R"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    fixture::RunResult r = bbs_.Run(args, DailyOptions(Folder(dir)));
    const std::string refusal = "Another lumitor is running in this folder.\n" + HeldByThisTest() + "\n";
    EXPECT_EQ(r.output, args == std::vector<std::string>{"/R"} ? refusal : fixture::WithFailedRunLine(refusal));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(Diff(initial_, Take(dir)), "");
  }
  // The settings editor runs, but its save waits for no one: it is refused and writes nothing.
  fixture::RunOptions keys = DailyOptions(Folder(dir));
  keys.keys = "1S";
  fixture::RunResult config = bbs_.Run({"/C"}, keys);
  EXPECT_EQ(config.exit_code, 1);
  const std::string& screen = config.output;
  const std::string line = "Another lumitor is running in this folder.\n" + HeldByThisTest() + "\n";
  EXPECT_TRUE(screen.size() >= line.size() && screen.compare(screen.size() - line.size(), line.size(), line) == 0)
      << screen;
  EXPECT_EQ(Diff(initial_, Take(dir)), "");
  close(fd);
  fixture::RunResult o = Daily(dir);
  EXPECT_EQ(o.exit_code, 0) << o.output;
  EXPECT_EQ(Diff(reference_, Take(dir)), "");
}

TEST_F(Transaction, TwoOverlappingStartsRunOnce) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  std::string dir = Fresh("overlap");
  // The first start stalls for five seconds at its first write to the journal, holding the lock;
  // the second starts once the journal is there, so within the stall however busy the machine is.
  fixture::RunOptions stalled = DailyOptions(Folder(dir));
  stalled.env = {"ASAN_OPTIONS=detect_leaks=0"};
  stalled.prefix = "strace -o /dev/null -e inject=pwrite64:delay_enter=5000000:when=1 ";
  fixture::Process first = bbs_.Start({}, stalled);
  first.CloseInput();
  for (int i = 0; i < 6000 && !fs::exists(dir + "/lumitor.jnl"); ++i) usleep(10000);
  fixture::RunResult second = bbs_.Run({}, DailyOptions(Folder(dir)));
  fixture::RunResult first_end = first.Finish();
  // The holder is the first start's lumitor, a weekly run (under strace: its id is not first.pid()).
  const std::string refusal = "Another lumitor is running in this folder.\nProcess ";
  EXPECT_EQ(second.output.substr(0, refusal.size()), refusal) << second.output;
  const std::string holder = " holds it: ./lumitor, the weekly run.\n";
  EXPECT_NE(second.output.find(holder), std::string::npos) << second.output;
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_EQ(first_end.output.substr(0, 38), "lumitor: week of 2024-03-05 published:");
  EXPECT_EQ(first_end.exit_code, 0);
  EXPECT_EQ(Diff(reference_, Take(dir)), "");
}

}  // namespace

namespace {

constexpr uid_t kPlanter = 1234;  // another local account that may write the BBS folder

// Files and links that another account (or a crafted journal) left in the folder, as root's
// daily run finds them: each is refused with one line, exit 1, and nothing in the folder or
// outside it changes.
TEST_F(Transaction, PlantedFilesAndLinksAreRefusedAndChangeNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "planting another account's files needs root";
  const std::string outside = scratch_ + "/sysop-profile";
  auto plant_link = [](const std::string& target, const std::string& link, uid_t owner) {
    fs::create_symlink(target, link);
    ASSERT_EQ(lchown(link.c_str(), owner, owner), 0);
  };
  auto journal_naming = [](const std::string& users_path) {
    return lumi::EncodeBegin(0) +
           lumi::EncodeOp(lumi::RestoreBytes{users_path, 0, 319, 1, {{289, 8}}, std::string(8, '\0')});
  };
  struct Case {
    const char* name;
    std::function<void(const std::string& dir)> plant;
    std::string says;
    std::vector<std::string> planted;  // the names that the plant added, left as they are
  } cases[] = {
      {"another account's journal", [&](const std::string& dir) {
         fixture::WriteFile(dir + "/lumitor.jnl", journal_naming(outside));
         ASSERT_EQ(chown((dir + "/lumitor.jnl").c_str(), kPlanter, kPlanter), 0);
       }, "lumitor.jnl belongs to user 1234, not to this user; check it, remove it, and start again.\n", {"lumitor.jnl"}},
      {"a journal that names a file outside the folder", [&](const std::string& dir) {
         fixture::WriteFile(dir + "/lumitor.jnl", journal_naming(outside));
       }, "lumitor.jnl names " + outside + ", which no run of lumitor's in this folder reaches; check it, remove it, and start again.\n",
       {"lumitor.jnl"}},
      {"a sparse journal of 64 GiB", [&](const std::string& dir) {
         fixture::WriteFile(dir + "/lumitor.jnl", journal_naming("users.dat"));
         fs::resize_file(dir + "/lumitor.jnl", uint64_t{64} << 30);
       }, "lumitor.jnl is 68719476736 bytes, more than any run writes; check it, remove it, and start again.\n",
       {"lumitor.jnl"}},
      {"a symlinked journal", [&](const std::string& dir) {
         plant_link(outside, dir + "/lumitor.jnl", kPlanter);
       }, "lumitor.jnl is no plain file (user 1234); remove it if no lumitor is running, and start again.\n", {"lumitor.jnl"}},
      {"another account's lumitor.kpt", [&](const std::string& dir) {
         fixture::WriteFile(dir + "/lumitor.kpt", lumi::EncodeKept(0, 3));
         ASSERT_EQ(chown((dir + "/lumitor.kpt").c_str(), kPlanter, kPlanter), 0);
       }, "lumitor.kpt belongs to user 1234, not to this user; check it, remove it, and start again.\n", {"lumitor.kpt"}},
      {"a symlinked lumitor.kpt", [&](const std::string& dir) {
         plant_link(outside, dir + "/lumitor.kpt", 0);
       }, "lumitor.kpt is no plain file (user 0); remove it if no lumitor is running, and start again.\n", {"lumitor.kpt"}},
      {"a symlinked new bulletin", [&](const std::string& dir) {
         plant_link(outside, dir + "/lumitor.ans.new", kPlanter);
       }, "lumitor.ans.new is no plain file (user 1234); remove it if no lumitor is running, and start again.\n",
       {"lumitor.ans.new"}},
      {"a dangling symlink at the lock's name", [&](const std::string& dir) {
         plant_link(scratch_ + "/made-by-the-lock", dir + "/lumitor.lck", kPlanter);
       }, "lumitor.lck is no plain file; remove it if no lumitor is running, and start again.\n", {}},
      {"users.dat through another account's symlink", [&](const std::string& dir) {
         fs::rename(dir + "/users.dat", scratch_ + "/elsewhere.dat");
         plant_link(scratch_ + "/elsewhere.dat", dir + "/users.dat", kPlanter);
       }, "Can't find users.dat.\nusers.dat is a symlink of another user's; lumitor does not follow it.\n", {"users.dat"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixture::WriteFile(outside, "the sysop's own\n");
    std::string dir = Fresh("planted");
    c.plant(dir);
    Snapshot before = Take(dir, c.planted);
    fixture::RunResult r = Daily(dir);
    EXPECT_EQ(r.output, fixture::WithFailedRunLine(c.says));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(Diff(before, Take(dir, c.planted)), "");
    EXPECT_EQ(fixture::ReadFile(outside), "the sysop's own\n");
    EXPECT_FALSE(fs::exists(scratch_ + "/made-by-the-lock"));
    for (const std::string& name : c.planted) EXPECT_TRUE(fs::exists(fs::symlink_status(dir + "/" + name))) << name;
  }
}

// A crafted journal of this user's own that the decoder once crashed on (a count that overflows
// when multiplied, a counter 4 GiB past its record) ends with the refusal's line, never a crash,
// and changes nothing.
TEST_F(Transaction, ACraftedJournalEndsWithAMessageNeverACrash) {
  std::string restore = lumi::EncodeOp(lumi::RestoreBytes{"users.dat", 0, 319, 0, {{289, 8}}, ""});
  // The block count, patched to 0x2000000000000001 with the CRC made good again.
  std::string framed = restore.substr(0, restore.size() - 4);
  const size_t at = 8 + 2 + 9 + 8 + 4;
  for (size_t i = 0; i < 8; ++i) framed[at + i] = static_cast<char>(uint64_t{0x2000000000000001} >> (8 * i));
  uint32_t crc = lumi::Crc32(framed);
  for (int i = 0; i < 4; ++i) framed.push_back(static_cast<char>(crc >> (8 * i)));
  const std::string line = "lumitor.jnl names changes that lumitor never makes, which no run of lumitor's in this "
                           "folder reaches; check it, remove it, and start again.\n";
  for (const std::string& journal : {lumi::EncodeBegin(0) + framed,
                                     lumi::EncodeBegin(0) + lumi::EncodeOp(lumi::TakeBack{"users.dat", ~uint64_t{3}, 0, 1, 0, "", ""})}) {
    for (const char* mode : {"/R", "/F", ""}) {
      SCOPED_TRACE(mode);
      std::string dir = Fresh("crafted");
      fixture::WriteFile(dir + "/lumitor.jnl", journal);
      fixture::RunResult r = *mode ? bbs_.Run({mode}, DailyOptions(Folder(dir))) : Daily(dir);
      EXPECT_EQ(r.exit_code, 1) << r.output;
      EXPECT_NE(r.output.find(line), std::string::npos) << r.output;
      EXPECT_EQ(fixture::ReadFile(dir + "/lumitor.jnl"), journal);
      fs::remove(dir + "/lumitor.jnl");
      EXPECT_EQ(Diff(initial_, Take(dir)), "");
    }
  }
}

TEST_F(Transaction, TheLockIsForTheRunningUserAlone) {
  std::string dir = Fresh("lockmode");
  fixture::RunResult r = Daily(dir);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  struct stat st;
  ASSERT_EQ(stat((dir + "/lumitor.lck").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Waits until the run in `dir` that writes its process id to `pid_file` has written its id and its
// journal holds bytes (its plan), and answers that id.
pid_t PlannedRun(const std::string& dir, const std::string& pid_file) {
  pid_t pid = 0;
  std::error_code ec;
  while (pid == 0 || fs::file_size(dir + "/lumitor.jnl", ec) < 8 || ec) {
    std::string p = fs::exists(pid_file) ? fixture::ReadFile(pid_file) : "";
    if (p.find('\n') != std::string::npos) pid = std::stoi(p);
    sched_yield();
  }
  return pid;
}

// The messages of the sample's conference 2, each as its subject, sender and lines, times masked.
std::vector<std::string> Messages(const std::string& dir) {
  std::vector<std::string> all;
  for (const fixture::PostedMessage& m : fixture::ReadMessages(dir + "/CONF2")) {
    std::string text = m.subject + "|" + m.from;
    for (const std::string& line : m.lines) text += "|" + line;
    all.push_back(MaskTimes(text));
  }
  std::sort(all.begin(), all.end());
  return all;
}

// A message that a host which takes no lock posts into conference 2: its text, then its header (the
// last one with another subject, counting its text from the text file's end), each appended where
// the host finds the file's end.
void HostPosts(const std::string& dir) {
  const std::string headers = dir + "/CONF2/msgbase/headers.dat", text = dir + "/CONF2/msgbase/msgtext.dat";
  const std::string h = fixture::ReadFile(headers);
  std::string header = h.substr(h.size() - 154);
  const std::string subject = "Host";
  header[62] = static_cast<char>(subject.size());
  header.replace(63, subject.size(), subject);
  const auto start = static_cast<uint32_t>(fs::file_size(text) / 81);
  for (int i = 0; i < 4; ++i) {
    header[146 + i] = static_cast<char>(start >> (8 * i));
    header[150 + i] = static_cast<char>((start + 2) >> (8 * i));
  }
  std::string lines(2 * 81, '\0');
  const std::string line = "from the host";
  lines[0] = static_cast<char>(line.size());
  lines.replace(1, line.size(), line);
  std::ofstream(text, std::ios::binary | std::ios::app) << lines;
  std::ofstream(headers, std::ios::binary | std::ios::app) << header;
}

// A host that takes no lock posts a message of its own while the run waits between its plan and its
// appends (stopped at its journal's sync), so that the run's two messages land behind the host's;
// the run is then killed between its two appends, or at any of its renames, and the day's next
// start undoes it and runs again (or finds it committed). Each message, the host's and the run's
// two, is in the base once and whole, and every other file is as one undisturbed run leaves it.
TEST_F(Transaction, AHostWithoutLocksPostingBeforeTheAppendsGetsNoMessagePostedTwice) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  const std::vector<std::string> base = {"CONF2/msgbase/headers.dat", "CONF2/msgbase/msgtext.dat"};
  std::vector<std::string> want = Messages(scratch_ + "/once");
  ASSERT_EQ(want.size(), 3u);
  want.push_back(MaskTimes("Host|" + fixture::ReadMessages(pristine_ + "/CONF2").back().from + "|from the host|"));
  std::sort(want.begin(), want.end());
  const Snapshot others = Take(scratch_ + "/once", base);
  const std::pair<const char*, int> kills[] = {{"pwritev2", 2}, {"rename", 1}, {"rename", 2}, {"rename", 3}, {"rename", 4}};
  for (auto [syscall, nth] : kills) {
    SCOPED_TRACE(std::string("killed at ") + syscall + " " + std::to_string(nth));
    std::string dir = Fresh("lockless");
    const std::string pid_file = dir + ".pid";
    fixture::RunOptions o = DailyOptions(Folder(dir));
    o.env = {"ASAN_OPTIONS=detect_leaks=0"};
    // The second sync is the journal's: the first is the executable's copy, made before it.
    o.prefix = "strace -o /dev/null -e inject=fsync:signal=SIGSTOP:when=2 -e inject=" + std::string(syscall) +
               ":signal=SIGKILL:when=" + std::to_string(nth) + " sh -c " +
               ShellQuote("echo $$ >" + ShellQuote(pid_file) + "; exec \"$0\" \"$@\"") + " ";
    fixture::Process run = bbs_.Start({}, o);
    run.CloseInput();
    // Once its journal holds bytes the run has planned, and is at, or on its way to, that sync,
    // where it stops before its appends.
    const pid_t pid = PlannedRun(dir, pid_file);
    HostPosts(dir);
    // A SIGCONT that comes before the stop is lost: it goes again until the run has appended.
    const auto posted = fs::file_size(dir + "/CONF2/msgbase/msgtext.dat");
    while (fs::file_size(dir + "/CONF2/msgbase/msgtext.dat") == posted && kill(pid, SIGCONT) == 0) sched_yield();
    fixture::RunResult killed = run.Finish();
    fixture::ForgetFakeTimeOf(pid_file);
    fs::remove(pid_file);
    EXPECT_NE(killed.exit_code, 0) << killed.output;
    Daily(dir);
    EXPECT_EQ(Messages(dir), want);
    EXPECT_EQ(Diff(others, Take(dir, base)), "");
  }
}

// The first run stops (SIGSTOP, from strace at its journal's first sync) and its lock file is
// removed meanwhile: a second start must leave the live run's journal alone, and once the first
// goes on, the week is published once.
TEST_F(Transaction, ARemovedLockDoesNotLetASecondStartUndoALiveRun) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  std::string dir = Fresh("unlocked");
  const std::string pid_file = dir + ".pid";
  fixture::RunOptions o = DailyOptions(Folder(dir));
  o.env = {"ASAN_OPTIONS=detect_leaks=0"};
  // The second sync is the journal's: the first is the executable's copy, made before it.
  o.prefix = "strace -o /dev/null -e inject=fsync:signal=SIGSTOP:when=2 sh -c " +
             ShellQuote("echo $$ >" + ShellQuote(pid_file) + "; exec \"$0\" \"$@\"") + " ";
  fixture::Process first = bbs_.Start({}, o);
  first.CloseInput();
  // Once its journal holds bytes the first run is at, or on its way to, that sync, where it stops.
  const pid_t pid = PlannedRun(dir, pid_file);
  fs::remove(dir + "/lumitor.lck");
  fixture::RunResult second = bbs_.Run({}, DailyOptions(Folder(dir)));
  EXPECT_EQ(second.output, fixture::WithFailedRunLine("Another lumitor is running in this folder.\n"));
  EXPECT_EQ(second.exit_code, 1);
  kill(pid, SIGCONT);
  fixture::RunResult first_end = first.Finish();
  fs::remove(pid_file);
  EXPECT_EQ(first_end.exit_code, 0) << first_end.output;
  EXPECT_EQ(Diff(reference_, Take(dir)), "");
}

}  // namespace
