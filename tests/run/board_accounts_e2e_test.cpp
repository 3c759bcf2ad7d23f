// A board set up the usual way, with three accounts: the BBS folder belongs to the sysop and is
// shared with the BBS's own account (the one its DOS emulator runs as) through the folder's group,
// and a web server's account, which is neither, serves the page. The real binaries run as the
// sysop (setpriv, numeric ids); the other two read what a run publishes. An interrupted run is
// then found by the daily start and finished, as the example unit and cron line run it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "bbs_run.h"
#include "fixtures.h"
#include "shell_tools.h"
#include "stored_area_file.h"
#include "os/version.h"

namespace {

namespace fs = std::filesystem;
using fixture::RunShell;
using fixture::ShellQuote;

constexpr int kSysop = 3001, kHost = 3002, kWeb = 3003, kBoardGroup = 3100;

struct Facts {
  uid_t uid;
  gid_t gid;
  mode_t mode;
  bool operator==(const Facts&) const = default;
};

Facts FactsOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

std::ostream& operator<<(std::ostream& os, const Facts& f) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(f.mode));
  return os << f.uid << ":" << f.gid << " " << mode;
}

// What the run publishes, relative to the BBS folder.
const std::vector<std::string> kPublished = {"lumitor.ans", "lumitor.asc", "lumifame.ans", "lumifame.asc",
                                             "www/week.htm", "www/week.jsn"};

class Board : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "three accounts need root";
    fs::permissions(bbs_.dir, fs::perms(0755));
    fs::create_directory(dir_);
    fixture::WriteSampleBbs(dir_);
    fs::copy_file(LUMITOR_BIN, dir_ + "/lumitor");
    for (auto [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"RunDay", "1"}, {"ScreenOutput", "0"}, {"MakeFiles", "1"}, {"MakeAnsi", "1"}, {"MakeAscii", "1"},
             {"KeepHistory", "1"}, {"MakeFame", "1"}, {"WebPage", "www/week.htm"}, {"JsonFile", "www/week.jsn"}})
      fixture::SetStoredSetting(dir_ + "/lumitor", name, value);
    fs::create_directory(dir_ + "/www");
    // The BBS's account made the bulletins once, for its group.
    fixture::WriteFile(Path("lumitor.ans"), "the host's old bulletin\r\n");
    fixture::WriteFile(Path("lumitor.asc"), "the host's old bulletin\r\n");
    Sh("chown -R " + std::to_string(kSysop) + ":" + std::to_string(kBoardGroup) + " " + ShellQuote(dir_));
    Sh("chown " + std::to_string(kHost) + " " + ShellQuote(Path("lumitor.ans")) + " " + ShellQuote(Path("lumitor.asc")));
    Sh("chmod 0664 " + ShellQuote(Path("lumitor.ans")) + " " + ShellQuote(Path("lumitor.asc")));
    Sh("chmod 2775 " + ShellQuote(dir_) + " " + ShellQuote(Path("www")));
    // The sysop's state folder, where install moves the board's copy, which only the sysop may change.
    fs::create_directory(state_);
    Sh("chown " + std::to_string(kSysop) + ":" + std::to_string(kSysop) + " " + ShellQuote(state_));
    fixture::RunResult r = As(SETTINGS_BIN, {"install", dir_, LUMITOR_BIN}, "");
    ASSERT_EQ(r.exit_code, 0) << r.output << r.error;
    for (const auto& e : fs::recursive_directory_iterator(state_))
      if (e.path().filename() == "lumitor") copy_ = e.path().string();
    ASSERT_FALSE(copy_.empty());
    ASSERT_FALSE(fs::exists(Path("lumitor")));
  }

  static void Sh(const std::string& command) {
    fixture::Shell r = RunShell(command);
    ASSERT_EQ(r.code, 0) << command << ": " << r.out;
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // A program in the BBS folder as the sysop, who is in the folder's group, with the umask of the
  // sysop's shell; root when `uid` is 0.
  fixture::RunResult As(const std::string& program, const std::vector<std::string>& args, const std::string& when,
                        int umask = 022, int uid = kSysop, const std::string& prefix = "") const {
    fixture::RunOptions o;
    o.prefix = prefix;
    o.when = when;
    o.cwd = "board";
    o.program = program;
    o.umask = umask;
    o.separate_stderr = true;
    if (uid != 0) {
      o.uid = uid;
      o.groups = {kBoardGroup};
    }
    // lumitor-settings is on the PATH, as an installed one is; the copy is the unit's $LUMITOR.
    o.env = {"PATH=" + fs::path(SETTINGS_BIN).parent_path().string() + ":/usr/bin:/bin", "LUMITOR_STATE_DIR=" + state_,
             "LUMITOR=" + copy_};
    return bbs_.Run(args, o);
  }
  // Whether the account reads the whole file as the sysop's account sees it.
  bool Reads(int uid, const std::vector<int>& groups, const std::string& name) const {
    std::string g;
    for (int n : groups) g += (g.empty() ? "" : ",") + std::to_string(n);
    fixture::Shell r = RunShell("setpriv --reuid=" + std::to_string(uid) + " --regid=" + std::to_string(uid) +
                                    (g.empty() ? " --clear-groups" : " --groups=" + g) + " cat " + ShellQuote(Path(name)),
                                false);
    return r.code == 0 && r.out == fixture::ReadFile(Path(name));
  }
  void ExpectEveryoneReadsWhatWasPublished() const {
    for (const std::string& name : kPublished) {
      EXPECT_TRUE(Reads(kHost, {kBoardGroup}, name)) << "the BBS's account cannot read " << name;
      EXPECT_TRUE(Reads(kWeb, {}, name)) << "the web account cannot read " << name;
    }
  }

  fixture::TempBbs bbs_{LUMITOR_BIN};
  const std::string dir_ = bbs_.Path("board");
  const std::string state_ = bbs_.Path("state");
  std::string copy_;
};

// A file that replaces an older one keeps its mode, and its group, and its owner where the running
// account may give it (root may); a new one gets 0666 less the umask. Only lumitor's own files stay
// private; the executable keeps its own mode.
TEST_F(Board, WhatARunPublishesKeepsItsReaders) {
  const struct {
    const char* what;
    int uid, umask;
    Facts replaced, made;
  } cases[] = {
      {"the sysop, umask 022", kSysop, 022, {kSysop, kBoardGroup, 0664}, {kSysop, kBoardGroup, 0644}},
      {"the sysop, umask 002", kSysop, 002, {kSysop, kBoardGroup, 0664}, {kSysop, kBoardGroup, 0664}},
  };
  const std::string users = fixture::ReadFile(Path("users.dat"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {"lumifame.ans", "lumifame.asc", "www/week.htm", "www/week.jsn", "lumitor.db"})
      fs::remove(Path(name));
    fixture::WriteFile(Path("users.dat"), users);
    Sh("chown " + std::to_string(kSysop) + " " + ShellQuote(Path("users.dat")));
    const mode_t copy_mode = FactsOf(copy_).mode;
    fixture::RunResult r = As(copy_, {"/F"}, "2024-03-04 10:00:00", c.umask, c.uid);
    ASSERT_EQ(r.exit_code, 0) << r.output << r.error;
    for (const char* name : {"lumitor.ans", "lumitor.asc"}) EXPECT_EQ(FactsOf(Path(name)), c.replaced) << name;
    for (const char* name : {"lumifame.ans", "lumifame.asc", "www/week.htm", "www/week.jsn"})
      EXPECT_EQ(FactsOf(Path(name)), c.made) << name;
    ExpectEveryoneReadsWhatWasPublished();
    EXPECT_NE(fixture::ReadFile(Path("lumitor.ans")).find("Lumitor"), std::string::npos);
    EXPECT_EQ(FactsOf(copy_).mode, copy_mode);
    EXPECT_EQ(FactsOf(Path("lumitor.lck")).mode, 0600u);
    // The files that replaced the host's belong to it again, for the next case to replace.
    Sh("chown " + std::to_string(kHost) + ":" + std::to_string(kBoardGroup) + " " + ShellQuote(Path("lumitor.ans")) +
       " " + ShellQuote(Path("lumitor.asc")));
  }
}

// The BBS's account previews the week as the sysop does: the run's lock file, which only the sysop
// may open, is nothing that the preview needs to read.
TEST_F(Board, TheBbsAccountPreviewsTheWeekAsTheSysopDoes) {
  ASSERT_EQ(As(copy_, {"/F"}, "2024-03-04 10:00:00").exit_code, 0);
  ASSERT_EQ(FactsOf(Path("lumitor.lck")).mode, 0600u);
  const auto any_time = [](const std::string& s) {
    return std::regex_replace(s, std::regex("\\d\\d:\\d\\d:\\d\\d"), "hh:mm:ss");
  };
  const fixture::RunResult sysop = As(VIEW_BIN, {"preview", dir_}, "2024-03-04 10:00:00");
  const fixture::RunResult host = As(VIEW_BIN, {"preview", dir_}, "2024-03-04 10:00:00", 022, kHost);
  ASSERT_EQ(sysop.exit_code, 0) << sysop.error;
  EXPECT_EQ(host.exit_code, 0) << host.error;
  EXPECT_EQ(host.error, "");
  EXPECT_NE(host.output.find("\n== The top ten of the week ==\n"), std::string::npos) << host.output;
  EXPECT_EQ(any_time(host.output), any_time(sysop.output));
}

// check names each published file that the group or others will not read, and each folder on the
// way that they may not pass: one line each.
TEST_F(Board, CheckSaysWhatTheOtherAccountsWillNotRead) {
  auto check = [&](int umask) { return As(SETTINGS_BIN, {"check", copy_}, "", umask); };
  const std::string ok = "All is well: the next weekly run in " + dir_ + " finds and may write all it needs.\n";
  fixture::RunResult r = check(022);
  EXPECT_EQ(r.exit_code, 0) << r.output << r.error;
  EXPECT_EQ(r.output, ok);
  // The BBS's account may write its bulletin, but others may not read it; the sysop's own is theirs
  // alone.
  Sh("chmod 0660 " + ShellQuote(Path("lumitor.ans")) + " && chown " + std::to_string(kSysop) + " " +
     ShellQuote(Path("lumitor.asc")) + " && chmod 0600 " + ShellQuote(Path("lumitor.asc")) + " && chmod 2770 " +
     ShellQuote(Path("www")));
  r = check(027);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output,
            "lumitor.ans: others may not read it (mode 0660, which the run keeps)\n"
            "lumitor.asc: neither the group nor others may read it (mode 0600, which the run keeps)\n"
            "lumifame.ans: others will not read it (the run makes it with mode 0640, 0666 less the umask 0027)\n"
            "lumifame.asc: others will not read it (the run makes it with mode 0640, 0666 less the umask 0027)\n"
            "www/week.htm: others will not read it (the run makes it with mode 0640, 0666 less the umask 0027)\n" +
                dir_ + "/www: others may not pass through this folder to week.htm (mode 2770)\n"
                "www/week.jsn: others will not read it (the run makes it with mode 0640, 0666 less the umask 0027)\n");
  Sh("chmod 0664 " + ShellQuote(Path("lumitor.ans")) + " " + ShellQuote(Path("lumitor.asc")) + " && chmod 2775 " +
     ShellQuote(Path("www")));
  EXPECT_EQ(check(022).output, ok);
}

// A week editor left open holds the folder's lock: check names it, and what a run would say.
TEST_F(Board, CheckNamesAWeekEditorThatHoldsTheLock) {
  fixture::RunOptions o;
  o.when = "2024-03-04 10:00:00";
  o.cwd = "board";
  o.program = copy_;
  o.env = {"LUMITOR_STATE_DIR=" + state_};
  o.uid = kSysop;
  o.groups = {kBoardGroup};
  fixture::Process editor = bbs_.Start({"/W"}, o);
  while (editor.output().find("Change Week") == std::string::npos && !editor.Read(5000).empty()) {
  }
  ASSERT_NE(editor.output().find("Change Week"), std::string::npos) << editor.output();
  fixture::RunResult r = As(SETTINGS_BIN, {"check", copy_}, "");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, "lumitor.lck: Process " + std::to_string(editor.pid()) +
                          " holds it: " + copy_ + " /W. A run that starts now says \"Another lumitor is running in this "
                          "folder.\"\n");
  EXPECT_EQ(editor.Finish().exit_code, 0);
  EXPECT_EQ(As(SETTINGS_BIN, {"check", copy_}, "").exit_code, 0);
}

bool HaveStrace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

// The daily start as the example unit makes it (its condition, then its command) and as the
// example crontab line does, for the BBS folder; both from contrib/.
std::string ContribFile(const std::string& name) {
  return fixture::ReadFile(std::string(LUMITOR_SOURCE_DIR) + "/contrib/" + name);
}
std::string UnitLine(const std::string& key) {
  const std::string unit = ContribFile("systemd/lumitor@.service");
  const size_t at = unit.find("\n" + key + "=");
  EXPECT_NE(at, std::string::npos) << key;
  std::string line = unit.substr(at + key.size() + 2, unit.find('\n', at + 1) - at - key.size() - 2);
  for (size_t d = line.find("$$"); d != std::string::npos; d = line.find("$$", d + 1)) line.erase(d, 1);
  return line;
}
std::string CronCommand(const std::string& dir, const std::string& copy) {
  std::string cron = ContribFile("crontab");
  size_t at = 0;
  while (cron[at] == '#') at = cron.find('\n', at) + 1;
  std::string line = cron.substr(at, cron.find('\n', at) - at);
  for (int field = 0; field < 5; ++field) line.erase(0, line.find_first_not_of(' ', line.find(' ')));
  line.replace(line.find("/srv/bbs"), 8, ShellQuote(dir));
  line.replace(line.find("/var/lib/lumitor/srv-bbs/lumitor"), 32, ShellQuote(copy));
  // The log goes to the test, not to syslog.
  line.replace(line.find("logger -t lumitor"), 17, "cat");
  return line;
}

// The Monday run is killed after its journal is on the disk, as a power cut or the OOM killer ends
// it. On the Tuesday, due finds the journal, check and the preview name it, and the daily start
// (the unit's, and the cron line's) undoes the run and publishes that week at once; then nothing
// is due until the next run day, and the other accounts read what was published.
TEST_F(Board, AnInterruptedRunIsFinishedAtTheNextDailyStart) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  ASSERT_EQ(As(copy_, {}, "2024-02-26 10:00:00").exit_code, 0);
  const std::string before = bbs_.Path("before"), killed = bbs_.Path("killed");
  Sh("cp -a " + ShellQuote(dir_) + " " + ShellQuote(before));
  auto restore = [&](const std::string& from) {
    fs::remove_all(dir_);
    Sh("cp -a " + ShellQuote(from) + " " + ShellQuote(dir_));
  };
  // The last write that leaves the journal: every change of the run is made, and undone.
  int last = 0;
  for (int k = 1; k < 80; ++k) {
    restore(before);
    const std::string pid_file = bbs_.Path("run.pid");
    const std::string prefix = "strace -f -o /dev/null -e inject=fsync:signal=SIGKILL:when=" + std::to_string(k) +
                               " sh -c " + ShellQuote("echo $$ >" + ShellQuote(pid_file) + "; exec \"$0\" \"$@\"") + " ";
    fixture::RunResult r = As(copy_, {}, "2024-03-04 10:00:00", 022, kSysop, prefix);
    fixture::ForgetFakeTimeOf(pid_file);
    if (r.exit_code == 0) break;
    if (fs::exists(Path("lumitor.jnl"))) {
      last = k;
      Sh("rm -rf " + ShellQuote(killed) + " && cp -a " + ShellQuote(dir_) + " " + ShellQuote(killed));
    }
  }
  ASSERT_GT(last, 0) << "no killed run left its journal";
  restore(killed);
  // The DOS side sees every name the killed run left as it is: each is an 8.3 name. lumitor.db's
  // own side files are SQLite's.
  const std::regex dos("[A-Za-z0-9!#$%&'()@^_`{}~-]{1,8}(\\.[A-Za-z0-9!#$%&'()@^_`{}~-]{0,3})?");
  for (const std::string& folder : {dir_, Path("www")})
    for (const auto& e : fs::directory_iterator(folder)) {
      const std::string name = e.path().filename().string();
      if (!e.is_directory() && !name.starts_with("lumitor.db-")) {
        EXPECT_TRUE(std::regex_match(name, dos)) << name;
      }
    }

  const std::string tuesday = "2024-03-05 04:15:00";
  fixture::RunResult due = As(SETTINGS_BIN, {"due", "--catch-up", copy_}, tuesday);
  EXPECT_EQ(due.exit_code, 0) << due.output;
  EXPECT_EQ(due.output, "due: an interrupted run of 2024-03-04 waits; lumitor /F undoes it and publishes that week\n");
  fixture::RunResult check = As(SETTINGS_BIN, {"check", copy_}, tuesday);
  EXPECT_EQ(check.exit_code, 1);
  EXPECT_EQ(check.output, "lumitor.jnl: an interrupted run of 2024-03-04 waits; the next start of lumitor undoes it, "
                          "and lumitor /F publishes its week\n");
  fixture::RunResult preview = As(VIEW_BIN, {"preview", "."}, tuesday);
  EXPECT_EQ(preview.exit_code, 0) << preview.output << preview.error;
  EXPECT_NE(preview.output.find("An interrupted run of 2024-03-04 waits in lumitor.jnl"), std::string::npos)
      << preview.output;
  EXPECT_EQ(preview.output.find("would fail"), std::string::npos) << preview.output;

  const std::string unit = UnitLine("ExecCondition") + " && " + UnitLine("ExecStart");
  for (const std::string& start : {unit, CronCommand(dir_, copy_)}) {
    SCOPED_TRACE(start);
    restore(killed);
    fixture::RunResult r = As("/bin/sh", {"-c", start}, tuesday);
    EXPECT_EQ(r.exit_code, 0) << r.output << r.error;
    EXPECT_FALSE(fs::exists(Path("lumitor.jnl")));
    EXPECT_NE(fixture::ReadFile(Path("lumitor.ans")).find("05-03-2024"), std::string::npos);
    // The interrupted week has its row, beside the first week's.
    fixture::Shell rows = RunShell("sqlite3 -readonly " + ShellQuote(Path("lumitor.db")) + " 'SELECT count(*) FROM runs'");
    EXPECT_EQ(rows.out, "2\n");
    ExpectEveryoneReadsWhatWasPublished();
    due = As(SETTINGS_BIN, {"due", "--catch-up", copy_}, "2024-03-06 04:15:00");
    EXPECT_EQ(due.exit_code, 1) << due.output;
  }
}

// Whether a file name is one that DOS can show as it is: an 8.3 name.
bool DosName(const std::string& name) {
  static const std::regex dos("[A-Za-z0-9!#$%&'()@^_`{}~-]{1,8}(\\.[A-Za-z0-9!#$%&'()@^_`{}~-]{0,3})?");
  return std::regex_match(name, dos);
}

// A board of one account keeps its copy of lumitor in the BBS folder itself, and the run writes its
// date into that file through a copy beside it, as a save of the settings does. The run is killed
// at each of its syncs in turn: after each kill, after the next start, which removes the copy, and
// after the run that goes through, the folder holds only 8.3 names (lumitor.db's own side files are
// SQLite's). A copy that an earlier lumitor left under the long name lumitor.saving is still
// removed by the next start.
TEST(OneAccountBoard, EveryNameInTheFolderIsADosNameAfterARunAndAfterAKilledOne) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  fixture::TempBbs bbs(LUMITOR_BIN);
  fixture::WriteSampleBbs(bbs.dir);
  fixture::SetStoredSetting(bbs.exe, "ScreenOutput", "0");
  const std::string saved = bbs.dir + ".saved";
  ASSERT_EQ(RunShell("rm -rf " + ShellQuote(saved) + " && cp -a " + ShellQuote(bbs.dir) + " " + ShellQuote(saved)).code, 0);
  auto names_that_dos_cannot_show = [&] {
    std::string wrong;
    for (const auto& e : fs::directory_iterator(bbs.dir)) {
      const std::string name = e.path().filename().string();
      if (!DosName(name) && !name.starts_with("lumitor.db-")) wrong += " " + name;
    }
    return wrong;
  };
  bool copy_left = false;
  for (int k = 1;; ++k) {
    ASSERT_LT(k, 80) << "the run never went through";
    SCOPED_TRACE("killed at sync " + std::to_string(k));
    ASSERT_EQ(RunShell("rm -rf " + ShellQuote(bbs.dir) + " && cp -a " + ShellQuote(saved) + " " + ShellQuote(bbs.dir)).code, 0);
    const std::string pid_file = bbs.dir + ".pid";
    fixture::RunOptions o;
    o.when = "2024-03-04 10:00:00";
    o.prefix = "strace -f -o /dev/null -e inject=fsync:signal=SIGKILL:when=" + std::to_string(k) + " sh -c " +
               ShellQuote("echo $$ >" + ShellQuote(pid_file) + "; exec \"$0\" \"$@\"") + " ";
    fixture::RunResult r = bbs.Run({}, o);
    fixture::ForgetFakeTimeOf(pid_file);
    fs::remove(pid_file);
    EXPECT_EQ(names_that_dos_cannot_show(), "");
    copy_left = copy_left || fs::exists(bbs.Path("lumitor.$"));
    if (r.exit_code == 0) break;
    // Any start, even one for the help text, removes the copy that the killed run left.
    EXPECT_EQ(bbs.Run({"/?"}, "2024-03-05 10:00:00").exit_code, 0);
    EXPECT_EQ(names_that_dos_cannot_show(), "");
    EXPECT_FALSE(fs::exists(bbs.Path("lumitor.$")));
  }
  EXPECT_TRUE(copy_left) << "no kill came while the executable's copy was written";
  fixture::WriteFile(bbs.Path("lumitor.saving"), fixture::ReadFile(bbs.exe).substr(0, 4096));
  EXPECT_EQ(bbs.Run({"/?"}, "2024-03-05 10:00:00").exit_code, 0);
  EXPECT_FALSE(fs::exists(bbs.Path("lumitor.saving")));
  fs::remove_all(saved);
}

// The installed template, beside the lumitor-settings on the PATH, is a newer build than the
// board's copy: the run's one line on standard error, which the unit's journal and cron's mail
// keep, says so. The same build there says nothing.
TEST(UpgradedTemplate, TheRunsLineSaysThatTheInstalledTemplateIsNewer) {
  if (std::system("objcopy --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "objcopy is not installed";
  fixture::TempBbs bbs(LUMITOR_BIN);
  fixture::WriteSampleBbs(bbs.dir);
  fixture::SetStoredSetting(bbs.exe, "ScreenOutput", "0");
  const std::string tree = bbs.Path("usr");
  fs::create_directories(tree + "/bin");
  fs::create_directories(tree + "/lib/lumitor");
  fs::create_symlink(SETTINGS_BIN, tree + "/bin/lumitor-settings");
  fixture::RunOptions o;
  o.when = "2024-03-04 10:00:00";
  o.separate_stderr = true;
  o.env = {"PATH=" + tree + "/bin:/usr/bin:/bin"};
  fs::copy_file(LUMITOR_BIN, tree + "/lib/lumitor/lumitor");
  fixture::RunResult same = bbs.Run({"/F"}, o);
  EXPECT_EQ(same.exit_code, 0) << same.error;
  EXPECT_EQ(same.error.find("installed"), std::string::npos) << same.error;
  fixture::WriteFile(bbs.Path("version"), std::string("99.1") + std::string(12, '\0'));
  fs::remove(tree + "/lib/lumitor/lumitor");
  ASSERT_EQ(RunShell("objcopy --update-section .lumitor_version=" + ShellQuote(bbs.Path("version")) + " " +
                     ShellQuote(LUMITOR_BIN) + " " + ShellQuote(tree + "/lib/lumitor/lumitor"))
                .code,
            0);
  fixture::RunResult newer = bbs.Run({"/F"}, o);
  EXPECT_EQ(newer.exit_code, 0) << newer.error;
  EXPECT_TRUE(newer.error.starts_with("lumitor: week of 2024-03-04 published: ")) << newer.error;
  EXPECT_TRUE(newer.error.ends_with("; the installed lumitor 99.1 is newer than this " + std::string(plat::kVersion) +
                                    "; lumitor-settings install " + bbs.dir + " upgrades it\n"))
      << newer.error;
}

}  // namespace
