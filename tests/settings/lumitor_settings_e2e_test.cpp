// lumitor-settings on real lumitor copies in temporary BBS folders: what it shows, what it writes,
// what it refuses, and the install and upgrade of a BBS folder's lumitor.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bbs_run.h"
#include "fixtures.h"
#include "stored_area_file.h"

namespace {

namespace fs = std::filesystem;
using fixture::ReadFile;
using fixture::ShellQuote;

constexpr uid_t kNobody = 65534;

struct Tool {
  int code;
  std::string out;  // standard output
  std::string err;  // standard error
};

const std::string kDefaults =
    "RunDay=Monday\nMakeMessage=yes\nMessageConference=2\nMessageFrom=Sysop\nMessageTo=EALL\n"
    "MessageSubject=Lumitor Upload & Downloaders\nMessagePrivate=no\nMessageWeekMegs=yes\nMakeFiles=yes\n"
    "MakeAnsi=yes\nMakeAscii=yes\nFileWeekMegs=yes\nGiveReward=no\nRewardMode=TAKE\nRewardTarget=DOWNLOAD\n"
    "RewardAmount=UL10*2\nWinnerMessage=no\nWinnerConference=2\nWinnerFrom=Sysop\nWinnerTo=EALL\n"
    "WinnerSubject=The Winner!\nWinnerPrivate=no\nScreenOutput=yes\nShowUploaders=no\nShowDownloaders=no\n"
    "ShowBoth=yes\nLastRunDate=never\n";

// The defaults with some lines replaced: {"RunDay=Thursday", ...}.
std::string Shown(const std::vector<std::string>& changed) {
  std::string text = kDefaults;
  for (const std::string& line : changed) {
    std::string key = line.substr(0, line.find('=') + 1);
    size_t at = text.find("\n" + key);
    at = at == std::string::npos ? 0 : at + 1;
    text.replace(at, text.find('\n', at) - at, line);
  }
  return text;
}

class LumitorSettingsE2E : public ::testing::Test {
 protected:
  void SetUp() override { fixture::WriteSampleBbs(bbs.dir); }
  fixture::TempBbs bbs{LUMITOR_BIN};

  // lumitor-settings, run in the folder on the real clock, as root or as the unprivileged user.
  Tool Settings(const std::vector<std::string>& args, bool unprivileged = false) const {
    fixture::RunOptions o;
    o.when = "";
    o.program = SETTINGS_BIN;
    o.separate_stderr = true;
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
                     "WinnerConference=255", "RewardMode=give", "ShowBoth=no", "ShowUploaders=yes"});
  ASSERT_EQ(t.code, 0) << t.err;
  EXPECT_EQ(t.out + t.err, "");
  EXPECT_EQ(Settings({"show", bbs.exe}).out,
            Shown({"RunDay=Thursday", "MessageFrom=Åsa Öberg", "GiveReward=yes", "WinnerConference=255",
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

TEST_F(LumitorSettingsE2E, RefusalsNameTheProblemAndWriteNothing) {
  const struct {
    std::vector<std::string> assignments;
    std::string message;
  } cases[] = {
      {{"RunDay=9"}, "RunDay must be a weekday name or a number from 0 (Sunday) to 6, not \"9\"."},
      {{"RunDay=Thu"}, "RunDay must be a weekday name or a number from 0 (Sunday) to 6, not \"Thu\"."},
      {{"Colour=blue"}, "unknown setting \"Colour\"."},
      {{"runday=1"}, "unknown setting \"runday\"."},
      {{"MessageFrom=" + std::string(31, 'x')}, "MessageFrom takes at most 30 characters, not 31."},
      {{"RewardAmount=" + std::string(256, '1')}, "RewardAmount takes at most 255 characters, not 256."},
      {{"MessageTo=a\tb"}, "MessageTo holds a character that cannot be stored: \"a?b\"."},
      {{"MessageTo=\xE2\x82\xAC"}, "MessageTo holds a character that cannot be stored: \"\xE2\x82\xAC\"."},
      {{"MessageTo=\xC3"}, "MessageTo holds a character that cannot be stored: \"\xC3\"."},
      {{"MessageTo=\xC1\x81"}, "MessageTo holds a character that cannot be stored: \"\xC1\x81\"."},  // "A", overlong
      {{"MessageTo=\x81"}, "MessageTo holds a character that cannot be stored: \"\x81\"."},
      {{"MessageTo=\xC3\xA5\xE2"}, "MessageTo holds a character that cannot be stored: \"\xC3\xA5\xE2\"."},
      {{"GiveReward=maybe"}, "GiveReward must be yes or no, not \"maybe\"."},
      {{"GiveReward=1"}, "GiveReward must be yes or no, not \"1\"."},
      {{"MessageConference=256"}, "MessageConference must be a number from 0 to 255, not \"256\"."},
      {{"MessageConference=-1"}, "MessageConference must be a number from 0 to 255, not \"-1\"."},
      {{"MessageConference="}, "MessageConference must be a number from 0 to 255, not \"\"."},
      {{"RewardMode=KEEP"}, "RewardMode must be GIVE or TAKE, not \"KEEP\"."},
      {{"RewardTarget=BOTH"}, "RewardTarget must be UPLOAD, DOWNLOAD or FREE, not \"BOTH\"."},
      {{"LastRunDate=2023-02-29"}, "LastRunDate must be a date YYYY-MM-DD or never, not \"2023-02-29\"."},
      {{"LastRunDate=1979-12-31"}, "LastRunDate must be a date YYYY-MM-DD or never, not \"1979-12-31\"."},
      {{"ShowUploaders=yes"}, "exactly one of ShowUploaders, ShowDownloaders and ShowBoth must be yes."},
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
  for (const auto& e : fs::directory_iterator(bbs.dir))
    EXPECT_EQ(e.path().filename().string().find(".new"), std::string::npos) << "left behind: " << e.path();
}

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
    EXPECT_EQ(t.err.substr(0, c.err.size()), c.err);
  }
  EXPECT_EQ(bbs.Read("notes.txt"), "not a program\n");
}

TEST_F(LumitorSettingsE2E, WritesACopyRenamedOverKeepingModeAndOwner) {
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(bbs.exe.c_str(), kNobody, kNobody), 0);
  }
  ASSERT_EQ(chmod(bbs.exe.c_str(), 02750), 0);  // after the owner, which clears the set-group bit
  struct stat before, after;
  ASSERT_EQ(stat(bbs.exe.c_str(), &before), 0);
  ASSERT_EQ(Settings({"set", bbs.exe, "RunDay=2"}).code, 0);
  ASSERT_EQ(stat(bbs.exe.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 02750u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  // Through a link, the file it names.
  fs::create_symlink(bbs.exe, bbs.Path("link"));
  ASSERT_EQ(Settings({"set", bbs.Path("link"), "RunDay=3"}).code, 0);
  EXPECT_TRUE(fs::is_symlink(bbs.Path("link")));
  EXPECT_NE(Settings({"show", bbs.exe}).out.find("RunDay=Wednesday\n"), std::string::npos);
}

// While a lumitor holds the folder's lock, every command that writes refuses and writes nothing.
TEST_F(LumitorSettingsE2E, CommandsThatWriteWaitForNoRunningLumitor) {
  int lock = open(bbs.Path("lumitor.lck").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
  const std::string before = ReadFile(bbs.exe);
  fixture::WriteFile(bbs.Path("other"), before);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"set", bbs.exe, "RunDay=2"}, {"copy", bbs.Path("other"), bbs.exe}, {"install", bbs.dir, bbs.Path("other")}}) {
    Tool t = Settings(args);
    EXPECT_EQ(t.code, 1) << args[0];
    EXPECT_EQ(t.err, "lumitor-settings: Another lumitor is running in this folder.\n") << args[0];
    EXPECT_EQ(ReadFile(bbs.exe), before) << args[0];
  }
  EXPECT_EQ(Settings({"show", bbs.exe}).code, 0);  // reading needs no lock
  close(lock);
  EXPECT_EQ(Settings({"set", bbs.exe, "RunDay=2"}).code, 0);
}

TEST_F(LumitorSettingsE2E, AFailedWriteNamesTheCauseAndLeavesTheFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  ASSERT_EQ(chmod(bbs.dir.c_str(), 0755), 0);
  ASSERT_EQ(chmod(bbs.exe.c_str(), 0777), 0);
  const std::string before = ReadFile(bbs.exe);
  Tool t = Settings({"set", bbs.exe, "RunDay=2"}, true);
  EXPECT_EQ(t.code, 1);
  EXPECT_EQ(t.err, "lumitor-settings: cannot replace " + bbs.exe + ": the folder is not writable for user nobody\n");
  EXPECT_EQ(ReadFile(bbs.exe), before);
}

TEST_F(LumitorSettingsE2E, AStrippedLumitorIsReadWrittenAndWritesItself) {
  const std::string stripped = Stripped();
  ASSERT_EQ(Settings({"set", stripped, "ScreenOutput=no", "MakeMessage=no"}).code, 0);
  EXPECT_EQ(Settings({"show", stripped}).out, Shown({"ScreenOutput=no", "MakeMessage=no"}));
  // The stripped program's own write-back finds the same section.
  fs::rename(stripped, bbs.exe);
  fixture::RunResult r = bbs.Run({"/F"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  // With the screen output off, only the run's line on stderr.
  EXPECT_EQ(r.output, "lumitor: week of 2024-03-05 published: up 84 MB, down 93 MB, winner FIRST CALLER (no reward)\n");
  EXPECT_EQ(Settings({"show", bbs.exe}).out,
            Shown({"ScreenOutput=no", "MakeMessage=no", "LastRunDate=2024-03-05"}));
}

TEST_F(LumitorSettingsE2E, CopyCarriesTheSettingsAndTheLastRunDate) {
  fixture::TempBbs other{LUMITOR_BIN};
  ASSERT_EQ(Settings({"set", bbs.exe, "RunDay=Friday", "WinnerSubject=Top of the week", "ScreenOutput=no"}).code, 0);
  ASSERT_EQ(bbs.Run({"/F"}).exit_code, 0);
  const std::string shown = Settings({"show", bbs.exe}).out;
  ASSERT_NE(shown.find("LastRunDate=2024-03-05\n"), std::string::npos);
  const std::string source = ReadFile(bbs.exe);
  Tool t = Settings({"copy", bbs.exe, other.exe});
  EXPECT_EQ(t.code, 0) << t.err;
  EXPECT_EQ(Settings({"show", other.exe}).out, shown);
  EXPECT_EQ(ReadFile(bbs.exe), source);
}

// As a sysop would: a fresh install, a change, a run, and an upgrade from another build.
TEST_F(LumitorSettingsE2E, InstallAndUpgradeKeepTheSettingsAndTheLastRunDate) {
  const std::string folder = bbs.Path("bbs2");
  fs::create_directory(folder);
  fixture::WriteSampleBbs(folder);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
  }
  Tool t = Settings({"install", folder, LUMITOR_BIN});
  ASSERT_EQ(t.code, 0) << t.err;
  const std::string exe = folder + "/lumitor";
  EXPECT_EQ(t.out, "Installed " + exe + ".\n");
  EXPECT_EQ(ReadFile(exe), ReadFile(LUMITOR_BIN));
  struct stat st;
  ASSERT_EQ(stat(exe.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  if (root) {
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNobody);
  }

  ASSERT_EQ(Settings({"set", exe, "RunDay=Tuesday", "MessageFrom=The Sysop", "GiveReward=yes"}).code, 0);
  // Tuesday 5 March 2024, the new run day, in the installed copy's own folder.
  fixture::RunOptions in_folder;
  in_folder.cwd = "bbs2";
  in_folder.program = "./lumitor";
  ASSERT_EQ(bbs.Run({}, in_folder).exit_code, 0);
  const std::string ran = Settings({"show", exe}).out;
  EXPECT_EQ(ran, Shown({"RunDay=Tuesday", "MessageFrom=The Sysop", "GiveReward=yes", "LastRunDate=2024-03-05"}));

  // The upgrade: another build (here a stripped one), the same settings and date.
  const std::string newer = Stripped();
  t = Settings({"install", folder + "/", newer});
  ASSERT_EQ(t.code, 0) << t.err;
  EXPECT_EQ(t.out, "Installed " + exe + ", keeping its settings and last run date.\n");
  EXPECT_EQ(Settings({"show", exe}).out, ran);
  EXPECT_EQ(ReadFile(exe).size(), ReadFile(newer).size());
  // The upgraded lumitor knows it ran today.
  in_folder.when = "2024-03-05 11:00:00";
  in_folder.separate_stderr = true;
  fixture::RunResult again = bbs.Run({}, in_folder);
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_NE(again.output.find("This program doesn't run twice a day.\n"), std::string::npos) << again.output;
}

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
    EXPECT_EQ(t.err.substr(0, 18 + c.err.size()), "lumitor-settings: " + c.err);
  }
  EXPECT_EQ(ReadFile(folder + "/lumitor"), "#!/bin/sh\necho something else\n");
  EXPECT_FALSE(fs::exists(bbs.Path("missing")));
}

}  // namespace
