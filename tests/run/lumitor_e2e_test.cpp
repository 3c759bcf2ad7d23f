// The real lumitor binary in a temporary BBS folder, with the date fixed by libfaketime. Each test runs a
// copy of the binary inside the folder, because the program rewrites its own executable.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bbs_run.h"
#include "fixtures.h"
#include "stored_area_file.h"
#include "os/version.h"

namespace {

namespace fs = std::filesystem;
using fixture::ReadFile;
using fixture::WriteFile;

constexpr int kNobody = 65534;

const std::string kCredits =
    "\nLumitor Uploaders for Pce 1.x\n\nCoder    : Quennick\nDesigner : Quennick\nGroup    : V O R T A S\n"
    "Version  : " + std::string("3.0") + "\n\nDetected a 486\n\n";
const std::string& kHelp = fixture::kHelpText;
const std::string kBlock = "\xE2\x96\xA0";  // the character 254 as the terminal gets it

// Runs in upper-case host file names (USERS.DAT, EXPRESS.CF0) when the parameter is true.
class LumitorE2E : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    fixture::WriteSampleBbs(bbs_);
    if (GetParam()) {
      fs::rename(bbs_ + "/users.dat", bbs_ + "/USERS.DAT");
      fs::rename(bbs_ + "/express.cf0", bbs_ + "/EXPRESS.CF0");
    }
    fs::permissions(exe_, fs::perms(0755));
    pristine_ = ReadFile(exe_);
    area_ = fixture::StoredAreaOffset(exe_);
    ASSERT_NE(area_, 0u) << "no lumi::StoredArea in " << LUMITOR_BIN;
  }

  std::string Users() const { return bbs_ + (GetParam() ? "/USERS.DAT" : "/users.dat"); }
  std::string Express() const { return bbs_ + (GetParam() ? "/EXPRESS.CF0" : "/express.cf0"); }

  // How every run here starts: by the name in the folder, in Helsinki's time zone, stderr apart.
  static fixture::RunOptions Options(const std::string& when = fixture::kDefaultWhen) {
    fixture::RunOptions o;
    o.when = when;
    o.tz = "Europe/Helsinki";
    o.program = "./lumitor";
    o.separate_stderr = true;
    return o;
  }
  // Runs the copy in the BBS folder at the given local time, as root or as an unprivileged user.
  fixture::RunResult Lumitor(const std::vector<std::string>& args, const std::string& when = fixture::kDefaultWhen,
                             bool unprivileged = false) {
    fixture::RunOptions o = Options(when);
    if (unprivileged) o.uid = kNobody;
    o.stdout_fd = stdout_fd_;
    fixture::RunResult r = tmp_.Run(args, o);
    // stderr holds nothing but the one line of a weekly run.
    if (!r.error.empty()) {
      EXPECT_EQ(r.error.rfind("lumitor: ", 0), 0u) << r.error;
      EXPECT_EQ(r.error.find('\n'), r.error.size() - 1) << r.error;
    }
    return r;
  }

  // Patches a setting of the copy, as a save on the configuration screen would, and makes that
  // the reference for "unchanged".
  void Set(const std::string& name, const std::string& value) {
    tmp_.Set(name, value);
    pristine_ = ReadFile(exe_);
  }

  std::string LastRunDateBytes() const { return ReadFile(exe_).substr(area_ + 2, 4); }
  // The executable, apart from its LastRunDate, is as it was.
  void ExpectOnlyLastRunDateChanged() const {
    std::string now = ReadFile(exe_);
    ASSERT_EQ(now.size(), pristine_.size());
    EXPECT_TRUE(now.compare(0, area_ + 2, pristine_, 0, area_ + 2) == 0);
    EXPECT_TRUE(now.compare(area_ + 6, std::string::npos, pristine_, area_ + 6, std::string::npos) == 0);
  }
  // The folder's entries, without the lock file that every start that writes creates and keeps.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(bbs_))
      if (e.path().filename() != "lumitor.lck") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fixture::TempBbs tmp_{LUMITOR_BIN};
  const std::string bbs_ = tmp_.dir;
  const std::string exe_ = tmp_.exe;
  std::string pristine_;
  int stdout_fd_ = -1;  // where stdout goes instead of the result
  size_t area_ = 0;
};

TEST_P(LumitorE2E, HelpPrintsItsNineLines) {
  fixture::RunResult r = Lumitor({"/?"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, kCredits + kHelp);
  EXPECT_EQ(ReadFile(exe_), pristine_);
  fs::remove(Express());
  fs::remove(Users());
  r = Lumitor({"/?"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, kCredits + kHelp);
}

// On the run day, with the BBS complete, the Linux options print and touch nothing; spelt any other
// way they are not options, and the week runs.
TEST_P(LumitorE2E, LinuxOptionsTouchNothingOnTheRunDay) {
  const std::string users = ReadFile(Users());
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--help"}, kHelp},
      {{"-h"}, kHelp},
      {{"--version"}, "lumitor " + std::string(plat::kVersion) + "\n"},
      {{"--version", "/F"}, "lumitor " + std::string(plat::kVersion) + "\n"},
  };
  for (const auto& c : cases) {
    fixture::RunResult r = Lumitor(c.args, "2024-03-04 08:00:00");
    EXPECT_EQ(r.exit_code, 0) << c.args[0];
    EXPECT_EQ(r.output, c.out) << c.args[0];
    EXPECT_EQ(ReadFile(exe_), pristine_) << c.args[0];
    EXPECT_EQ(ReadFile(Users()), users) << c.args[0];
  }
  for (const char* other : {"-H", "-help", "/HELP"}) {
    fixture::RunResult r = Lumitor({other}, "2024-03-06 08:00:00");  // a Wednesday: the weekly run refuses
    EXPECT_EQ(r.exit_code, 1) << other;
    EXPECT_EQ(r.output, kCredits + "This program doesn't work today.\n") << other;
    EXPECT_EQ(r.error, "lumitor: This program doesn't work today.\n") << other;
  }
}

// A long option that is not lumitor's own is a mistake, wherever it stands: on the run day, with
// the BBS complete, nothing runs, and nothing is written.
TEST_P(LumitorE2E, UnknownLongOptionsRunNothing) {
  const std::string users = ReadFile(Users());
  const std::vector<std::string> names = Names();
  const struct {
    std::vector<std::string> args;
    std::string shown;
  } cases[] = {
      {{"--forse"}, "--forse"},
      {{"--HELP"}, "--HELP"},
      {{"--version=1"}, "--version=1"},
      {{"/F", "--dry-run"}, "--dry-run"},
      {{"--version", "--x"}, "--x"},
      {{"--"}, "--"},
      {{std::string("--\xFF\x1B[2J")}, "--\\xFF\\x1B[2J"},
  };
  for (const auto& c : cases) {
    fixture::RunResult r = Lumitor(c.args, "2024-03-04 08:00:00");  // a Monday, the run day
    EXPECT_EQ(r.exit_code, 2) << c.shown;
    EXPECT_EQ(r.output, "Unknown option " + c.shown + "; see lumitor --help.\n");
    EXPECT_EQ(r.error, "") << c.shown;
    EXPECT_EQ(ReadFile(exe_), pristine_) << c.shown;
    EXPECT_EQ(ReadFile(Users()), users) << c.shown;
    EXPECT_EQ(Names(), names) << c.shown;
    EXPECT_FALSE(fs::exists(bbs_ + "/lumitor.lck")) << c.shown;  // not even the lock is taken
  }
}

TEST_P(LumitorE2E, WrongWeekdayIsRefused) {
  const std::string users = ReadFile(Users());
  fixture::RunResult r = Lumitor({});  // Tuesday; the run day is Monday
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, kCredits + "This program doesn't work today.\n");
  EXPECT_EQ(ReadFile(exe_), pristine_);
  EXPECT_EQ(ReadFile(Users()), users);
}

TEST_P(LumitorE2E, RunDayStoresTheStampAndASecondRunIsRefused) {
  Set("RunDay", "2");  // Tuesday
  Set("ScreenOutput", "0");
  fixture::RunResult r = Lumitor({}, "2024-03-05 23:59:00");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(LastRunDateBytes(), std::string("\x20\x08\x65\x58", 4));
  ExpectOnlyLastRunDateChanged();
  EXPECT_EQ(fs::status(exe_).permissions(), fs::perms(0755));

  // The next start begins with the stored stamp.
  const std::string users = ReadFile(Users());
  r = Lumitor({}, "2024-03-05 00:00:10");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, "This program doesn't run twice a day.\n");
  EXPECT_EQ(ReadFile(Users()), users);
  EXPECT_EQ(LastRunDateBytes(), std::string("\x20\x08\x65\x58", 4));
}

TEST_P(LumitorE2E, AConsolePipeWithoutReaderDoesNotFailTheRun) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  stdout_fd_ = fds[1];
  auto old = signal(SIGPIPE, SIG_DFL);  // what a daily job starts lumitor with
  fixture::RunResult r = Lumitor({"/F"});
  signal(SIGPIPE, old);
  close(fds[1]);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(LastRunDateBytes(), std::string("\x20\x08\x65\x58", 4));
}

TEST_P(LumitorE2E, EachLineReachesTheConsoleWhenItIsWritten) {
  // /W waits for a key on stdin, a pipe held open here, after the credits and its title line.
  fixture::Process p = tmp_.Start({"/W"}, Options());
  const std::string expected = kCredits + kBlock + " Change Week uploads and downloads\n";
  while (p.output().size() < expected.size() && !p.Read(5000).empty()) {
  }
  EXPECT_EQ(p.output().substr(0, expected.size()), expected) << "while the program waits for a key";
  // The end of the input reads as ESC, which leaves the editor.
  fixture::RunResult r = p.Finish();
  EXPECT_EQ(r.exit_code, 0);
}

// A week editor left open holds the folder: the weekly run is refused, and says who holds it.
TEST_P(LumitorE2E, AnOpenWeekEditorIsNamedByTheRunItHolds) {
  fixture::Process p = tmp_.Start({"/W"}, Options());
  const std::string title = kCredits + kBlock + " Change Week uploads and downloads\n";
  while (p.output().size() < title.size() && !p.Read(5000).empty()) {
  }
  ASSERT_EQ(p.output().substr(0, title.size()), title);
  const std::string users = ReadFile(Users());
  fixture::RunResult r = Lumitor({}, "2024-03-04 08:00:00");  // the run day
  const std::string refusal =
      "Another lumitor is running in this folder.\nProcess " + std::to_string(p.pid()) + " holds it: ./lumitor /W.\n";
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, refusal);
  EXPECT_EQ(r.error, fixture::WithFailedRunLine(refusal).substr(refusal.size()));
  EXPECT_EQ(ReadFile(exe_), pristine_);
  EXPECT_EQ(ReadFile(Users()), users);
  EXPECT_EQ(p.Finish().exit_code, 0);
}

TEST_P(LumitorE2E, DefaultRunDayIsMonday) {
  fixture::RunResult r = Lumitor({}, "2024-03-04 08:00:00");
  EXPECT_EQ(r.exit_code, 0);
  // With the screen output on, the run's line goes to stderr all the same.
  EXPECT_EQ(r.error, "lumitor: week of 2024-03-04 published: up 84 MB, down 93 MB, winner FIRST CALLER (no reward)\n");
  EXPECT_EQ(r.output.rfind(kCredits, 0), 0u);
  EXPECT_EQ(LastRunDateBytes(), std::string("\x20\x08\x64\x58", 4));
  ExpectOnlyLastRunDateChanged();
}

TEST_P(LumitorE2E, ForcedRunsOnAnyDayAndAgain) {
  for (const char* when : {"2024-03-05 10:00:00", "2024-03-05 11:00:00"}) {
    fixture::RunResult r = Lumitor({"/f"}, when);
    EXPECT_EQ(r.exit_code, 0) << when;
    EXPECT_EQ(r.output.rfind(kCredits, 0), 0u);
    EXPECT_EQ(LastRunDateBytes(), std::string("\x20\x08\x65\x58", 4));
    ExpectOnlyLastRunDateChanged();
  }
  // A leap day.
  fixture::RunResult r = Lumitor({"/F"}, "2024-02-29 10:00:00");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(LastRunDateBytes(), std::string("\x20\x08\x5D\x58", 4));
}

TEST_P(LumitorE2E, ResetLeavesATrailingPartialRecordAlone) {
  using fixture::User;
  const std::vector<User> users = {{"ONE", "A", 5000, 7000, 100, 200}, {"TWO", "B", -5, 9, 3, -1}};
  const std::string tail = "\x01\x02partial";
  WriteFile(Users(), fixture::UsersDat(users) + tail);
  fs::remove(Express());  // not needed for a reset
  fixture::RunResult r = Lumitor({"/R"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, kCredits + kBlock + " Reseting users\n");
  std::vector<User> want = users;
  for (User& u : want) u.upload_base = u.upload, u.download_base = u.download;
  EXPECT_EQ(ReadFile(Users()), fixture::UsersDat(want) + tail);
  EXPECT_EQ(ReadFile(exe_), pristine_);
}

TEST_P(LumitorE2E, MissingHostFiles) {
  struct Case {
    std::vector<std::string> args;
    bool remove_users;
    int code;
    std::string line;
  };
  // The line after the refusal names the file and the folder it is missing from.
  const std::string no_users = "Can't find users.dat.\nusers.dat is not in " + bbs_ + ".\n";
  const std::string no_express = "Can't find express.cf0.\nexpress.cf0 is not in " + bbs_ + ".\n";
  const Case cases[] = {
      {{}, true, 1, no_users},
      {{"/F"}, true, 1, no_users},
      {{"/R"}, true, 1, kBlock + " Reseting users\n" + no_users},
      {{}, false, 1, no_express},
      {{"/F"}, false, 1, no_express},
      {{"/W"}, false, 1, no_express},
  };
  const std::string users = ReadFile(Users());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + (c.remove_users ? " without users.dat" : " without express.cf0"));
    WriteFile(Users(), users);
    WriteFile(Express(), "x");
    fs::remove(c.remove_users ? Users() : Express());
    fixture::RunResult r = Lumitor(c.args);
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.output, kCredits + c.line);
    // A weekly run leaves the same on stderr, in one line.
    const bool weekly = c.args.empty() || c.args[0] == "/F";
    EXPECT_EQ(r.error, weekly ? fixture::WithFailedRunLine(c.line).substr(c.line.size()) : "");
    EXPECT_EQ(ReadFile(exe_), pristine_);
  }
}

TEST_P(LumitorE2E, AFolderNamedExpressCf0IsNoExpressCf0) {
  fs::remove(Express());
  fs::create_directory(Express());
  Set("MakeMessage", "0");  // even when no message would read it
  const std::string users = ReadFile(Users());
  fixture::RunResult r = Lumitor({"/F"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, kCredits + "Can't find express.cf0.\n" + fs::path(Express()).filename().string() +
                          " is a folder, not a file.\n");
  EXPECT_EQ(ReadFile(Users()), users);
  EXPECT_EQ(ReadFile(exe_), pristine_);
}

TEST_P(LumitorE2E, TheWriteBackKeepsModeAndOwner) {
  // The set-group bit too: changing the owner clears it, so the mode must be set after the owner.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the executable another group";
  // Root's copy: one of another account would not run.
  ASSERT_EQ(chown(exe_.c_str(), 0, kNobody), 0);
  fs::permissions(exe_, fs::perms(02750));
  const std::vector<std::string> before = Names();
  fixture::RunResult r = Lumitor({"/F"});
  EXPECT_EQ(r.exit_code, 0);
  struct stat st;
  ASSERT_EQ(stat(exe_.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, static_cast<gid_t>(kNobody));
  EXPECT_EQ(st.st_mode & 07777, 02750u);
  ExpectOnlyLastRunDateChanged();
  // No copy left behind; the bulletins are the only new files.
  for (const std::string& name : Names()) {
    if (std::find(before.begin(), before.end(), name) == before.end()) {
      EXPECT_TRUE(name == "lumitor.ans" || name == "lumitor.asc") << name;
    }
  }
}

// As an unprivileged user (root starts lumitor as "nobody"): the write-back must fail like the DOS open
// of a read-only file did.
class LumitorUnprivilegedE2E : public LumitorE2E {
 protected:
  void SetUp() override {
    LumitorE2E::SetUp();
    if (!root_) return;
    // The BBS belongs to the unprivileged user.
    for (const auto& e : fs::recursive_directory_iterator(bbs_)) ASSERT_EQ(lchown(e.path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown(bbs_.c_str(), kNobody, kNobody), 0);
  }
  void TearDown() override {
    fs::permissions(bbs_, fs::perms(0755));
  }
  fixture::RunResult Run() { return Lumitor({"/F"}, "2024-03-05 10:00:00", root_); }

  // The termination line, then the file and the cause as the system shows them to the user.
  void ExpectRefusedAtPosition1(const std::string& cause) {
    const std::string user = root_ ? "nobody" : getpwuid(geteuid())->pw_name;
    const std::string hint = "Cannot replace " + exe_ + ": " + cause + " for user " + user + ".\n";
    ExpectRefused(5, "Terminated with error 5 from position 1\n" + hint + "\n");
  }
  void ExpectRefused(int code, const std::string& line) {
    const std::string users = ReadFile(Users());
    const std::vector<std::string> names = Names();
    fixture::RunResult r = Run();
    EXPECT_EQ(r.exit_code, code);
    EXPECT_EQ(r.output, kCredits + line);
    // The same lines on stderr, in one.
    EXPECT_EQ(r.error, fixture::WithFailedRunLine(line).substr(line.size()));
    EXPECT_EQ(ReadFile(exe_), pristine_);
    EXPECT_EQ(ReadFile(Users()), users);
    EXPECT_EQ(Names(), names);
  }

  const bool root_ = geteuid() == 0;
};

TEST_P(LumitorUnprivilegedE2E, WritableExecutableIsRewritten) {
  fs::permissions(Express(), fs::perms::none);  // an entry that may not even be read passes the check
  Set("MakeMessage", "0");  // and is not read when no message is posted
  fixture::RunResult r = Run();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(LastRunDateBytes(), std::string("\x20\x08\x65\x58", 4));
  ExpectOnlyLastRunDateChanged();
}

// A host file that is there but may not be opened as the run needs it: the refusal, then the file
// with its owner and mode as the user who runs lumitor finds them.
TEST_P(LumitorUnprivilegedE2E, AHostFileOfAnotherUserIsNamedWithItsCause) {
  if (!root_) GTEST_SKIP() << "needs root to give the host files to another user";
  const std::string name = fs::path(Users()).filename().string();
  const struct {
    fs::perms mode;
    std::string cause;
  } cases[] = {
      {fs::perms(0644), " is not writable for user nobody: owned by root, mode 0644.\n"},
      {fs::perms(0600), " is not readable for user nobody: owned by root, mode 0600.\n"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(chown(Users().c_str(), 0, 0), 0);
    fs::permissions(Users(), c.mode);
    const std::string line = "Can't find users.dat.\n" + name + c.cause;
    ExpectRefused(1, line);
  }
  fs::permissions(Users(), fs::perms(0600));
  fixture::RunResult r = Lumitor({"/R"}, "2024-03-05 10:00:00", true);
  EXPECT_EQ(r.output, kCredits + kBlock + " Reseting users\nCan't find users.dat.\n" + name + cases[1].cause);
}

TEST_P(LumitorUnprivilegedE2E, ReadOnlyExecutable) {
  fs::permissions(exe_, fs::perms(0555));
  ExpectRefusedAtPosition1("the file is not writable");
}

TEST_P(LumitorUnprivilegedE2E, ExecutableOfAnotherUser) {
  if (!root_) GTEST_SKIP() << "needs root to give the executable to another user";
  ASSERT_EQ(chown(exe_.c_str(), 0, 0), 0);
  fs::permissions(exe_, fs::perms(0755));
  ExpectRefusedAtPosition1("the file is not writable");
}

TEST_P(LumitorUnprivilegedE2E, FolderWhereTheCopyCannotBeMade) {
  if (root_) {
    ASSERT_EQ(chown(bbs_.c_str(), 0, 0), 0);
  }
  fs::permissions(bbs_, fs::perms(root_ ? 0755 : 0555));
  // The journal that undoes the run is the first file it writes: the run cannot write what it must,
  // and the next line says why.
  const std::string user = root_ ? "nobody" : getpwuid(geteuid())->pw_name;
  const std::string owner = root_ ? "root" : user;
  ExpectRefused(5, "Cannot write lumitor.jnl.\nlumitor.jnl cannot be made in " + bbs_ +
                       ": the folder is not writable for user " + user + " (owned by " + owner + ", mode " +
                       (root_ ? "0755" : "0555") + ").\n");
}

// A folder like /tmp: anyone may write the file and the folder, but only the file's owner may rename
// over it, which the write-back finds out at its last step.
TEST_P(LumitorUnprivilegedE2E, StickyFolderAndAnExecutableOfAnotherUser) {
  if (!root_) GTEST_SKIP() << "needs root to give the executable to another user";
  ASSERT_EQ(chown(bbs_.c_str(), 0, 0), 0);
  ASSERT_EQ(chown(exe_.c_str(), 0, 0), 0);
  fs::permissions(bbs_, fs::perms(01777));
  fs::permissions(exe_, fs::perms(0777));
  const std::string users = ReadFile(Users());
  fixture::RunResult r = Run();
  // A copy that every account may write is no copy of the running account's: it may have been
  // replaced or given other settings. It is refused before anything, the lock file too.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, "Refused to run " + exe_ + ": " + exe_ + " may be written by its group and others (mode 0777), "
                      "so that another account could change it; lumitor-settings install " + bbs_ +
                      " puts the board's copy where only its sysop can.\n");
  EXPECT_FALSE(fs::exists(bbs_ + "/lumitor.lck"));
  EXPECT_EQ(ReadFile(exe_), pristine_);
  EXPECT_EQ(ReadFile(Users()), users);
}

std::string CaseName(const testing::TestParamInfo<bool>& info) { return info.param ? "UpperCaseNames" : "LowerCaseNames"; }

INSTANTIATE_TEST_SUITE_P(HostNames, LumitorE2E, ::testing::Bool(), CaseName);
INSTANTIATE_TEST_SUITE_P(HostNames, LumitorUnprivilegedE2E, ::testing::Bool(), CaseName);

}  // namespace
