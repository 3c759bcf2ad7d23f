// The BBS's own account, or a stranger, as the attacker: on a board where it may write the BBS
// folder, none of its links, journals, express.cf0 paths or lock files makes a run of the sysop's
// or root's write anything of its choosing. Four layouts, through the real binaries, each account a
// numeric id (setpriv), the sysop and the BBS's account sharing a group:
//   A  the sysop's folder, group-writable; the sysop runs lumitor;
//   B  the BBS account's folder; root runs lumitor;
//   C  the BBS account's folder, group-writable; the sysop runs lumitor;
//   S  a folder everyone may write; root runs lumitor, a stranger attacks.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "bbs_run.h"
#include "fixtures.h"
#include "journal/journal.h"

namespace {

namespace fs = std::filesystem;
using fixture::ReadFile;
using fixture::ShellQuote;
using fixture::WriteFile;

constexpr int kSysop = 1000, kBbs = 1001, kStranger = 1002, kShared = 2000;

struct Layout {
  const char* name;
  int folder_uid, folder_gid;
  mode_t folder_mode;
  int runner;     // 0: root
  int attacker;
  int group;      // the group that the sysop and the BBS's account share, or -1
};

// The layout's letter, for the test's name: the same in every run.
void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

const Layout kLayouts[] = {
    {"A", kSysop, kShared, 0770, kSysop, kBbs, kShared},
    {"B", kBbs, kBbs, 0755, 0, kBbs, -1},
    {"C", kBbs, kShared, 0770, kSysop, kBbs, kShared},
    {"S", 0, 0, 0777, 0, kStranger, -1},
};

// Every file under `dir`, by its path relative to it, with its bytes (a link: its target).
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string rel = fs::relative(e.path(), dir).string();
    if (e.is_symlink()) files[rel] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file()) files[rel] = ReadFile(e.path().string());
  }
  return files;
}

void Own(const std::string& path, int uid, int gid) {
  ASSERT_EQ(lchown(path.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(gid)), 0) << path;
}

class Accounts : public ::testing::TestWithParam<Layout> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to play several accounts";
    const Layout& l = GetParam();
    fixture::WriteSampleBbs(bbs_.dir);
    // The sysop's web folder, and everything else of the sysop's (or root's) outside the board: a
    // key, another board's message base, a page. None of it may change.
    victim_ = bbs_.dir + ".victim";
    fs::create_directories(victim_ + "/other/CONF/msgbase");
    fs::create_directories(victim_ + "/public_html");
    WriteFile(victim_ + "/id_rsa", "-----BEGIN KEY-----\nsecret\n");
    WriteFile(victim_ + "/other/CONF/msgbase/headers.dat", ReadFile(bbs_.Path("CONF2/msgbase/headers.dat")));
    WriteFile(victim_ + "/other/CONF/msgbase/msgtext.dat", ReadFile(bbs_.Path("CONF2/msgbase/msgtext.dat")));
    WriteFile(victim_ + "/public_html/index.html", "<p>the sysop's own page</p>\n");
    for (const auto& e : fs::recursive_directory_iterator(victim_)) Own(e.path().string(), l.runner, l.runner);
    Own(victim_, l.runner, l.runner);
    fs::permissions(victim_, fs::perms(0755));
    // The board's files are the runner's, shared with the group where there is one; the folder is
    // the layout's.
    const int gid = l.group >= 0 ? l.group : l.runner;
    for (const auto& e : fs::recursive_directory_iterator(bbs_.dir)) {
      Own(e.path().string(), l.runner, gid);
      fs::permissions(e.path(), fs::perms(e.is_directory() ? 0775 : e.path().filename() == "lumitor" ? 0755 : 0664));
    }
    Own(bbs_.dir, l.folder_uid, l.folder_gid);
    fs::permissions(bbs_.dir, fs::perms(l.folder_mode));
    // The board's copy lies where only the runner may change it, as lumitor-settings install puts
    // it; the attacker has one of its own for the same board, as it could make one.
    bbs_.Set("BoardFolder", bbs_.dir);
    runner_copy_ = bbs_.dir + ".runner/lumitor";
    attacker_copy_ = bbs_.dir + ".attacker/lumitor";
    for (const auto& [copy, uid] : {std::pair{runner_copy_, l.runner}, std::pair{attacker_copy_, l.attacker}}) {
      const std::string home = fs::path(copy).parent_path().string();
      fs::create_directory(home);
      fs::copy_file(bbs_.exe, copy);
      Own(home, uid, uid);
      Own(copy, uid, uid);
      fs::permissions(home, fs::perms(0755));
      fs::permissions(copy, fs::perms(0755));
    }
    fs::remove(bbs_.exe);
    bbs_.exe = runner_copy_;
    outside_ = Snapshot(victim_);
  }
  void TearDown() override {
    std::error_code ec;
    if (!victim_.empty()) fs::remove_all(victim_, ec);
    for (const std::string& copy : {runner_copy_, attacker_copy_})
      if (!copy.empty()) fs::remove_all(fs::path(copy).parent_path(), ec);
  }

  fixture::RunOptions As(int uid, std::vector<std::string> env = {}) const {
    fixture::RunOptions o;
    o.program = uid == GetParam().attacker ? attacker_copy_ : runner_copy_;
    o.separate_stderr = true;
    o.env = std::move(env);
    if (uid != 0) {
      o.uid = uid;
      if (GetParam().group >= 0) o.groups = {GetParam().group};
    }
    return o;
  }
  fixture::RunResult Runner(const std::vector<std::string>& args, std::vector<std::string> env = {}) const {
    return bbs_.Run(args, As(GetParam().runner, std::move(env)));
  }
  // A shell command in the BBS folder as the attacker.
  void Attack(const std::string& command) const {
    const Layout& l = GetParam();
    std::string groups = l.group >= 0 ? " --groups=" + std::to_string(l.group) : " --clear-groups";
    std::string cmd = "cd " + ShellQuote(bbs_.dir) + " && setpriv --reuid=" + std::to_string(l.attacker) +
                      " --regid=" + std::to_string(l.attacker) + groups + " sh -c " + ShellQuote(command);
    ASSERT_EQ(std::system(cmd.c_str()), 0) << command;
  }
  // A file of the attacker's in the BBS folder.
  void Plant(const std::string& name, const std::string& bytes) const {
    Attack("rm -f " + ShellQuote(name) + " && : > " + ShellQuote(name) + " && chmod 0644 " + ShellQuote(name));
    WriteFile(bbs_.Path(name), bytes);  // into the attacker's file, which keeps its owner
  }
  void ExpectNothingOutsideChanged() const { EXPECT_EQ(fixture::Diff(outside_, Snapshot(victim_)), ""); }

  fixture::TempBbs bbs_{LUMITOR_BIN};
  std::string victim_;
  std::string runner_copy_, attacker_copy_;
  std::map<std::string, std::string> outside_;
};

// A journal that restores chosen bytes into users.dat, of whoever writes it.
std::string CraftedJournal(const std::string& path) {
  return lumi::EncodeBegin(1, 0) + lumi::EncodeOp(lumi::RestoreBytes{path, 0, 5, 1, {{0, 5}}, "PWNED"});
}

TEST_P(Accounts, TheRunnersOwnRunWorksInTheLayout) {
  fixture::RunResult r = Runner({"/F"});
  EXPECT_EQ(r.exit_code, 0) << r.output << r.error;
  ExpectNothingOutsideChanged();
}

TEST_P(Accounts, TheAttackersLinksAreNeverFollowed) {
  const std::string users = ReadFile(bbs_.Path("users.dat"));
  struct Case {
    const char* what;
    std::string attack;
    std::string line;  // what the run says of the link
  } cases[] = {
      {"users.dat at the runner's key", "rm -f users.dat && ln -s " + ShellQuote(victim_ + "/id_rsa") + " users.dat",
       "users.dat is a symlink of another user's; lumitor does not follow it."},
      {"the conference folder at another board",
       "mv CONF2 CONF2.away && ln -s " + ShellQuote(victim_ + "/other/CONF") + " CONF2",
       "CONF2 is a symlink of another user's; lumitor does not follow it."},
      {"headers.dat at another board's",
       "mv CONF2 CONF2.away && mkdir -p CONF2/msgbase && ln -s " +
           ShellQuote(victim_ + "/other/CONF/msgbase/headers.dat") + " CONF2/msgbase/headers.dat && cp " +
           "CONF2.away/msgbase/msgtext.dat CONF2/msgbase/",
       "CONF2/msgbase/headers.dat is a symlink of another user's; lumitor does not follow it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Attack(c.attack);
    fixture::RunResult r = Runner({"/F"});
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_NE(r.output.find(c.line), std::string::npos) << r.output;
    ExpectNothingOutsideChanged();
    Attack("rm -rf CONF2.new; if [ -e CONF2.away ]; then rm -rf CONF2 && mv CONF2.away CONF2; fi; "
           "if [ -L users.dat ]; then rm users.dat; fi");
    if (!fs::exists(bbs_.Path("users.dat"))) {
      WriteFile(bbs_.Path("users.dat"), users);
      Own(bbs_.Path("users.dat"), GetParam().runner, GetParam().group >= 0 ? GetParam().group : GetParam().runner);
    }
    EXPECT_EQ(ReadFile(bbs_.Path("users.dat")), users);
  }
}

TEST_P(Accounts, TheAttackersJournalIsNeverObeyed) {
  const std::string users = ReadFile(bbs_.Path("users.dat"));
  const std::string uid = std::to_string(GetParam().attacker);
  struct Case {
    const char* what;
    std::string name;
    std::string line;
  } cases[] = {
      {"lumitor.jnl", "lumitor.jnl",
       "lumitor.jnl belongs to user " + uid + ", not to this user; check it, remove it, and start again."},
      {"lumitor.cmt", "lumitor.cmt",
       "lumitor.cmt belongs to user " + uid + ", not to this user; check it, remove it, and start again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Plant(c.name, CraftedJournal("users.dat"));
    for (const char* mode : {"/F", "/R"}) {
      fixture::RunResult r = Runner({mode});
      EXPECT_EQ(r.exit_code, 1) << mode;
      EXPECT_NE(r.output.find(c.line), std::string::npos) << r.output;
    }
    EXPECT_EQ(ReadFile(bbs_.Path("users.dat")), users);
    EXPECT_TRUE(fs::exists(bbs_.Path(c.name)));
    Attack("rm -f " + c.name);
  }
  // A link of the attacker's at the journal's name, to a journal of the runner's own making.
  WriteFile(victim_ + "/journal", CraftedJournal("users.dat"));
  Own(victim_ + "/journal", GetParam().runner, GetParam().runner);
  outside_ = Snapshot(victim_);
  Attack("ln -s " + ShellQuote(victim_ + "/journal") + " lumitor.jnl");
  fixture::RunResult r = Runner({"/F"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("lumitor.jnl is no plain file (user " + uid + ")"), std::string::npos) << r.output;
  EXPECT_EQ(ReadFile(bbs_.Path("users.dat")), users);
  ExpectNothingOutsideChanged();
}

TEST_P(Accounts, ExpressCf0ChoosesNoFolderOutsideTheDrivesOrTheBoardsWriters) {
  const std::string users = ReadFile(bbs_.Path("users.dat"));
  const std::string victim_name = fs::path(victim_).filename().string();
  struct Case {
    const char* what;
    std::string folder;
    std::vector<std::string> env;
    std::string line;
  } cases[] = {
      {"a host path", victim_ + "/other/CONF", {},
       "The folder " + victim_ + "/other/CONF in express.cf0 is no DOS path; lumitor takes only folders on the BBS's "
       "DOS drives."},
      {"a climb above the mapped drive", "C:\\..\\" + victim_name + "\\OTHER\\CONF", {"LUMITOR_DRIVE_C=" + bbs_.dir},
       "The folder C:\\..\\" + victim_name + "\\OTHER\\CONF in express.cf0 climbs above the root of its drive; "
       "lumitor does not leave the drive."},
      {"a drive that is not mapped, found above the folder", "C:\\" + victim_name + "\\OTHER\\CONF", {},
       victim_ + "/other/CONF/msgbase/headers.dat lies outside the BBS folder"},
  };
  const std::string express = ReadFile(bbs_.Path("express.cf0"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Plant("express.cf0", fixture::ExpressCf0({{0, "MAIN"}, {2, c.folder}}));
    fixture::RunResult r = Runner({"/F"}, c.env);
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_NE(r.output.find(c.line), std::string::npos) << r.output;
    EXPECT_EQ(ReadFile(bbs_.Path("users.dat")), users);
    ExpectNothingOutsideChanged();
  }
}

TEST_P(Accounts, TheWebPageIsNeverWrittenThroughTheAttackersFolderLink) {
  const std::string users = ReadFile(bbs_.Path("users.dat"));
  bbs_.Set("WebPage", bbs_.dir + "/www/index.html");
  Attack("ln -s " + ShellQuote(victim_ + "/public_html") + " www");
  fixture::RunResult r = Runner({"/F"});
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find("www is a symlink of another user's; lumitor does not follow it."), std::string::npos)
      << r.output;
  EXPECT_EQ(ReadFile(bbs_.Path("users.dat")), users);
  ExpectNothingOutsideChanged();
}

TEST_P(Accounts, APageOutsideTheBoardIsWrittenOnlyWhereItsWritersCouldWrite) {
  const std::string users = ReadFile(bbs_.Path("users.dat"));
  const std::string page = victim_ + "/public_html/index.html";
  bbs_.Set("WebPage", page);
  fixture::RunResult r = Runner({"/F"});
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find(page + " lies outside the BBS folder, where "), std::string::npos) << r.output;
  EXPECT_EQ(ReadFile(bbs_.Path("users.dat")), users);
  ExpectNothingOutsideChanged();
  // Shared with every account that may write the BBS folder, the folder takes the page.
  fs::permissions(victim_ + "/public_html", fs::perms(0777));
  r = Runner({"/F"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(ReadFile(page), "<p>the sysop's own page</p>\n");
}

// A lock file that the attacker cannot open belongs to the runner: every mode of the attacker's,
// and lumitor-settings, refuses before it reads or writes anything.
TEST_P(Accounts, TheRunnersLockFileRefusesTheAttackerInEveryMode) {
  ASSERT_EQ(Runner({"/R"}).exit_code, 0);  // the runner's own lumitor.lck, made 0600
  const auto board = Snapshot(bbs_.dir);
  const std::string owner = "user " + std::to_string(GetParam().runner);
  const std::string line = "lumitor.lck belongs to " + owner + ", and this user cannot open it: run lumitor as " +
                           owner + ".\n";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"/F"}, {"/R"}, {"/W"}, {"/C"}, {}}) {
    fixture::RunOptions o = As(GetParam().attacker);
    fixture::RunResult r = bbs_.Run(args, o);
    EXPECT_EQ(r.exit_code, 1) << (args.empty() ? "" : args[0]);
    EXPECT_TRUE(r.output.ends_with(line)) << r.output;
  }
  fixture::RunOptions o = As(GetParam().attacker);
  o.program = SETTINGS_BIN;
  fixture::RunResult r = bbs_.Run({"set", bbs_.exe, "RunDay=2"}, o);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.error, "lumitor-settings: " + bbs_.dir + "/lumitor.lck belongs to " + owner +
                         ", and this user cannot open it: run lumitor-settings as " + owner + ".\n");
  EXPECT_EQ(fixture::Diff(board, Snapshot(bbs_.dir)), "");
}

// The attacker swaps its crafted journal with a journal of the runner's under the journal's name,
// as fast as it can, while the runner starts again and again: what is checked is what is read, so
// the crafted journal is never obeyed. Bounded: a fixed number of starts.
TEST_P(Accounts, TheJournalRaceIsNeverWon) {
  const Layout& l = GetParam();
  WriteFile(bbs_.Path("victim.dat"), "kept!");
  Own(bbs_.Path("victim.dat"), l.runner, l.runner);
  for (int start = 0; start < 40; ++start) {
    // The runner's own journal, whose undo puts back what is there already, and the attacker's.
    WriteFile(bbs_.Path("lumitor.jnl"), lumi::EncodeBegin(1, 0) + lumi::EncodeOp(lumi::RestoreBytes{
                                                                     "victim.dat", 0, 5, 1, {{0, 5}}, "kept!"}));
    Own(bbs_.Path("lumitor.jnl"), l.runner, l.runner);
    chmod(bbs_.Path("lumitor.jnl").c_str(), 0600);
    WriteFile(bbs_.Path("crafted"), CraftedJournal("victim.dat"));
    Own(bbs_.Path("crafted"), l.attacker, l.attacker);
    pid_t swapper = fork();
    if (swapper == 0) {
      if (setgid(static_cast<gid_t>(l.attacker)) != 0 || setuid(static_cast<uid_t>(l.attacker)) != 0) _exit(2);
      if (chdir(bbs_.dir.c_str()) != 0) _exit(2);
      for (;;) renameat2(AT_FDCWD, "lumitor.jnl", AT_FDCWD, "crafted", RENAME_EXCHANGE);
    }
    fixture::RunResult r = Runner({"/R"});
    kill(swapper, SIGKILL);
    waitpid(swapper, nullptr, 0);
    EXPECT_EQ(ReadFile(bbs_.Path("victim.dat")), "kept!") << "start " << start << ": " << r.output;
    if (HasFailure()) break;
    fs::remove(bbs_.Path("lumitor.jnl"));
    fs::remove(bbs_.Path("crafted"));
  }
  ExpectNothingOutsideChanged();
}

INSTANTIATE_TEST_SUITE_P(Layouts, Accounts, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

}  // namespace
