// Which copy of lumitor may run where, on the fake platform, and the state folder's name as systemd
// gives it.
#include "settings/own_copy.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bbs_run.h"
#include "os/fake_env.h"

namespace {

// Neither uid is 0, so neither account counts as root. The expected texts spell these numbers out
// and must change with them.
constexpr uint32_t kSysop = 1000, kBbs = 1001;

// A board as the install makes it: the copy in /var/lib/lumitor/srv-bbs, root's folders above it,
// the BBS folder the sysop's, shared with the BBS's account through its group.
struct Board {
  plat::FakeEnv env;
  std::string exe = "/var/lib/lumitor/srv-bbs/lumitor";
  // Every entry from / down to the copy gets its owner and mode here, so a test that alters one of
  // them knows what decides the answer.
  Board() {
    env.user_id = kSysop;
    env.AddFile(exe, "");
    env.AddDir("/srv/bbs");
    for (const char* root : {"/", "/var", "/var/lib", "/var/lib/lumitor"}) env.SetOwner(root, 0, 0755);
    env.SetOwner("/var/lib/lumitor/srv-bbs", kSysop, 0755);
    env.SetOwner(exe, kSysop, 0755);
    // Writable by its group, yet the copy is accepted below: this folder does not lie on the path
    // to exe, so its mode has no say.
    env.SetOwner("/srv/bbs", kSysop, 02775);
  }
  plat::Status Refusal(const std::string& board = "/srv/bbs", const std::string& here = "/srv/bbs") {
    return lumi::CopyRefusal(env, exe, board, here);
  }
};

// Holds the path in Board::exe, so it fits only refusals of that program; tests that pass another
// one write out the whole text.
const std::string kRefused = "Refused to run /var/lib/lumitor/srv-bbs/lumitor: ";
const std::string kChange = ", so that another account could change it; lumitor-settings install /srv/bbs puts the "
                            "board's copy where only its sysop can.";

// Each case alters one entry of a fresh board. The sticky bit shows why the owner is judged apart
// from the mode: root's folder with 01777 passes, as other accounts cannot replace the sysop's
// file in it, but the same mode under uid 1001 is refused, since a folder's owner may remove
// entries despite that bit.
TEST(OwnCopy, RunsOnlyWhereNobodyButTheRunnerAndRootCanChangeIt) {
  struct Case {
    const char* path;
    uint32_t owner, mode;
    std::string refusal;  // "" when it runs
  } cases[] = {
      {"/var/lib/lumitor/srv-bbs/lumitor", kSysop, 0755, ""},
      {"/var/lib/lumitor/srv-bbs/lumitor", 0, 0755, ""},  // root may change anything anyway
      {"/var/lib/lumitor/srv-bbs", 0, 01777, ""},         // nobody replaces the sysop's entry in it
      {"/var/lib/lumitor/srv-bbs/lumitor", kBbs, 0755,
       "/var/lib/lumitor/srv-bbs/lumitor belongs to another account (uid 1001)"},
      {"/var/lib/lumitor/srv-bbs/lumitor", kSysop, 0775,
       "/var/lib/lumitor/srv-bbs/lumitor may be written by its group (mode 0775)"},
      {"/var/lib/lumitor/srv-bbs/lumitor", kSysop, 0757,
       "/var/lib/lumitor/srv-bbs/lumitor may be written by others (mode 0757)"},
      {"/var/lib/lumitor/srv-bbs", kSysop, 02777, "/var/lib/lumitor/srv-bbs may be written by its group and others (mode 2777)"},
      {"/var/lib/lumitor/srv-bbs", kBbs, 0755, "/var/lib/lumitor/srv-bbs belongs to another account (uid 1001)"},
      {"/var/lib/lumitor/srv-bbs", kBbs, 01777, "/var/lib/lumitor/srv-bbs belongs to another account (uid 1001)"},
      {"/var/lib", 0, 0775, "/var/lib may be written by its group (mode 0775)"},
      {"/", kBbs, 0755, "/ belongs to another account (uid 1001)"},
  };
  for (const Case& c : cases) {
    Board b;
    // A failure prints the mode in decimal, so 0775 shows up as 509.
    b.env.SetOwner(c.path, c.owner, c.mode);
    if (c.refusal.empty())
      EXPECT_EQ(b.Refusal(), plat::kOk) << c.path << " " << c.mode;
    else
      EXPECT_EQ(b.Refusal(), kRefused + c.refusal + kChange) << c.path << " " << c.mode;
  }
  // Root runs only what root alone may change.
  Board b;
  // The sysop is now just another account. Folder and file both belong to uid 1000, and the folder
  // is the one named: the entry nearer to / is reported first.
  b.env.user_id = 0;
  EXPECT_EQ(b.Refusal(), kRefused + "/var/lib/lumitor/srv-bbs belongs to another account (uid 1000)" + kChange);
}

TEST(OwnCopy, ALinkOnTheWayOrAnotherKindIsRefused) {
  Board b;
  // The target is relative, so link/lumitor leads to the copy that passes under its own path. The
  // link belongs to the runner, so its kind alone brings the refusal.
  b.env.AddSymlink("/var/lib/lumitor/link", "srv-bbs", kSysop);
  EXPECT_EQ(lumi::CopyRefusal(b.env, "/var/lib/lumitor/link/lumitor", "/srv/bbs", "/srv/bbs"),
            "Refused to run /var/lib/lumitor/link/lumitor: /var/lib/lumitor/link is a symbolic link" + kChange);
  EXPECT_EQ(lumi::CopyRefusal(b.env, "/var/lib/lumitor/srv-bbs/missing", "/srv/bbs", "/srv/bbs"),
            "Refused to run /var/lib/lumitor/srv-bbs/missing: /var/lib/lumitor/srv-bbs/missing cannot be looked at.");
  EXPECT_EQ(lumi::CopyRefusal(b.env, "/var/lib/lumitor/srv-bbs", "/srv/bbs", "/srv/bbs"),
            "Refused to run /var/lib/lumitor/srv-bbs: /var/lib/lumitor/srv-bbs is no plain file.");
  // The folder x was never added, yet the answer is about ".." and not about a missing entry: the
  // text of the path is judged before the file system is asked.
  EXPECT_EQ(lumi::CopyRefusal(b.env, "/var/lib/lumitor/x/../srv-bbs/lumitor", "/srv/bbs", "/srv/bbs"),
            "Refused to run /var/lib/lumitor/x/../srv-bbs/lumitor: /var/lib/lumitor/x/../srv-bbs/lumitor is no plain "
            "path (it holds ..).");
  // The empty board would bring a refusal of its own here, but the form of the path comes first.
  EXPECT_EQ(lumi::CopyRefusal(b.env, "lumitor", "", "/srv/bbs"),
            "Refused to run lumitor: lumitor is no absolute path.");
}

TEST(OwnCopy, RunsOnlyInItsBoardsFolder) {
  Board b;
  EXPECT_EQ(b.Refusal("/srv/bbs", "/srv/other"),
            kRefused + "it is the lumitor of the board in /srv/bbs, not of /srv/other; start it there: "
                       "lumitor-settings run /srv/bbs.");
  // Without a BoardFolder: only in its own folder, the board of one account.
  EXPECT_EQ(b.Refusal("", "/srv/bbs"),
            kRefused + "it names no board folder (BoardFolder is empty) and lies outside /srv/bbs; lumitor-settings "
                       "install /srv/bbs gives this board a copy of its own.");
  b.env.AddFile("/srv/solo/lumitor", "");
  // /srv is not above Board's own exe, so the constructor leaves it alone; here it is on the way
  // and needs an owner that passes.
  b.env.SetOwner("/srv", 0, 0755);
  EXPECT_EQ(lumi::CopyRefusal(b.env, "/srv/solo/lumitor", "", "/srv/solo"), plat::kOk);
  // The same folder shared through its group: the BBS's account could replace the copy.
  b.env.SetOwner("/srv/solo", kSysop, 02775);
  // The install hint names /srv/solo although the board argument is empty: the folder of the start
  // takes its place.
  EXPECT_EQ(lumi::CopyRefusal(b.env, "/srv/solo/lumitor", "", "/srv/solo"),
            "Refused to run /srv/solo/lumitor: /srv/solo may be written by its group (mode 2775), so that another "
            "account could change it; lumitor-settings install /srv/solo puts the board's copy where only its sysop "
            "can.");
}

// The name of the board's unit instance and state folder, as systemd-escape --path makes it.
TEST(OwnCopy, TheStateFolderIsNamedAsSystemdEscapesThePath) {
  const char* paths[] = {"/srv/bbs", "/srv/my-bbs", "/srv//bbs/", "/", "/srv/a b/.x", "/.hidden/x.y",
                         "/srv/v\xc3\xa4st", "/srv/a\\b:c_d", "/srv/./bbs", "/x/%i$"};
  const bool have = std::system("systemd-escape --path /srv >/dev/null 2>&1") == 0;
  for (const char* path : paths) {
    const std::string mine = lumi::EscapedPath(path);
    if (!have) continue;
    std::string command = "systemd-escape --path -- " + fixture::ShellQuote(path);
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string theirs;
    for (int c; (c = std::fgetc(p)) != EOF;) theirs += static_cast<char>(c);
    pclose(p);
    if (!theirs.empty() && theirs.back() == '\n') theirs.pop_back();
    EXPECT_EQ(mine, theirs) << path;
  }
  // These two checks need no tool. The leading slash falls away and the inner one becomes "-", so
  // a real "-" has to become \x2d to stay distinct.
  EXPECT_EQ(lumi::EscapedPath("/srv/my-bbs"), "srv-my\\x2dbbs");
  EXPECT_EQ(lumi::EscapedPath("/"), "-");
  // This comes last because GTEST_SKIP returns from the test; further up it would drop the two
  // fixed checks.
  if (!have) GTEST_SKIP() << "no systemd-escape to compare with";
}

TEST(OwnCopy, TheStateRootIsTheEnvironmentsWhenSet) {
  unsetenv("LUMITOR_STATE_DIR");
  EXPECT_EQ(lumi::StateCopyPath("/srv/bbs"), "/var/lib/lumitor/srv-bbs/lumitor");
  setenv("LUMITOR_STATE_DIR", "/tmp/state", 1);
  EXPECT_EQ(lumi::StateCopyPath("/srv/my-bbs"), "/tmp/state/srv-my\\x2dbbs/lumitor");
  // The environment belongs to the whole process, so a value left here would reach later tests.
  unsetenv("LUMITOR_STATE_DIR");
}

}  // namespace
