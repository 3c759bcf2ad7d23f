// lumitor-settings on real lumitor copies in temporary BBS folders: what it shows, what it writes,
// what it refuses, and the install and upgrade of a BBS folder's lumitor.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bbs_run.h"
#include "fixtures.h"
#include "os/version.h"
#include "settings/own_copy.h"
#include "settings/stored_file.h"
#include "stored_area_file.h"

namespace {

namespace fs = std::filesystem;
using fixture::ReadFile;
using fixture::ShellQuote;

// The customary number of the user nobody. The tests use it as a group number too.
constexpr uid_t kNobody = 65534;

// The result of one run of the tool. The two streams are kept apart so that a test can demand that
// one of them is empty.
struct Tool {
  int code;
  std::string out;  // standard output
  std::string err;  // standard error
};

// The file's version comes first.
const std::string kDefaults =
    "Version=" + std::string(plat::kVersion) + "\n"
    "RunDay=Monday\nMakeMessage=yes\nMessageConference=2\nMessageFrom=Sysop\nMessageTo=EALL\n"
    "MessageSubject=Lumitor Upload & Downloaders\nMessagePrivate=no\nMessageWeekMegs=yes\nMakeFiles=yes\n"
    "MakeAnsi=yes\nMakeAscii=yes\nFileWeekMegs=yes\nGiveReward=no\nRewardMode=TAKE\nRewardTarget=DOWNLOAD\n"
    "RewardAmount=UL10*2\nWinnerMessage=no\nWinnerConference=2\nWinnerFrom=Sysop\nWinnerTo=EALL\n"
    "WinnerSubject=The Winner!\nWinnerPrivate=no\nScreenOutput=yes\nShowUploaders=no\nShowDownloaders=no\n"
    "ShowBoth=yes\nLastRunDate=never\nKeepHistory=no\nMakeFame=no\nWebPage=\nJsonFile=\nBoardName=\nFeedFile=\n"
    "BoardFolder=\n";

// The defaults with some lines replaced: {"RunDay=Thursday", ...}.
std::string Shown(const std::vector<std::string>& changed) {
  // Replaces whole lines of kDefaults and keeps their order, so the result can be compared with
  // the complete output of show.
  std::string text = kDefaults;
  for (const std::string& line : changed) {
    std::string key = line.substr(0, line.find('=') + 1);
    // The line break in front makes the name match only at the start of a line: "MakeFiles="
    // cannot match inside another name.
    size_t at = text.find("\n" + key);
    // The first line has no line break before it, so Version falls back to position 0. A misspelt
    // name would land there too and overwrite the version line, so names must match kDefaults
    // exactly.
    at = at == std::string::npos ? 0 : at + 1;
    // Replaces up to the line break but not the break itself, so the given lines carry none.
    text.replace(at, text.find('\n', at) - at, line);
  }
  return text;
}

class LumitorSettingsE2E : public ::testing::Test {
 protected:
  // A BBS folder as a sysop shares it, which others may pass through.
  void SetUp() override {
    fixture::WriteSampleBbs(bbs.dir);
    fs::permissions(bbs.dir, fs::perms(0755));
  }
  fixture::TempBbs bbs{LUMITOR_BIN};

  // lumitor-settings, run in the folder on the real clock, as root or as the unprivileged user.
  Tool Settings(const std::vector<std::string>& args, bool unprivileged = false, const std::string& when = "") const {
    fixture::RunOptions o;
    o.when = when;
    o.program = SETTINGS_BIN;
    o.separate_stderr = true;
    // Every board's copy goes to a state folder of the test's own.
    o.env = {"LUMITOR_STATE_DIR=" + bbs.Path("state")};
    if (unprivileged) o.uid = kNobody;
    fixture::RunResult r = bbs.Run(args, o);
    return {r.exit_code, r.output, r.error};
  }
  std::string Stripped() {
    std::string path = bbs.Path("stripped");
    EXPECT_EQ(std::system(("strip -o " + ShellQuote(path) + " " + ShellQuote(bbs.exe)).c_str()), 0);
    return path;
  }
};

TEST_F(LumitorSettingsE2E, ShowsANewBuildsDefaults) {
  Tool t = Settings({"show", bbs.exe});
  EXPECT_EQ(t.code, 0);
  EXPECT_EQ(t.out, kDefaults);
  EXPECT_EQ(t.err, "");
}

TEST_F(LumitorSettingsE2E, SetChangesOnlyTheNamedSettingsAndLumitorUsesThem) {
  const std::string before = ReadFile(bbs.exe);
  Tool t = Settings({"set", bbs.exe, "RunDay=THURSDAY", "MessageFrom=Åsa Öberg", "GiveReward=yes",
                     "WinnerConference=0", "RewardMode=give", "ShowBoth=no", "ShowUploaders=yes"});
  ASSERT_EQ(t.code, 0) << t.err;
  EXPECT_EQ(t.out + t.err, "");
  EXPECT_EQ(Settings({"show", bbs.exe}).out,
            Shown({"RunDay=Thursday", "MessageFrom=Åsa Öberg", "GiveReward=yes", "WinnerConference=0",
                   "RewardMode=GIVE", "ShowBoth=no", "ShowUploaders=yes"}));
  // The names are stored in code page 437, one byte a letter; nothing outside the block changed.
  const std::string after = ReadFile(bbs.exe);
  const size_t area = fixture::StoredAreaOffset(bbs.exe);
  EXPECT_EQ(after.substr(area + 11, 10), std::string("\x09\x8F" "sa \x99" "berg", 10));
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.substr(0, area), before.substr(0, area));
  EXPECT_EQ(after.substr(area + 481), before.substr(area + 481));
  // Thursday 7 March 2024 is now the run day.
  EXPECT_EQ(bbs.Run({}, "2024-03-07 10:00:00").exit_code, 0);
  EXPECT_EQ(Settings({"show", bbs.exe}).out.find("LastRunDate=2024-03-07\n") != std::string::npos, true);
  EXPECT_EQ(Settings({"set", bbs.exe, "LastRunDate=never"}).code, 0);
  EXPECT_EQ(fixture::StoredAreaBytes(bbs.exe).substr(2, 4), std::string(4, '\0'));
}

// A run day by its short name or in any case; one layout named yes turns the others off, as /C
// does; a run day changed after the week's run says what the next daily start does.
TEST_F(LumitorSettingsE2E, SetTakesShortDaysOneLayoutAndNamesTheNextStart) {
  for (auto [given, shown] : std::vector<std::pair<std::string, std::string>>{
           {"Mon", "Monday"}, {"monday", "Monday"}, {"TUE", "Tuesday"}, {"thurs", "Thursday"}, {"Sunday", "Sunday"}}) {
    Tool t = Settings({"set", bbs.exe, "RunDay=" + given});
    EXPECT_EQ(t.code, 0) << given << t.err;
    EXPECT_EQ(t.out + t.err, "") << given;
    EXPECT_NE(Settings({"show", bbs.exe}).out.find("RunDay=" + shown + "\n"), std::string::npos) << given;
  }
  ASSERT_EQ(Settings({"set", bbs.exe, "RunDay=Monday"}).code, 0);
  for (const char* layout : {"ShowUploaders", "ShowDownloaders", "ShowBoth"}) {
    Tool t = Settings({"set", bbs.exe, std::string(layout) + "=yes"});
    EXPECT_EQ(t.code, 0) << layout << t.err;
    std::vector<std::string> lines;
    for (const char* other : {"ShowUploaders", "ShowDownloaders", "ShowBoth"})
      lines.push_back(std::string(other) + (other == std::string(layout) ? "=yes" : "=no"));
    EXPECT_EQ(Settings({"show", bbs.exe}).out, Shown(lines)) << layout;
  }
  // The week of Monday 4 March ran; on the Tuesday the run day moves.
  ASSERT_EQ(Settings({"set", bbs.exe, "LastRunDate=2024-03-04"}).code, 0);
  const std::string tuesday = "2024-03-05 10:00:00";
  const struct {
    const char* day;
    std::string out;
  } cases[] = {
      {"Tuesday", "RunDay changed after the run of 2024-03-04; the next daily start (due --catch-up) answers: due: "
                  "today, Tuesday 2024-03-05, is the run day, and the week has not run yet\n"},
      {"Sunday", "RunDay changed after the run of 2024-03-04; the next daily start (due --catch-up) answers: not due: "
                 "today is Tuesday 2024-03-05, and the run day is Sunday; the next run day is Sunday 2024-03-10\n"},
      {"Monday", ""},  // no change
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Settings({"set", bbs.exe, "RunDay=Monday"}, false, tuesday).code, 0);
    Tool t = Settings({"set", bbs.exe, std::string("RunDay=") + c.day}, false, tuesday);
    EXPECT_EQ(t.code, 0) << c.day << t.err;
    EXPECT_EQ(t.out, c.out) << c.day;
  }
}

TEST_F(LumitorSettingsE2E, RefusalsNameTheProblemAndWriteNothing) {
  const struct {
    std::vector<std::string> assignments;
    std::string message;
  } cases[] = {
      {{"RunDay=9"}, "RunDay must be a weekday name or a number from 0 (Sunday) to 6, not \"9\"."},
      {{"RunDay=Th"}, "RunDay must be a weekday name or a number from 0 (Sunday) to 6, not \"Th\"."},
      {{"RunDay=Mondays"}, "RunDay must be a weekday name or a number from 0 (Sunday) to 6, not \"Mondays\"."},
      // A conference that express.cf0 has no folder for (it has 0 and 2).
      {{"MessageConference=5"}, "MessageConference=5: express.cf0 has no conference 5."},
      {{"GiveReward=yes", "WinnerConference=255"}, "WinnerConference=255: express.cf0 has no conference 255."},
      {{"Colour=blue"}, "unknown setting \"Colour\"."},
      {{"runday=1"}, "unknown setting \"runday\"."},
      {{"MessageFrom=" + std::string(31, 'x')}, "MessageFrom takes at most 30 characters, not 31."},
      {{"RewardAmount=" + std::string(256, '1')}, "RewardAmount takes at most 255 characters, not 256."},
      {{"MessageTo=a\tb"}, "MessageTo holds a character that cannot be stored: \"a?b\"."},
      {{"MessageTo=\xE2\x82\xAC"}, "MessageTo holds a character that cannot be stored: \"\xE2\x82\xAC\"."},
      // Bytes that are no UTF-8 character are refused, and shown escaped, never echoed raw.
      {{"MessageTo=\xC3"}, "MessageTo holds a character that cannot be stored: \"\\xC3\"."},
      {{"MessageTo=\xC1\x81"}, "MessageTo holds a character that cannot be stored: \"\\xC1\\x81\"."},  // "A", overlong
      {{"MessageTo=\xE0\x81\x81"}, "MessageTo holds a character that cannot be stored: \"\\xE0\\x81\\x81\"."},
      {{"MessageTo=\xF0\x80\x81\x81"},
       "MessageTo holds a character that cannot be stored: \"\\xF0\\x80\\x81\\x81\"."},
      {{"MessageTo=\xED\xA0\x80"}, "MessageTo holds a character that cannot be stored: \"\\xED\\xA0\\x80\"."},
      {{"MessageTo=\xF4\x90\x80\x80"},
       "MessageTo holds a character that cannot be stored: \"\\xF4\\x90\\x80\\x80\"."},  // past U+10FFFF
      {{"MessageTo=\x81"}, "MessageTo holds a character that cannot be stored: \"\\x81\"."},
      {{"MessageTo=\xFF\x1B[2J"}, "MessageTo holds a character that cannot be stored: \"\\xFF?[2J\"."},
      {{"MessageTo=\xC3\xA5\xE2"}, "MessageTo holds a character that cannot be stored: \"\xC3\xA5\\xE2\"."},
      {{"Colour\xFF=1"}, "unknown setting \"Colour\\xFF\"."},
      {{"GiveReward=maybe"}, "GiveReward must be yes or no, not \"maybe\"."},
      {{"GiveReward=1"}, "GiveReward must be yes or no, not \"1\"."},
      {{"MessageConference=256"}, "MessageConference must be a number from 0 to 255, not \"256\"."},
      {{"MessageConference=-1"}, "MessageConference must be a number from 0 to 255, not \"-1\"."},
      {{"MessageConference="}, "MessageConference must be a number from 0 to 255, not \"\"."},
      {{"RewardMode=KEEP"}, "RewardMode must be GIVE or TAKE, not \"KEEP\"."},
      {{"RewardTarget=BOTH"}, "RewardTarget must be UPLOAD, DOWNLOAD or FREE, not \"BOTH\"."},
      {{"LastRunDate=2023-02-29"}, "LastRunDate must be a date YYYY-MM-DD or never, not \"2023-02-29\"."},
      {{"LastRunDate=1979-12-31"}, "LastRunDate must be a date YYYY-MM-DD or never, not \"1979-12-31\"."},
      {{"ShowUploaders=yes", "ShowBoth=yes"}, "exactly one of ShowUploaders, ShowDownloaders and ShowBoth must be yes."},
      {{"ShowBoth=no"}, "exactly one of ShowUploaders, ShowDownloaders and ShowBoth must be yes."},
      {{"RunDay"}, "expected Name=Value, not \"RunDay\"."},
      // A good assignment before a bad one is not written either.
      {{"MakeMessage=no", "RunDay=7"}, "RunDay must be a weekday name or a number from 0 (Sunday) to 6, not \"7\"."},
  };
  const std::string before = ReadFile(bbs.exe);
  for (const auto& c : cases) {
    std::vector<std::string> args = {"set", bbs.exe};
    args.insert(args.end(), c.assignments.begin(), c.assignments.end());
    Tool t = Settings(args);
    EXPECT_EQ(t.code, 1) << c.assignments.back();
    EXPECT_EQ(t.err, "lumitor-settings: " + c.message + "\n");
    EXPECT_EQ(t.out, "");
    EXPECT_EQ(ReadFile(bbs.exe), before) << c.assignments.back();
  }
  EXPECT_EQ(fs::directory_iterator(bbs.dir) != fs::directory_iterator(), true);
  for (const auto& e : fs::directory_iterator(bbs.dir)) {
    EXPECT_EQ(e.path().filename().string().find(".new"), std::string::npos) << "left behind: " << e.path();
    EXPECT_EQ(e.path().filename().string().find(".saving"), std::string::npos) << "left behind: " << e.path();
  }
}

// Exit code 2 means that the command line was wrong, and 1 that the command was understood but the
// file was not usable.
TEST_F(LumitorSettingsE2E, UsageAndFilesThatAreNoLumitor) {
  bbs.Write("notes.txt", "not a program\n");
  const struct {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{}, 2, "Usage: lumitor-settings show LUMITOR\n"},
      {{"show"}, 2, "Usage: lumitor-settings show LUMITOR\n"},
      {{"set", bbs.exe}, 2, "Usage: lumitor-settings show LUMITOR\n"},
      {{"show", bbs.Path("notes.txt")}, 1, "lumitor-settings: " + bbs.Path("notes.txt") +
                                                " is not a lumitor executable (it has no settings section)\n"},
      {{"show", SAMPLE_BBS_BIN}, 1, "lumitor-settings: " + std::string(SAMPLE_BBS_BIN) +
                                       " is not a lumitor executable (it has no settings section)\n"},
      {{"show", bbs.Path("gone")}, 1, "lumitor-settings: cannot open " + bbs.Path("gone") +
                                          ": No such file or directory\n"},
      {{"copy", bbs.exe, bbs.Path("notes.txt")}, 1, "lumitor-settings: " + bbs.Path("notes.txt") +
                                                        " is not a lumitor executable (it has no settings section)\n"},
  };
  for (const auto& c : cases) {
    Tool t = Settings(c.args);
    EXPECT_EQ(t.code, c.code);
    // Only the beginning is compared, because the usage text goes on after its first line.
    EXPECT_EQ(t.err.substr(0, c.err.size()), c.err);
  }
  // The failed copy named this file as its target and must not have touched it.
  EXPECT_EQ(bbs.Read("notes.txt"), "not a program\n");
}

TEST_F(LumitorSettingsE2E, WritesACopyRenamedOverKeepingModeAndOwner) {
  // Only root can give a file away, so without root the owner checks below merely compare the
  // user's own ids.
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(bbs.exe.c_str(), kNobody, kNobody), 0);
  }
  // An unusual mode, so that a copy made with default rights would be noticed, the set-group bit
  // included.
  ASSERT_EQ(chmod(bbs.exe.c_str(), 02750), 0);  // after the owner, which clears the set-group bit
  struct stat before, after;
  ASSERT_EQ(stat(bbs.exe.c_str(), &before), 0);
  ASSERT_EQ(Settings({"set", bbs.exe, "RunDay=2"}).code, 0);
  ASSERT_EQ(stat(bbs.exe.c_str(), &after), 0);
  // A different inode shows that the file was replaced by a new one and not overwritten in place.
  // That is also why mode and owner need checking: the new file has to be given them.
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 02750u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  // Through a link, the file it names.
  fs::create_symlink(bbs.exe, bbs.Path("link"));
  // The link must stay a link while the file behind it changes. A rename over the link's own name
  // would leave the real lumitor with its old run day.
  ASSERT_EQ(Settings({"set", bbs.Path("link"), "RunDay=3"}).code, 0);
  EXPECT_TRUE(fs::is_symlink(bbs.Path("link")));
  EXPECT_NE(Settings({"show", bbs.exe}).out.find("RunDay=Wednesday\n"), std::string::npos);
}

// While a lumitor holds the folder's lock, every command that writes refuses and writes nothing.
TEST_F(LumitorSettingsE2E, CommandsThatWriteWaitForNoRunningLumitor) {
  // The test plays the running lumitor by holding the lock on the file that lumitor uses in its
  // folder.
  int lock = open(bbs.Path("lumitor.lck").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(lock, 0);
  // LOCK_NB makes the test fail at once instead of hanging if something else holds the lock.
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
  const std::string before = ReadFile(bbs.exe);
  fixture::WriteFile(bbs.Path("other"), before);
  // Copy and install read from another file but write to this folder's lumitor, so the lock of the
  // target's folder counts for them.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"set", bbs.exe, "RunDay=2"}, {"copy", bbs.Path("other"), bbs.exe}, {"install", bbs.dir, bbs.Path("other")}}) {
    Tool t = Settings(args);
    EXPECT_EQ(t.code, 1) << args[0];
    // The second line names the holder: this test's own process.
    const std::string holder = "lumitor-settings: Process " + std::to_string(getpid()) + " holds it: ";
    // The first line is 61 characters with its line break: 18 for the program name and the blank,
    // 42 for the sentence and 1 for the break. What follows the holder's number is left open.
    EXPECT_EQ(t.err.substr(0, 61 + holder.size()),
              "lumitor-settings: Another lumitor is running in this folder.\n" + holder)
        << args[0];
    EXPECT_EQ(t.err.back(), '\n');
    EXPECT_EQ(std::count(t.err.begin(), t.err.end(), '\n'), 2) << t.err;
    EXPECT_EQ(ReadFile(bbs.exe), before) << args[0];
  }
  EXPECT_EQ(Settings({"show", bbs.exe}).code, 0);  // reading needs no lock
  // Closing the descriptor gives the lock up, and the same set that was refused must now go
  // through.
  close(lock);
  EXPECT_EQ(Settings({"set", bbs.exe, "RunDay=2"}).code, 0);
}

TEST_F(LumitorSettingsE2E, AFailedWriteNamesTheCauseAndLeavesTheFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  ASSERT_EQ(chmod(bbs.dir.c_str(), 0755), 0);
  ASSERT_EQ(chown(bbs.exe.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(chmod(bbs.exe.c_str(), 0777), 0);
  const std::string before = ReadFile(bbs.exe);
  Tool t = Settings({"set", bbs.exe, "RunDay=2"}, true);
  EXPECT_EQ(t.code, 1);
  EXPECT_EQ(t.err, "lumitor-settings: cannot replace " + bbs.exe + ": the folder is not writable for user nobody\n");
  EXPECT_EQ(ReadFile(bbs.exe), before);
}

// A lumitor of another account's is never replaced by one that may write its folder: only root
// replaces it, and keeps its owner.
TEST_F(LumitorSettingsE2E, SetAndCopyReplaceAnotherAccountsLumitorOnlyAsRootKeepingItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  ASSERT_EQ(chmod(bbs.dir.c_str(), 0777), 0);
  ASSERT_EQ(chown(bbs.exe.c_str(), 1000, 1000), 0);
  const std::string before = ReadFile(bbs.exe);
  const std::string refusal = "lumitor-settings: " + bbs.exe +
                              " belongs to user 1000, not to this user: run lumitor-settings as user 1000 (or root)\n";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"set", bbs.exe, "RunDay=2"},
                                                 std::vector<std::string>{"copy", bbs.exe, bbs.exe}}) {
    Tool t = Settings(args, true);
    EXPECT_EQ(t.code, 1) << args[0];
    EXPECT_EQ(t.err, refusal) << args[0];
    EXPECT_EQ(ReadFile(bbs.exe), before) << args[0];
  }
  ASSERT_EQ(Settings({"set", bbs.exe, "RunDay=2"}).code, 0);
  struct stat st;
  ASSERT_EQ(stat(bbs.exe.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1000u);
  EXPECT_NE(ReadFile(bbs.exe), before);
}

// Stripping moves things about in the file, so this covers both ways of finding the settings
// again: the tool's and the running program's own.
TEST_F(LumitorSettingsE2E, AStrippedLumitorIsReadWrittenAndWritesItself) {
  const std::string stripped = Stripped();
  // The run writes the page too: it goes into the BBS folder.
  const std::string page = "WebPage=" + bbs.dir + "/bbs.html";
  ASSERT_EQ(Settings({"set", stripped, "ScreenOutput=no", "MakeMessage=no", page}).code, 0);
  EXPECT_EQ(Settings({"show", stripped}).out, Shown({"ScreenOutput=no", "MakeMessage=no", page}));
  // The stripped program's own write-back finds the same section.
  fs::rename(stripped, bbs.exe);
  fixture::RunResult r = bbs.Run({"/F"});
  // This run does not separate the streams, so output holds both of them and the exact comparison
  // proves that nothing else was printed.
  EXPECT_EQ(r.exit_code, 0) << r.output;
  // With the screen output off, only the run's line on stderr.
  EXPECT_EQ(r.output, "lumitor: week of 2024-03-05 published: up 84 MB, down 93 MB, winner FIRST CALLER (no reward)\n");
  // The date is the only line that differs from the settings made before the run.
  EXPECT_EQ(Settings({"show", bbs.exe}).out,
            Shown({"ScreenOutput=no", "MakeMessage=no", "LastRunDate=2024-03-05", page}));
  EXPECT_TRUE(fs::exists(bbs.dir + "/bbs.html"));
}

TEST_F(LumitorSettingsE2E, CopyCarriesTheSettingsAndTheLastRunDate) {
  fixture::TempBbs other{LUMITOR_BIN};
  // The changes reach both sections: the first three are DOS settings, and KeepHistory and
  // JsonFile are extra ones.
  ASSERT_EQ(Settings({"set", bbs.exe, "RunDay=Friday", "WinnerSubject=Top of the week", "ScreenOutput=no",
                      "KeepHistory=yes", "JsonFile=week.json"})
                .code,
            0);
  // The run puts a last run date into the source, so that the copy has one to carry over.
  ASSERT_EQ(bbs.Run({"/F"}).exit_code, 0);
  const std::string shown = Settings({"show", bbs.exe}).out;
  ASSERT_NE(shown.find("LastRunDate=2024-03-05\n"), std::string::npos);
  const std::string source = ReadFile(bbs.exe);
  Tool t = Settings({"copy", bbs.exe, other.exe});
  EXPECT_EQ(t.code, 0) << t.err;
  // The whole output may be compared, version line included, because both files come from the same
  // build.
  EXPECT_EQ(Settings({"show", other.exe}).out, shown);
  EXPECT_EQ(ReadFile(bbs.exe), source);
}

// As a sysop would: a fresh install into the board's state folder, a change, a run through
// "run", and an upgrade from another build. The BBS folder belongs to the BBS's own account; the
// copy to the installing one, in folders that only it may write.
TEST_F(LumitorSettingsE2E, InstallAndUpgradeKeepTheSettingsAndTheLastRunDate) {
  const std::string folder = bbs.Path("bbs2");
  fs::create_directory(folder);
  fixture::WriteSampleBbs(folder);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
    fs::permissions(folder, fs::perms(0775));
  }
  Tool t = Settings({"install", folder, LUMITOR_BIN});
  ASSERT_EQ(t.code, 0) << t.err;
  const std::string home = bbs.Path("state") + "/" + lumi::EscapedPath(folder);
  const std::string exe = home + "/lumitor";
  EXPECT_EQ(t.out, "installed lumitor " + std::string(plat::kVersion) + " for " + folder + " in " + home + "\n");
  EXPECT_FALSE(fs::exists(folder + "/lumitor"));
  // The same bytes but for the board's folder.
  EXPECT_EQ(ReadFile(exe).size(), ReadFile(LUMITOR_BIN).size());
  EXPECT_EQ(Settings({"show", exe}).out, Shown({"BoardFolder=" + folder}));
  for (const std::string& path : {bbs.Path("state"), home, exe}) {
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 07777, 0755u) << path;
    EXPECT_EQ(st.st_uid, geteuid()) << path;
  }

  ASSERT_EQ(Settings({"set", exe, "RunDay=Tuesday", "MessageFrom=The Sysop", "GiveReward=yes", "MakeFame=yes"}).code, 0);
  // Tuesday 5 March 2024, the new run day: run starts the copy in the board's folder.
  Tool week = Settings({"run", folder}, false, "2024-03-05 10:00:00");
  ASSERT_EQ(week.code, 0) << week.out << week.err;
  EXPECT_TRUE(fs::exists(folder + "/lumitor.asc"));
  const std::string ran = Settings({"show", exe}).out;
  EXPECT_EQ(ran, Shown({"RunDay=Tuesday", "MessageFrom=The Sysop", "GiveReward=yes", "LastRunDate=2024-03-05",
                        "MakeFame=yes", "BoardFolder=" + folder}));

  // The upgrade: another build (here a stripped one), the same settings and date.
  const std::string newer = Stripped();
  t = Settings({"install", folder + "/", newer});
  ASSERT_EQ(t.code, 0) << t.err;
  EXPECT_EQ(t.out, "installed lumitor " + std::string(plat::kVersion) + " for " + folder + " in " + home +
                       "; settings and last run date kept from " + plat::kVersion + "\n");
  EXPECT_EQ(Settings({"show", exe}).out, ran);
  EXPECT_EQ(ReadFile(exe).size(), ReadFile(newer).size());
  // The upgraded lumitor knows it ran today.
  Tool again = Settings({"run", folder}, false, "2024-03-05 11:00:00");
  EXPECT_EQ(again.code, 1);
  EXPECT_NE(again.out.find("This program doesn't run twice a day.\n"), std::string::npos) << again.out;
}

// A board whose copy an older install left in the BBS folder: install moves it into the state
// folder with its settings and date, removes the old file and says so; copy leaves each copy its
// own board.
TEST_F(LumitorSettingsE2E, AnUpgradeMovesTheCopyOutOfTheBbsFolder) {
  const std::string folder = bbs.Path("bbs5");
  fs::create_directory(folder);
  fixture::WriteSampleBbs(folder);
  const std::string legacy = folder + "/lumitor";
  fs::copy_file(LUMITOR_BIN, legacy);
  ASSERT_EQ(Settings({"set", legacy, "RunDay=Friday", "LastRunDate=2024-03-01", "WebPage=/srv/www/a.html"}).code, 0);
  Tool t = Settings({"install", folder, LUMITOR_BIN});
  ASSERT_EQ(t.code, 0) << t.err;
  const std::string home = bbs.Path("state") + "/" + lumi::EscapedPath(folder);
  EXPECT_EQ(t.out, "installed lumitor " + std::string(plat::kVersion) + " for " + folder + " in " + home +
                       "; settings and last run date kept from " + plat::kVersion + ", moved from " + legacy + "\n");
  EXPECT_EQ(t.err, "");
  EXPECT_FALSE(fs::exists(legacy));
  const std::string moved = Shown({"RunDay=Friday", "LastRunDate=2024-03-01", "WebPage=/srv/www/a.html",
                                   "BoardFolder=" + folder});
  EXPECT_EQ(Settings({"show", home + "/lumitor"}).out, moved);
  // Another board's settings copied in: the target stays the copy of its own board.
  ASSERT_EQ(Settings({"set", bbs.exe, "BoardFolder=/srv/other", "RunDay=Sunday"}).code, 0);
  ASSERT_EQ(Settings({"copy", bbs.exe, home + "/lumitor"}).code, 0);
  EXPECT_EQ(Settings({"show", home + "/lumitor"}).out,
            Shown({"RunDay=Sunday", "BoardFolder=" + folder}));
  // From a folder that others may write, the settings may be another account's choice: said.
  const std::string shared = bbs.Path("bbs7");
  fs::create_directory(shared);
  fs::copy_file(LUMITOR_BIN, shared + "/lumitor");
  fs::permissions(shared, fs::perms(0777));
  t = Settings({"install", shared, LUMITOR_BIN});
  ASSERT_EQ(t.code, 0) << t.err;
  const std::string shared_home = bbs.Path("state") + "/" + lumi::EscapedPath(shared);
  EXPECT_EQ(t.err, "lumitor-settings: the settings came from " + shared + "/lumitor, and " + shared +
                       " may be written by its group and others (mode 0777), so that another account could change "
                       "it: check them with lumitor-settings show " + shared_home + "/lumitor\n");
  Tool relative = Settings({"set", bbs.exe, "BoardFolder=srv/other"});
  EXPECT_EQ(relative.err, "lumitor-settings: BoardFolder must be an absolute path, not \"srv/other\".\n");
}

// The sysop's state folder in root's state root: made once by root, as install says; due refuses
// the board's copy in any folder but the board's, and a copy that another account could change.
TEST_F(LumitorSettingsE2E, TheStateFolderIsTheRunnersAndDueRefusesAForeignCopy) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to install as another account";
  const std::string folder = bbs.Path("bbs6");
  fs::create_directory(folder);
  fixture::WriteSampleBbs(folder);
  for (const std::string& f : {bbs.dir, folder}) ASSERT_EQ(chmod(f.c_str(), 0755), 0);
  ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
  fs::create_directory(bbs.Path("state"));
  const std::string home = bbs.Path("state") + "/" + lumi::EscapedPath(folder);
  Tool t = Settings({"install", folder, LUMITOR_BIN}, true);
  EXPECT_EQ(t.code, 1);
  EXPECT_EQ(t.err, "lumitor-settings: cannot make " + home + ": Permission denied; as root, make it once for this "
                   "account: install -d -o 65534 -m 0755 '" + home + "'\n");
  ASSERT_EQ(std::system(("install -d -o 65534 -m 0755 " + ShellQuote(home)).c_str()), 0);
  t = Settings({"install", folder, LUMITOR_BIN}, true);
  ASSERT_EQ(t.code, 0) << t.err;
  const std::string exe = home + "/lumitor";
  struct stat st;
  ASSERT_EQ(stat(exe.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kNobody);

  // due in the board's folder, in another, and for a copy that another account may write.
  fixture::RunOptions o;
  o.program = SETTINGS_BIN;
  o.separate_stderr = true;
  o.uid = kNobody;
  o.cwd = "bbs6";
  fixture::RunResult r = bbs.Run({"due", exe}, o);
  EXPECT_NE(r.exit_code, 255) << r.error;
  o.cwd = "";
  r = bbs.Run({"due", exe}, o);
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.error, "lumitor-settings: Refused to run " + exe + ": it is the lumitor of the board in " + folder +
                         ", not of " + bbs.dir + "; start it there: lumitor-settings run " + folder + ".\n");
  ASSERT_EQ(chmod(home.c_str(), 0775), 0);
  o.cwd = "bbs6";
  r = bbs.Run({"due", exe}, o);
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.error, "lumitor-settings: Refused to run " + exe + ": " + home + " may be written by its group (mode "
                     "0775), so that another account could change it; lumitor-settings install " + folder +
                     " puts the board's copy where only its sysop can.\n");
}

// The tests' own setter writes the extra settings where lumitor-settings reads them.
TEST_F(LumitorSettingsE2E, TheFixtureSetsTheExtraSettingsInTheirSection) {
  // The fixture takes the stored form, "1", and the tool shows it as yes.
  bbs.Set("KeepHistory", "1");
  bbs.Set("JsonFile", "/srv/www/week.json");
  EXPECT_EQ(Settings({"show", bbs.exe}).out, Shown({"KeepHistory=yes", "JsonFile=/srv/www/week.json"}));
}

// A lumitor built before the extra settings has no section for them: it shows and takes the DOS
// settings only, and an upgrade from it starts the extra ones at their defaults.
TEST_F(LumitorSettingsE2E, AnOlderLumitorWithoutTheExtraSettings) {
  const std::string older = bbs.Path("older");
  // Removing the section turns the current build into one that has no place for the extra
  // settings.
  ASSERT_EQ(std::system(("objcopy --remove-section .lumitor_extra " + ShellQuote(bbs.exe) + " " + ShellQuote(older)).c_str()), 0);
  ASSERT_EQ(Settings({"set", older, "RunDay=Friday"}).code, 0);
  std::string dos_only = Shown({"RunDay=Friday"});
  // The extra settings are the last lines of the output, so everything from KeepHistory on is cut
  // off.
  dos_only.erase(dos_only.find("KeepHistory="));
  EXPECT_EQ(Settings({"show", older}).out, dos_only);
  Tool refused = Settings({"set", older, "KeepHistory=yes"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.err, "lumitor-settings: KeepHistory is not stored in this lumitor: it was built before that setting.\n");
  // Gives the target an extra setting of its own before the copy. The source has no value for it,
  // so the copy brings over the DOS settings and leaves WebPage as it was.
  ASSERT_EQ(Settings({"set", bbs.exe, "WebPage=/srv/www/bbs.html"}).code, 0);
  ASSERT_EQ(Settings({"copy", older, bbs.exe}).code, 0);
  EXPECT_EQ(Settings({"show", bbs.exe}).out, Shown({"RunDay=Friday", "WebPage=/srv/www/bbs.html"}));
}

// A lumitor of the first layout of the extra settings holds them up to JsonFile: the later ones are
// neither shown nor taken there, a copy between the layouts carries what both hold, and the bytes
// of the older file past its block stay as they were.
TEST_F(LumitorSettingsE2E, AnOlderLayoutOfTheExtraSettings) {
  const std::string older = bbs.Path("older");
  fs::copy_file(bbs.exe, older);
  uint64_t at = 0;
  {
    std::string bytes = ReadFile(older);
    ASSERT_EQ(lumi::LocateExtraSettings(bytes, &at), 0);
    bytes[at] = 1;  // the layout byte
    bytes.replace(at + lumi::ExtraBlockSize(1), 4, "past");
    fixture::WriteFile(older, bytes);
  }
  std::string layout1 = Shown({});
  layout1.erase(layout1.find("BoardName="));
  EXPECT_EQ(Settings({"show", older}).out, layout1);
  Tool refused = Settings({"set", older, "KeepHistory=yes", "BoardName=Star"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.err, "lumitor-settings: BoardName is not stored in this lumitor: it was built before that setting.\n");
  ASSERT_EQ(Settings({"set", bbs.exe, "WebPage=/srv/www/bbs.html", "BoardName=Nordic Star \xC3\x85", "FeedFile=feed.xml"}).code, 0);
  ASSERT_EQ(Settings({"copy", bbs.exe, older}).code, 0);
  EXPECT_EQ(Settings({"show", older}).out.substr(0, layout1.size()),
            Shown({"WebPage=/srv/www/bbs.html"}).substr(0, layout1.size()));
  EXPECT_EQ(ReadFile(older).substr(at + lumi::ExtraBlockSize(1), 4), "past");
  ASSERT_EQ(Settings({"set", older, "JsonFile=w.json"}).code, 0);
  ASSERT_EQ(Settings({"copy", older, bbs.exe}).code, 0);
  EXPECT_EQ(Settings({"show", bbs.exe}).out,
            Shown({"WebPage=/srv/www/bbs.html", "JsonFile=w.json", "BoardName=Nordic Star \xC3\x85", "FeedFile=feed.xml"}));
}

// Something else under the name lumitor must not be overwritten, and a folder that does not exist
// must not be created. A plain file in the folder's place gets the same message as a missing
// folder.
TEST_F(LumitorSettingsE2E, InstallRefusesWhatItCannotUpgrade) {
  const std::string folder = bbs.Path("bbs3");
  fs::create_directory(folder);
  fixture::WriteFile(folder + "/lumitor", "#!/bin/sh\necho something else\n");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"install", folder, LUMITOR_BIN}, folder + "/lumitor is not a lumitor executable (it has no settings section)"},
      {{"install", bbs.Path("missing"), LUMITOR_BIN}, "no such folder: " + bbs.Path("missing")},
      {{"install", bbs.exe, LUMITOR_BIN}, "no such folder: " + bbs.exe},
      {{"install", folder, SAMPLE_BBS_BIN}, std::string(SAMPLE_BBS_BIN) + " is not a lumitor executable"},
  };
  for (const auto& c : cases) {
    Tool t = Settings(c.args);
    EXPECT_EQ(t.code, 1);
    // 18 is the length of "lumitor-settings: ". Only the beginning is compared, as the last case's
    // message goes on.
    EXPECT_EQ(t.err.substr(0, 18 + c.err.size()), "lumitor-settings: " + c.err);
  }
  EXPECT_EQ(ReadFile(folder + "/lumitor"), "#!/bin/sh\necho something else\n");
  EXPECT_FALSE(fs::exists(bbs.Path("missing")));
}

// A FIFO is refused at once, not read until a writer comes (while set held the BBS's lock), and
// a sparse file of 64 GiB before a byte of it is reserved. The lock is free again at the end.
TEST_F(LumitorSettingsE2E, FifosAndHugeSparseFilesAreRefusedWithAMessage) {
  const std::string fifo = bbs.Path("fifo"), sparse = bbs.Path("sparse");
  // No process ever writes to this FIFO, so a tool that opened it and waited would hang the test
  // instead of failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // The comma expression creates the empty file first and then passes its name on. The size is
  // computed in off_t because 64 << 30 does not fit an int; it gives the 68719476736 bytes of the
  // message, against a limit of 64 MiB.
  ASSERT_EQ(truncate((fixture::WriteFile(sparse, ""), sparse).c_str(), off_t{64} << 30), 0);
  const std::string fifo_err = "lumitor-settings: " + fifo + " is not a regular file (a FIFO, device or socket)\n";
  const std::string sparse_err =
      "lumitor-settings: " + sparse + " is too large: 68719476736 bytes, more than the 67108864 this tool reads\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"show", fifo}, fifo_err},
      {{"set", fifo, "RunDay=2"}, fifo_err},
      {{"copy", fifo, bbs.exe}, fifo_err},
      {{"show", sparse}, sparse_err},
      {{"set", sparse, "RunDay=2"}, sparse_err},
  };
  for (const auto& c : cases) {
    Tool t = Settings(c.args);
    EXPECT_EQ(t.code, 1) << c.args[0];
    EXPECT_EQ(t.err, c.err);
  }
  // The refused set commands may have taken the folder's lock before they looked at the file, so
  // one more set shows that it is free.
  EXPECT_EQ(Settings({"set", bbs.exe, "RunDay=2"}).code, 0) << "the lock was left held";
}

// A lumitor link that another account planted in the folder: install refuses, changes neither the
// file it leads to nor that file's owner, and leaves the link. set refuses a link of another user.
TEST_F(LumitorSettingsE2E, APlantedLinkIsNeitherFollowedNorGivenAway) {
  const std::string folder = bbs.Path("bbs4"), outside = bbs.Path("template");
  fs::create_directory(folder);
  fs::copy_file(LUMITOR_BIN, outside);
  const std::string before = ReadFile(outside);
  struct stat was;
  ASSERT_EQ(stat(outside.c_str(), &was), 0);
  fs::create_symlink(outside, folder + "/lumitor");
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(lchown((folder + "/lumitor").c_str(), kNobody, kNobody), 0);
  }
  Tool t = Settings({"install", folder, LUMITOR_BIN});
  EXPECT_EQ(t.code, 1);
  EXPECT_EQ(t.err, "lumitor-settings: " + folder + "/lumitor is a symbolic link: install takes the settings of a "
                   "plain file only; remove the link and install again\n");
  EXPECT_TRUE(fs::is_symlink(folder + "/lumitor"));
  struct stat now;
  ASSERT_EQ(stat(outside.c_str(), &now), 0);
  EXPECT_EQ(now.st_uid, was.st_uid);
  EXPECT_EQ(now.st_ino, was.st_ino);
  EXPECT_EQ(ReadFile(outside), before);
  if (!root) GTEST_SKIP() << "a link of another user needs root to make";
  t = Settings({"set", folder + "/lumitor", "RunDay=2"});
  EXPECT_EQ(t.code, 1);
  EXPECT_EQ(t.err, "lumitor-settings: " + folder + "/lumitor is a symbolic link of another user (uid 65534): name "
                   "the file it leads to\n");
  EXPECT_EQ(ReadFile(outside), before);
}

// due on the days around a Monday run day, on the program's clock as libfaketime sets it, and a
// caught-up week run with /F as the units do: 0 due, 1 not due, 255 an error; it changes nothing.
TEST_F(LumitorSettingsE2E, DueSaysWhyAndCatchesUpAMissedWeek) {
  // The Monday before the days tested, so exactly one weekly run, that of 4 March, is outstanding.
  ASSERT_EQ(Settings({"set", bbs.exe, "LastRunDate=2024-02-26"}).code, 0);
  const std::string before = ReadFile(bbs.exe);
  // Sorted, because the order in which a folder is listed is not fixed and two lists could differ
  // without any change.
  const auto names = [&] {
    std::vector<std::string> all;
    for (const auto& e : fs::directory_iterator(bbs.dir)) all.push_back(e.path().filename().string());
    std::sort(all.begin(), all.end());
    return all;
  };
  const std::vector<std::string> folder = names();
  // On Tuesday 5 March the plain question says no, since the run day has passed. With --catch-up
  // the same moment says yes, because the last run on 26 February lies before the missed Monday, 4
  // March.
  const struct {
    const char* when;
    std::vector<std::string> args;
    int code;
    std::string out;
  } cases[] = {
      {"2024-03-04 04:15:00", {"due", bbs.exe}, 0,
       "due: today, Monday 2024-03-04, is the run day, and the week has not run yet\n"},
      {"2024-03-05 04:15:00", {"due", bbs.exe}, 1,
       "not due: today is Tuesday 2024-03-05, and the run day is Monday; the next run day is Monday 2024-03-11\n"},
      {"2024-03-05 04:15:00", {"due", "--catch-up", bbs.exe}, 0,
       "due: the week of Monday 2024-03-04 is late (the last run was on 2024-02-26); lumitor /F publishes it; "
       "the next run day is Monday 2024-03-11\n"},
  };
  for (const auto& c : cases) {
    Tool t = Settings(c.args, false, c.when);
    EXPECT_EQ(t.code, c.code) << c.when;
    EXPECT_EQ(t.out, c.out);
    EXPECT_EQ(t.err, "");
  }
  EXPECT_EQ(ReadFile(bbs.exe), before);
  // A look at the folder's names besides the executable shows that asking leaves no lock file or
  // copy behind.
  EXPECT_EQ(names(), folder) << "due made or left a file";

  bbs.Write("notes.txt", "not a program\n");
  // Errors must not end with 1, which a caller would take for "not due". The second case also puts
  // the option behind the file name.
  for (const auto& args : {std::vector<std::string>{"due", bbs.Path("notes.txt")},
                           std::vector<std::string>{"due", bbs.Path("gone"), "--catch-up"},
                           std::vector<std::string>{"due"}, std::vector<std::string>{"due", bbs.exe, bbs.exe}}) {
    Tool t = Settings(args);
    EXPECT_EQ(t.code, 255) << args.size();
    EXPECT_EQ(t.out, "");
    EXPECT_NE(t.err, "");
  }

  // The caught-up week, as the service runs it, and then nothing is due until the next Monday.
  fixture::RunOptions late;
  late.when = "2024-03-05 04:15:00";
  ASSERT_EQ(bbs.Run({"/F"}, late).exit_code, 0);
  // The late run of 5 March counts for the week of 4 March, so even with --catch-up there is
  // nothing left to do on Wednesday.
  Tool after = Settings({"due", "--catch-up", bbs.exe}, false, "2024-03-06 04:15:00");
  EXPECT_EQ(after.code, 1);
  EXPECT_EQ(after.out,
            "not due: today is Wednesday 2024-03-06, and the run day is Monday; the next run day is Monday "
            "2024-03-11\n");
}

// check on the sample BBS: all is well, and then one fault at a time, each named in one line.
TEST_F(LumitorSettingsE2E, CheckNamesEachProblemOfTheNextRun) {
  const std::string ok = "All is well: the next weekly run in " + bbs.dir + " finds and may write all it needs.\n";
  Tool t = Settings({"check", bbs.exe});
  EXPECT_EQ(t.code, 0) << t.out << t.err;
  EXPECT_EQ(t.out, ok);
  const std::string original = ReadFile(bbs.exe);
  const struct {
    const char* what;
    std::vector<std::string> settings;
    std::function<void()> fault, undo;
    std::string line;
  } cases[] = {
      {"a conference that express.cf0 lacks", {"MessageConference=5"}, [] {}, [] {},
       "express.cf0: conference 5 has no folder"},
      {"the winner's conference", {"GiveReward=yes", "WinnerMessage=yes", "WinnerConference=7"}, [] {}, [] {},
       "express.cf0: conference 7 has no folder"},
      {"a missing message text file", {}, [&] { fs::rename(bbs.Path("CONF2/msgbase/msgtext.dat"), bbs.Path("away")); },
       [&] { fs::rename(bbs.Path("away"), bbs.Path("CONF2/msgbase/msgtext.dat")); },
       bbs.dir + "/CONF2/msgbase/msgtext.dat: missing, the message base of conference 2"},
      {"FREE taken", {"GiveReward=yes", "RewardTarget=FREE", "RewardMode=TAKE"}, [] {}, [] {},
       bbs.exe + ": RewardTarget=FREE goes only with RewardMode=GIVE, as /C sets it"},
      {"no users.dat", {}, [&] { fs::rename(bbs.Path("users.dat"), bbs.Path("away")); },
       [&] { fs::rename(bbs.Path("away"), bbs.Path("users.dat")); },
       "users.dat: missing; the run says \"Can't find users.dat.\""},
      {"a short express.cf0", {}, [&] { fs::resize_file(bbs.Path("express.cf0"), 100); },
       [&] { fs::resize_file(bbs.Path("express.cf0"), 0); fixture::WriteSampleBbs(bbs.dir); },
       "express.cf0: 100 bytes, shorter than the 10521 the run reads; it says \"Disk read error.\""},
      {"a FIFO for express.cf0", {},
       [&] {
         fs::rename(bbs.Path("express.cf0"), bbs.Path("away"));
         mkfifo(bbs.Path("express.cf0").c_str(), 0644);
       },
       [&] { fs::remove(bbs.Path("express.cf0")); fs::rename(bbs.Path("away"), bbs.Path("express.cf0")); },
       "express.cf0: not a regular file"},
      {"a folder for a bulletin", {}, [&] { fs::create_directory(bbs.Path("lumitor.ans")); },
       [&] { fs::remove(bbs.Path("lumitor.ans")); }, "lumitor.ans: it is not a regular file"},
  };
  for (const auto& c : cases) {
    fixture::WriteFile(bbs.exe, original);
    // Stored as they are: set refuses a conference that express.cf0 lacks.
    for (const std::string& a : c.settings) {
      const std::string name = a.substr(0, a.find('=')), value = a.substr(a.find('=') + 1);
      fixture::SetStoredSetting(bbs.exe, name, value == "yes" ? "1" : value);
    }
    c.fault();
    t = Settings({"check", bbs.exe});
    EXPECT_EQ(t.code, 1) << c.what;
    EXPECT_EQ(t.out, c.line + "\n") << c.what;
    EXPECT_EQ(t.err, "") << c.what;
    c.undo();
  }
  fixture::WriteFile(bbs.exe, original);
  EXPECT_EQ(Settings({"check", bbs.exe}).out, ok);
}

// The traps of the running user's rights: a folder and files of another user, a sticky folder,
// and a read-only mount. The files are root's; the check runs as nobody.
TEST_F(LumitorSettingsE2E, CheckFindsWhatTheRunningUserMayNotWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "running the check as another user needs root";
  ASSERT_EQ(chmod(bbs.dir.c_str(), 0755), 0);
  const std::string users = "users.dat: not writable for user nobody (owned by root, mode 0644)\n";
  const std::string bases = bbs.dir + "/CONF2/msgbase/headers.dat: not writable for user nobody (owned by root, mode "
                            "0644)\n" + bbs.dir + "/CONF2/msgbase/msgtext.dat: not writable for user nobody (owned by "
                            "root, mode 0644)\n";
  ASSERT_EQ(chmod(bbs.Path("leechers.dat").c_str(), 0600), 0);
  Tool t = Settings({"check", bbs.exe}, true);
  EXPECT_EQ(t.code, 1);
  EXPECT_EQ(t.out, bbs.dir + ": the folder is not writable for user nobody (owned by root, mode 0755) (the run creates "
                   "lumitor.jnl, lumitor.lck, the bulletins and lumitor.$ here)\n" + users + bases +
                   "leechers.dat: not readable for user nobody (owned by root, mode 0600)\n");
  ASSERT_EQ(chmod(bbs.Path("leechers.dat").c_str(), 0644), 0);
  ASSERT_EQ(chmod(bbs.dir.c_str(), 01777), 0);
  t = Settings({"check", bbs.exe}, true);
  EXPECT_EQ(t.code, 1);
  EXPECT_EQ(t.out, users + bases + bbs.exe + ": the folder is sticky and the file belongs to user root\n");
}

TEST_F(LumitorSettingsE2E, CheckFindsAReadOnlyMount) {
  if (geteuid() != 0) GTEST_SKIP() << "a read-only mount needs root";
  const std::string mount = "mount --bind -o ro " + ShellQuote(bbs.dir) + " " + ShellQuote(bbs.dir) + " 2>/dev/null";
  if (std::system(mount.c_str()) != 0) GTEST_SKIP() << "no bind mount here";
  struct Unmount {
    std::string dir;
    ~Unmount() { EXPECT_EQ(std::system(("umount " + ShellQuote(dir)).c_str()), 0); }
  } unmount{bbs.dir};
  Tool t = Settings({"check", bbs.exe});
  EXPECT_EQ(t.code, 1);
  const std::string ro = ": the file system is read-only";
  EXPECT_EQ(t.out, bbs.dir + ro +
                       " (the run creates lumitor.jnl, lumitor.lck, the bulletins and lumitor.$ here)\n" +
                       "users.dat" + ro + "\n" + bbs.dir + "/CONF2/msgbase/headers.dat" + ro + "\n" + bbs.dir +
                       "/CONF2/msgbase/msgtext.dat" + ro + "\n");
}

// A file system without room for the copy of the executable that the run's write-back makes.
TEST_F(LumitorSettingsE2E, CheckFindsNoRoomForTheExecutablesCopy) {
  if (geteuid() != 0) GTEST_SKIP() << "a small file system needs root";
  const std::string small = bbs.Path("small");
  fs::create_directory(small);
  const auto size = fs::file_size(bbs.exe);
  // Room for the executable and 1 MiB more: enough for the sample files but not for a second copy
  // of the executable. This holds as long as the executable is larger than the space that is left.
  const std::string mount =
      "mount -t tmpfs -o size=" + std::to_string(size + (1 << 20)) + " tmpfs " + ShellQuote(small);
  if (std::system((mount + " 2>/dev/null").c_str()) != 0) GTEST_SKIP() << "no tmpfs mount here";
  struct Unmount {
    std::string dir;
    ~Unmount() { EXPECT_EQ(std::system(("umount " + ShellQuote(dir)).c_str()), 0); }
  } unmount{small};
  fixture::WriteSampleBbs(small);
  fs::copy_file(bbs.exe, small + "/lumitor");
  Tool t = Settings({"check", small + "/lumitor"});
  EXPECT_EQ(t.code, 1);
  const std::string tail =
      " bytes free, less than the " + std::to_string(size) + " of the copy of lumitor that the run writes\n";
  // The number of free bytes depends on the file system, so the text before and after it is
  // compared and the number is left open.
  EXPECT_EQ(t.out.substr(0, small.size() + 2), small + ": ");
  ASSERT_GE(t.out.size(), tail.size());
  EXPECT_EQ(t.out.substr(t.out.size() - tail.size()), tail);
  EXPECT_EQ(std::count(t.out.begin(), t.out.end(), '\n'), 1) << t.out;
}

// The copy that a killed set left is removed by the next set; a link at the copy's name is in the
// way and is neither followed nor removed.
TEST_F(LumitorSettingsE2E, ACopyThatAKilledSetLeftIsRemovedByTheNext) {
  // The name under which a save writes the new executable before renaming it over the old one.
  const std::string copy = bbs.exe + ".saving";
  // Stands for a half-written copy: a regular file with contents that are no executable.
  fixture::WriteFile(copy, std::string(1 << 20, 'x'));
  ASSERT_EQ(Settings({"set", bbs.exe, "RunDay=3"}).code, 0);
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_NE(Settings({"show", bbs.exe}).out.find("RunDay=Wednesday\n"), std::string::npos);

  const std::string target = bbs.Path("target");
  fixture::WriteFile(target, "mine\n");
  // The same name, but as a link: writing through it would destroy the file it leads to.
  fs::create_symlink(target, copy);
  Tool t = Settings({"set", bbs.exe, "RunDay=4"});
  EXPECT_EQ(t.code, 1);
  EXPECT_EQ(t.err, "lumitor-settings: " + copy +
                       " is in the way: another save is writing it, or it is no copy of a save\n");
  EXPECT_TRUE(fs::is_symlink(copy));
  EXPECT_EQ(ReadFile(target), "mine\n");
  // The refused set left the run day of the first one, 3, in place.
  EXPECT_NE(Settings({"show", bbs.exe}).out.find("RunDay=Wednesday\n"), std::string::npos);
}

}  // namespace
