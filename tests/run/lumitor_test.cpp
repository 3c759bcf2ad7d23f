/*
 * Runs `lumi::LumitorMain` inside the test process against a fake platform and judges it by its
 * exit code, the console text, the standard error, the bytes of users.dat and the date stamp
 * inside the fake executable image. The fixture installs an image, a users.dat and an express.cf0
 * in `env`, and `Run` starts the program there and checks that no handle or I/O result is left
 * behind. Settings and `StoredArea` are globals that outlive one start, so a second start sees the
 * stamp of the first, and loops that need a fresh state put it back themselves. Tests that swap in
 * another environment must point the platform away from it before it is destroyed.
 */
#include "run/lumitor.h"

#include <gtest/gtest.h>

#include "fake_platform_test.h"

#include <algorithm>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_image.h"
#include "bbs_run.h"
#include "fixtures.h"
#include "dos/dos.h"
#include "os/fake_env.h"
#include "os/fault_env.h"
#include "settings/stored_area.h"
#include "scoped_faults.h"

namespace {

using fixture::kImageAreaOffset;
using fixture::User;

// The high word is the DOS packed date: 0x5865 holds year 44 counted from 1980, month 3 and day 5,
// which gives 2024-03-05.
constexpr int32_t kStamp5March2024 = 0x58650820;

const std::string& kHelp = fixture::kHelpText;

class LumitorTest : public fixture::FakePlatformTest {
 protected:
  void SetUp() override {
    FakePlatformTest::SetUp();
    // The later steps of the run decide for themselves; here they have nothing to do.
    lumi::Settings.MakeFiles = 0;
    lumi::Settings.MakeMessage = 0;
    lumi::Settings.GiveReward = 0;
    lumi::Settings.ScreenOutput = 0;
    // The last number is the weekday in the numbering `RunDay` uses. With `RunDay` 2 an unforced
    // start passes the day guard on this date, and with 1 it is refused.
    env.date = {2024, 3, 5, 2};  // a Tuesday
    fixture::InstallFakeImage(env);
    env.AddFile("users.dat", UsersBytes());
    env.AddFile("express.cf0", fixture::ExpressCf0({{2, "CONF2"}}));
  }

  // The reset copies each user's first pair of numbers over the second: ONE goes from 500, 700,
  // 100, 200 to 500, 700, 500, 700. The two pairs differ for both users before the reset, so
  // comparing the whole file tells whether it took place.
  static std::string UsersBytes() { return fixture::UsersDat({{"ONE", "A", 500, 700, 100, 200}, {"TWO", "B", 9, 9, 1, 1}}); }
  static std::string ResetUsersBytes() { return fixture::UsersDat({{"ONE", "A", 500, 700, 500, 700}, {"TWO", "B", 9, 9, 9, 9}}); }

  // Clears the console but not `env.errors`, which a test comparing the standard error must clear
  // for itself. The checks are EXPECTs, so the exit code still reaches the caller when one of them
  // fails.
  int Run(const std::vector<std::string>& args) {
    env.console.clear();
    int code = lumi::LumitorMain(args);
    EXPECT_EQ(env.open_handles(), 0) << "files left open";
    EXPECT_EQ(plat::IoResult(), 0) << "a result left pending";
    return code;
  }
  // Reads the stamp from the image and not from `lumi::StoredArea`, so it shows what was written
  // back to the executable. The field is four little-endian bytes, two bytes into the stored area.
  int32_t ImageLastRunDate() const { return plat::GetLE32(env.image.data() + kImageAreaOffset + 2); }

};

// The first argument must match in full, apart from case: "/FF" and "/F " fall back to an unforced
// run. Later arguments select nothing, so {"x", "/F"} is unforced and {"/R", "/F"} is a reset.
TEST_F(LumitorTest, OnlyTheWholeFirstArgumentUpperCasedSelectsAMode) {
  enum Mode { kHelpMode, kReset, kForced, kUnforced, kWeekEditor, kConfig };
  struct Case {
    std::vector<std::string> args;
    Mode mode;
  };
  const Case cases[] = {
      {{"/?"}, kHelpMode},
      {{"/R"}, kReset},
      {{"/r"}, kReset},
      {{"/F"}, kForced},
      {{"/f"}, kForced},
      {{"/W"}, kWeekEditor},
      {{"/w"}, kWeekEditor},
      {{"/C"}, kConfig},
      {{"/c"}, kConfig},
      {{}, kUnforced},
      {{""}, kUnforced},
      {{"/FF"}, kUnforced},
      {{"/F "}, kUnforced},
      {{"/?x"}, kUnforced},
      {{"-F"}, kUnforced},
      {{"-?"}, kUnforced},
      {{"F"}, kUnforced},
      {{"/X"}, kUnforced},
      {{"/R", "/F"}, kReset},
      {{"x", "/F"}, kUnforced},
      {{"x", "/?"}, kUnforced},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : "'" + c.args[0] + "'" + (c.args.size() > 1 ? " ..." : ""));
    // A forced case leaves its stamp in memory, in the image and in users.dat. All three are put
    // back so that the result of a case does not depend on the order of the table.
    lumi::StoredArea = lumi::DefaultStoredArea;
    lumi::Settings.ScreenOutput = 0;
    lumi::Settings.MakeFiles = lumi::Settings.MakeMessage = 0;
    fixture::InstallFakeImage(env);
    env.AddFile("users.dat", UsersBytes());
    env.paused_ms = 0;
    int code = Run(c.args);
    bool reset = env.FileBytes("users.dat") == ResetUsersBytes();
    switch (c.mode) {
      case kHelpMode:
        EXPECT_EQ(code, 0);
        EXPECT_EQ(env.console, kHelp);
        EXPECT_FALSE(reset);
        break;
      // A reset changes users.dat like a run does but leaves the stamp at 0, so it does not count
      // as the run of the day.
      case kReset:
        EXPECT_EQ(code, 0);
        EXPECT_EQ(env.console, "");
        EXPECT_TRUE(reset);
        EXPECT_EQ(ImageLastRunDate(), 0);
        break;
      case kForced:  // runs on this wrong weekday
        EXPECT_EQ(code, 0);
        EXPECT_EQ(env.console, "");
        EXPECT_TRUE(reset);
        EXPECT_EQ(ImageLastRunDate(), kStamp5March2024);
        break;
      // The refusal for the wrong weekday is what proves that the argument did not force the run.
      case kUnforced:
        EXPECT_EQ(code, 1);
        EXPECT_EQ(env.console, "This program doesn't work today.\n");
        EXPECT_FALSE(reset);
        EXPECT_EQ(ImageLastRunDate(), 0);
        break;
      case kWeekEditor:
        EXPECT_EQ(code, 0);
        // `rfind` with position 0 is a prefix test: the editor's heading must come first, and what
        // follows it is left open.
        EXPECT_EQ(env.console.rfind("\xFE Change Week uploads and downloads\n", 0), 0u);
        EXPECT_EQ(env.paused_ms, 500);
        EXPECT_FALSE(reset);
        break;
      case kConfig:
        EXPECT_EQ(code, 0);
        EXPECT_FALSE(reset);
        EXPECT_EQ(ImageLastRunDate(), 0);
        break;
    }
  }
}

TEST_F(LumitorTest, CreditsComeFirstWhenScreenOutputIsSet) {
  lumi::Settings.ScreenOutput = 1;
  EXPECT_EQ(Run({"/?"}), 0);
  EXPECT_EQ(env.console,
            "\nLumitor Uploaders for Pce 1.x\n\nCoder    : Quennick\nDesigner : Quennick\nGroup    : V O R T A S\n"
            "Version  : " + std::string("3.0") + "\n\nDetected a 486\n\n" +
                kHelp);
}

TEST_F(LumitorTest, RunDayAndOnceADayGuards) {
  lumi::Settings.RunDay = 2;
  const std::string pristine = fixture::ImageBytes(env);
  EXPECT_EQ(Run({}), 0);  // LastRunDate 0: the first run day runs
  EXPECT_EQ(env.console, "");
  EXPECT_EQ(ImageLastRunDate(), kStamp5March2024);
  // The stamp must be in memory as well as in the image, because the next start in this process is
  // checked against it.
  EXPECT_EQ(lumi::StoredArea.LastRunDate.get(), kStamp5March2024);
  EXPECT_EQ(env.FileBytes("users.dat"), ResetUsersBytes());
  // Only the four bytes of LastRunDate changed in the executable.
  std::string now = fixture::ImageBytes(env);
  // The two comparisons leave out offsets +2 to +5 of the stored area, the bytes of the stamp. A
  // write that spilled over either end would show here.
  EXPECT_EQ(now.substr(0, kImageAreaOffset + 2), pristine.substr(0, kImageAreaOffset + 2));
  EXPECT_EQ(now.substr(kImageAreaOffset + 6), pristine.substr(kImageAreaOffset + 6));

  // The first run has already reset the file. With the old bytes back, a refused start can be told
  // from one that did the work again.
  env.AddFile("users.dat", UsersBytes());
  EXPECT_EQ(Run({}), 1);
  EXPECT_EQ(env.console, "This program doesn't run twice a day.\n");
  EXPECT_EQ(env.FileBytes("users.dat"), UsersBytes());

  // Forced, it runs again the same day.
  EXPECT_EQ(Run({"/F"}), 0);
  EXPECT_EQ(env.FileBytes("users.dat"), ResetUsersBytes());

  // The next week's run day runs again.
  env.date = {2024, 3, 12, 2};
  // 12 March is a Tuesday too, so the day guard passes, and the stored stamp of 5 March no longer
  // matches today.
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(ImageLastRunDate(), lumi::PackStamp(2024, 3, 12));
}

TEST_F(LumitorTest, TheRunDayGuardComesFirst) {
  lumi::Settings.RunDay = 1;
  // Both guards have a reason to refuse this start, so the message shows which one is asked first.
  lumi::StoredArea.LastRunDate.set(kStamp5March2024);  // already ran today, on the wrong day
  EXPECT_EQ(Run({}), 1);
  EXPECT_EQ(env.console, "This program doesn't work today.\n");
}

TEST_F(LumitorTest, AForcedRunStoresTheStampAndAnUnforcedOneOnTheRunDayIsThenRefused) {
  lumi::Settings.RunDay = 2;
  EXPECT_EQ(Run({"/F"}), 0);
  EXPECT_EQ(ImageLastRunDate(), kStamp5March2024);
  // The stamp of the first forced run is already today's; /F passes over the once-a-day guard as
  // well as the weekday.
  EXPECT_EQ(Run({"/F"}), 0);
  EXPECT_EQ(Run({}), 1);
  EXPECT_EQ(env.console, "This program doesn't run twice a day.\n");
}

TEST_F(LumitorTest, WithScreenOutputTheRunShowsItsProgress) {
  lumi::Settings.ScreenOutput = 1;
  EXPECT_EQ(Run({"/F"}), 0);
  EXPECT_NE(env.console.find("\xFE Reseting users\n"), std::string::npos);
  // The expected line is 17 bytes long: the 0xFE byte, 15 characters and the line end. Taking the
  // last 17 bytes pins it as the final output.
  EXPECT_EQ(env.console.substr(env.console.size() - 17), "\xFE Closing files.\n");
}

TEST_F(LumitorTest, MissingHostFiles) {
  // The refusal, then the file and the folder it is missing from.
  const std::string kNoUsers = "Can't find users.dat.\nusers.dat is not in /bbs.\n";
  const std::string kNoExpress = "Can't find express.cf0.\nexpress.cf0 is not in /bbs.\n";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool users;
    bool express;
    int code;
    std::string line;
  };
  // With both files missing the week editor names users.dat, so that file is looked for first. A
  // reset needs users.dat alone, and the help needs neither.
  const Case cases[] = {
      {"weekly run without users.dat", {"/F"}, false, true, 1, kNoUsers},
      {"weekly run without express.cf0", {"/F"}, true, false, 1, kNoExpress},
      {"week editor without express.cf0", {"/W"}, true, false, 1, kNoExpress},
      {"week editor without users.dat", {"/W"}, false, false, 1, kNoUsers},
      {"reset without users.dat", {"/R"}, false, true, 1, kNoUsers},
      {"reset without express.cf0", {"/R"}, true, false, 0, ""},
      {"help without either", {"/?"}, false, false, 0, kHelp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::FakeEnv fresh;
    // The platform pointer is global and `fresh` lives for one iteration, so each round must set
    // it anew, and the fixture's `env` has to be put back after the loop.
    plat::SetEnv(&fresh);
    fixture::InstallFakeImage(fresh);
    if (c.users) fresh.AddFile("users.dat", UsersBytes());
    if (c.express) fresh.AddFile("express.cf0", "x");
    EXPECT_EQ(lumi::LumitorMain(c.args), c.code);
    EXPECT_EQ(fresh.console, c.line);
    // Only the weekly run leaves its end on the standard error, in one line.
    std::string joined = c.line.substr(0, c.line.size() - 1);
    // Turns the console lines into the single line expected on the standard error, such as "Can't
    // find users.dat. users.dat is not in /bbs.". For an empty `line` the length minus one wraps
    // to the largest `size_t`, and `substr` then yields an empty string.
    std::replace(joined.begin(), joined.end(), '\n', ' ');
    EXPECT_EQ(fresh.errors, c.args[0] == "/F" ? "lumitor: " + joined + "\n" : "");
    EXPECT_EQ(fresh.open_handles(), 0);
    // A start refused for a missing file leaves no stamp, so it does not use up the day's run.
    EXPECT_EQ(plat::GetLE32(fresh.image.data() + kImageAreaOffset + 2), 0);
  }
  plat::SetEnv(&env);
}

TEST_F(LumitorTest, HostFilesInUpperCaseAndAnEmptyExpressCf0) {
  struct Case {
    const char* what;
    // A plain function pointer takes lambdas without captures only. They can call `UsersBytes`
    // because it is static.
    void (*make)(plat::FakeEnv&);
  };
  const Case cases[] = {
      {"upper case names",
       [](plat::FakeEnv& e) {
         e.AddFile("USERS.DAT", UsersBytes());
         e.AddFile("EXPRESS.CF0", "x");
       }},
      {"an empty express.cf0",
       [](plat::FakeEnv& e) {
         e.AddFile("users.dat", UsersBytes());
         e.AddFile("express.cf0", "");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::FakeEnv fresh;
    plat::SetEnv(&fresh);
    fixture::InstallFakeImage(fresh);
    c.make(fresh);
    EXPECT_EQ(lumi::LumitorMain({"/F"}), 0);
    EXPECT_EQ(fresh.console, "");
    EXPECT_EQ(fresh.open_handles(), 0);
    // Looks the file up under three spellings, so the check rests on the bytes and not on the case
    // of the name the run leaves behind.
    std::string users = fresh.HasFile("USERS.DAT") ? "USERS.DAT" : fresh.HasFile("Users.Dat") ? "Users.Dat" : "users.dat";
    EXPECT_EQ(fresh.FileBytes(users), ResetUsersBytes());
  }
  plat::SetEnv(&env);
}

TEST_F(LumitorTest, OpenRunFilesFailures) {
  struct Case {
    const char* what;
    std::string path_part;
    int code;
    int exit_code;
    std::string line;
  };
  const Case cases[] = {
      {"users.dat refused", "users.dat", plat::kAccessDenied, 1, "Can't find users.dat.\n"},
      {"users.dat with too many open files", "users.dat", plat::kTooManyOpenFiles, 1, "Can't find users.dat.\n"},
      {"leechers.dat refused: the run goes on", "leechers.dat", plat::kAccessDenied, 0, ""},
  };
  // The file has to exist for its open to be refused; a missing leechers.dat is a separate test.
  env.AddFile("leechers.dat", "ONE\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    env.AddFile("users.dat", UsersBytes());
    // Declared inside the loop so that the faults of one case end with it and cannot reach the
    // next.
    fixture::ScopedFaults faults(env);
    faults.FailNth(plat::FileOp::Open, 1, c.code, c.path_part);
    env.console.clear();
    // A refused users.dat ends with exit code 1 whatever the platform's error was, unlike a failed
    // image store, which hands its own code on.
    EXPECT_EQ(lumi::LumitorMain({"/F"}), c.exit_code);
    EXPECT_EQ(env.console, c.line);
    EXPECT_EQ(env.open_handles(), 0);
    EXPECT_EQ(plat::IoResult(), 0);
    EXPECT_EQ(env.FileBytes("users.dat"), c.exit_code == 0 ? ResetUsersBytes() : UsersBytes());
  }
}

TEST_F(LumitorTest, WithoutLeechersDatTheRunGoesOnSilently) {
  // `SetUp` adds no leechers.dat, so this start meets the missing file.
  EXPECT_EQ(Run({"/F"}), 0);
  EXPECT_EQ(env.console, "");
}

TEST_F(LumitorTest, AFailedWriteBackStopsTheRunBeforeItsWork) {
  struct Case {
    int code;
    uint16_t position;
  };
  for (const Case& c : {Case{plat::kAccessDenied, 1}, Case{plat::kDiskWrite, 5}}) {
    SCOPED_TRACE(c.position);
    fixture::ScopedFaults faults(env);
    faults.FailImageStoreNth(1, c.position, c.code);
    env.console.clear();
    EXPECT_EQ(lumi::LumitorMain({"/F"}), c.code);
    EXPECT_EQ(env.console, "Terminated with error " + std::to_string(c.code) + " from position " +
                               std::to_string(c.position) + "\n\n");
    // The stamp is stored before users.dat is touched. When that store fails, the old bytes must
    // still be there, or the week would be reset with no record of the run.
    EXPECT_EQ(env.FileBytes("users.dat"), UsersBytes());
    EXPECT_EQ(ImageLastRunDate(), 0);
    EXPECT_EQ(env.open_handles(), 0);
  }
}

}  // namespace

namespace {

// Every weekly run ends with one line on stderr, whatever ScreenOutput says: the run's day, the
// week's totals, the winner as the log shows it and the reward.
TEST_F(LumitorTest, AWeeklyRunLeavesItsLineOnStderr) {
  // The MB of the report is 2^20 bytes: 12 * `mb` is 12582912 and is shown as 12. The users start
  // with zeros in their second pair, so the full totals count for the week.
  const int32_t mb = 1 << 20;
  // In the name with odd bytes, 0x1B and 0x7F come out as visible escapes, while the code page 437
  // byte 0x86 becomes the UTF-8 pair C3 A5. The last case sets a reward but has no user to win it,
  // and the line then mentions no reward.
  const struct {
    const char* what;
    std::vector<User> users;
    const char* reward;  // RewardAmount; nullptr: no reward given
    uint8_t screen;
    std::string line;
  } cases[] = {
      {"a winner and a constant reward",
       {{"ANNA SVENSSON", "X", 12 * mb, 9 * mb, 0, 0}},
       "C10000000",
       0,
       "lumitor: week of 2024-03-05 published: up 12 MB, down 9 MB, winner ANNA SVENSSON (+10000000 bytes)\n"},
      {"no reward set, the screen output on",
       {{"ANNA", "X", 3 * mb, 0, 0, 0}},
       nullptr,
       1,
       "lumitor: week of 2024-03-05 published: up 3 MB, down 0 MB, winner ANNA (no reward)\n"},
      {"a name with control bytes and code page 437 letters",
       {{"\x1B[2J\x86KE\x7F", "X", 5 * mb, 0, 0, 0}},
       nullptr,
       0,
       "lumitor: week of 2024-03-05 published: up 5 MB, down 0 MB, winner \\x1B[2J\xC3\xA5KE\\x7F (no reward)\n"},
      {"nobody in the week", {}, "C5", 0, "lumitor: week of 2024-03-05 published: up 0 MB, down 0 MB, no winner\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    env.AddFile("users.dat", fixture::UsersDat(c.users));
    lumi::Settings.ScreenOutput = c.screen;
    lumi::Settings.GiveReward = c.reward != nullptr;
    lumi::Settings.WinnerMessage = 0;
    lumi::Settings.RewardMode = "GIVE";
    lumi::Settings.RewardTarget = "UPLOAD";
    lumi::Settings.RewardAmount = c.reward ? c.reward : "";
    // The standard error gathers text across starts, and `Run` does not clear it.
    env.errors.clear();
    EXPECT_EQ(Run({"/F"}), 0) << env.console;
    EXPECT_EQ(env.errors, c.line);
  }
}

// A start that the lock refuses says which process holds it and what that process does, its
// command escaped; only a weekly run leaves the refusal on stderr.
TEST_F(LumitorTest, TheLockRefusalNamesItsHolder) {
  const std::string lock = env.Absolute("lumitor.lck");
  env.AddFile(lock, "");
  // Marks the lock as held by another process. The entry stays for the whole test, so every start
  // in it is refused.
  env.foreign_locks.insert(lock);
  // A holder started as lumitor with no argument or with /F is called the weekly run; /W and
  // lumitor-settings are shown by their command alone. Bytes that cannot be printed are escaped,
  // and an empty command leaves just the process number.
  const struct {
    std::vector<std::string> holder;
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{"./lumitor", "/W"}, {}, "Process 77 holds it: ./lumitor /W."},
      {{"/srv/bbs/lumitor", "/w"}, {"/F"}, "Process 77 holds it: /srv/bbs/lumitor /w."},
      {{"lumitor"}, {"/R"}, "Process 77 holds it: lumitor, the weekly run."},
      {{"lumitor", "/F"}, {}, "Process 77 holds it: lumitor /F, the weekly run."},
      {{"lumitor-settings", "set", "x\x1B\xFF"}, {}, "Process 77 holds it: lumitor-settings set x\\x1B\\xFF."},
      {{}, {}, "Process 77 holds it."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    env.lock_holders[lock] = plat::LockHolder{77, c.holder};
    env.errors.clear();
    EXPECT_EQ(Run(c.args), 1);
    const std::string shown = "Another lumitor is running in this folder.\n" + c.line + "\n";
    EXPECT_EQ(env.console, shown);
    // A start without arguments counts as a weekly run too, although it is not forced. In this
    // table /R is the one that stays silent on the standard error.
    const bool weekly = c.args != std::vector<std::string>{"/R"};
    // The helper's result begins with the console text it was given; cutting that off leaves the
    // line for the standard error.
    EXPECT_EQ(env.errors, weekly ? fixture::WithFailedRunLine(shown).substr(shown.size()) : "");
  }
  // Where the system cannot tell, the refusal stands alone.
  env.lock_holders.clear();
  // The lock is still held; what was cleared is the knowledge of who holds it.
  EXPECT_EQ(Run({}), 1);
  EXPECT_EQ(env.console, "Another lumitor is running in this folder.\n");
}

// A platform whose clock throws what a library call could: every exception ends the program
// through its fatal path, with a message and an exit code, never an abort.
class ThrowingClock : public plat::FakeEnv {
 public:
  // Must be set before the program asks for the date, since calling an empty `std::function`
  // throws `bad_function_call` and would hide the exception under test.
  std::function<void()> fail;
  plat::DosDate Today() override {
    fail();
    return FakeEnv::Today();
  }
};

TEST(LumitorEnds, EveryExceptionEndsThroughTheFatalPathWithAMessage) {
  // Both ways of running out of memory, `length_error` and `bad_alloc`, end as runtime error 203.
  // Another standard exception ends with code 1 and its own `what()` text, so "odd" becomes
  // "Internal error: odd.".
  struct Case {
    const char* what;
    std::function<void()> fail;
    int code;
    std::string line;
  } cases[] = {
      {"length_error", [] { throw std::length_error("vector::reserve"); }, 203, "Runtime error 203: Heap overflow error.\n"},
      {"bad_alloc", [] { throw std::bad_alloc(); }, 203, "Runtime error 203: Heap overflow error.\n"},
      {"runtime_error", [] { throw std::runtime_error("odd"); }, 1, "Internal error: odd.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ThrowingClock env;
    plat::SetEnv(&env);
    // This test does not use the fixture, so settings and a stamp left by earlier tests would
    // otherwise carry over.
    lumi::StoredArea = lumi::DefaultStoredArea;
    lumi::Settings.ScreenOutput = 0;
    fixture::InstallFakeImage(env);
    env.AddFile("users.dat", fixture::UsersDat({{"ONE", "A", 500, 700, 100, 200}}));
    env.AddFile("express.cf0", fixture::ExpressCf0({{2, "CONF2"}}));
    env.fail = c.fail;
    EXPECT_EQ(lumi::LumitorMain({"/F"}), c.code);
    EXPECT_EQ(env.console, c.line);
    EXPECT_EQ(env.open_handles(), 0);
    // `env` is destroyed at the end of the iteration, and the global pointer must not outlive it.
    plat::SetEnv(nullptr);
  }
}

}  // namespace
