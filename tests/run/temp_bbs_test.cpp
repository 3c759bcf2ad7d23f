// What the end-to-end runner gives the program it starts: a runner that got its descriptors, its
// clock, its user or its environment wrong would let every end-to-end test pass on the wrong run.
// A probe script in place of lumitor reports what it was started with.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bbs_run.h"

namespace {

namespace fs = std::filesystem;

// One line per property, to the file "report" in the folder it runs in (its stdout may be closed).
// The descriptors are looked at from a child, so that no redirection of this shell's own can take
// a closed one first.
const char* const kProbe = R"sh(#!/bin/sh
sh -c 'exec 9>fds; for n in 0 1 2; do
  l=$(readlink /proc/$PPID/fd/$n 2>/dev/null) || l=closed
  case $l in /dev/pts/*) l=pty;; pipe:*) l=pipe;; esac
  printf "%s " "$l" >&9
done'
read s0 s1 s2 <fds
rm fds
case $s0 in closed|pty) keys=;; *) keys=$(head -c 16);; esac
{
  echo "in=$s0 out=$s1 err=$s2"
  echo "dir=$(basename "$PWD") user=$(id -u)"
  echo "date=$(date +%F) tz=${TZ-none} term=${TERM-none} size=$(stty size 2>/dev/null)"
  echo "drive=${LUMITOR_DRIVE_C-none} colorterm=${COLORTERM-none} extra=${EXTRA-none}"
  echo "keys=$keys args=$*"
} >report
echo to-out
echo to-err >&2
[ "$1" = term ] && kill -TERM $$
exit 7
)sh";

class TempBbsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bbs.Write("probe", kProbe);
    fs::permissions(bbs.Path("probe"), fs::perms(0755));
    fs::create_directory(bbs.Path("sub"));
    fs::permissions(bbs.dir, fs::perms(0777));
    fs::permissions(bbs.Path("sub"), fs::perms(0777));
    // Of the test's own environment, these must not reach the program.
    setenv("LUMITOR_DRIVE_C", "/somewhere", 1);
    setenv("COLORTERM", "truecolor", 1);
  }
  void TearDown() override {
    unsetenv("LUMITOR_DRIVE_C");
    unsetenv("COLORTERM");
  }
  fixture::TempBbs bbs{LUMITOR_BIN};
};

std::string Today() {
  char text[16];
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

TEST_F(TempBbsTest, StartsTheProgramAsAsked) {
  const bool root = geteuid() == 0;
  const std::string me = std::to_string(geteuid());
  const std::string today = Today();
  const std::string common = " tz=none term=" + std::string(std::getenv("TERM") ? std::getenv("TERM") : "none") + " size=\n";
  const std::string plain_env = "drive=none colorterm=none extra=none\n";
  struct Case {
    const char* what;
    fixture::RunOptions options;
    std::string report;
    std::string output, error;
  };
  auto with = [](auto change) {
    fixture::RunOptions o;
    o.program = "./probe";
    change(o);
    return o;
  };
  std::vector<Case> cases = {
      {"defaults", with([](auto&) {}),
       "in=/dev/null out=pipe err=pipe\ndir=" + fs::path(bbs.dir).filename().string() + " user=" + me +
           "\ndate=2024-03-05" + common + plain_env + "keys= args=a b\n",
       "to-out\nto-err\n", ""},
      {"keys, stderr apart, an addition", with([](auto& o) {
         o.keys = "1Sq";
         o.separate_stderr = true;
         o.env = {"EXTRA=x y", "LUMITOR_DRIVE_C=/drive"};
       }),
       "in=pipe out=pipe err=pipe\ndir=" + fs::path(bbs.dir).filename().string() + " user=" + me + "\ndate=2024-03-05" +
           common + "drive=/drive colorterm=none extra=x y\nkeys=1Sq args=a b\n",
       "to-out\n", "to-err\n"},
      {"in a subfolder, the real clock, a time zone", with([&](auto& o) {
         o.cwd = "sub";
         o.program = "../probe";
         o.when = "";
         o.tz = "UTC";
       }),
       "", "to-out\nto-err\n", ""},
      // libfaketime opens files of its own at the start, which would take the closed descriptors.
      {"closed descriptors", with([](auto& o) {
         o.closed = {0, 1, 2};
         o.when = "";
       }),
       "in=closed out=closed err=closed\ndir=" + fs::path(bbs.dir).filename().string() + " user=" + me +
           "\ndate=" + today + common + plain_env + "keys= args=a b\n",
       "", ""},
      {"on a terminal", with([](auto& o) { o.pty = true; }),
       "in=pty out=pty err=pty\ndir=" + fs::path(bbs.dir).filename().string() + " user=" + me +
           "\ndate=2024-03-05 tz=none term=xterm-256color size=25 80\n" + plain_env + "keys= args=a b\n",
       "to-out\r\nto-err\r\n", ""},
  };
  if (root) {
    cases.push_back({"as another user", with([](auto& o) { o.uid = 65534; }),
                     "in=/dev/null out=pipe err=pipe\ndir=" + fs::path(bbs.dir).filename().string() +
                         " user=65534\ndate=2024-03-05" + common + plain_env + "keys= args=a b\n",
                     "to-out\nto-err\n", ""});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(bbs.Path("report"));
    fs::remove(bbs.Path("sub/report"));
    fixture::RunOptions o = c.options;
    if (o.pty) o.keys.reset();  // the terminal would echo them
    fixture::RunResult r = bbs.Run({"a", "b"}, o);
    EXPECT_EQ(r.exit_code, 7);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.output, c.output);
    EXPECT_EQ(r.error, c.error);
    if (!o.cwd.empty()) {
      EXPECT_EQ(bbs.Read("sub/report"), "in=/dev/null out=pipe err=pipe\ndir=sub user=" + me + "\ndate=" + today +
                                            " tz=UTC term=" + (std::getenv("TERM") ? std::getenv("TERM") : "none") +
                                            " size=\n" + plain_env + "keys= args=a b\n");
    } else {
      EXPECT_EQ(bbs.Read("report"), c.report);
    }
  }
}

TEST_F(TempBbsTest, ExitCodesAndARunThatTakesTooLong) {
  fixture::RunOptions o;
  o.program = "./probe";
  EXPECT_EQ(bbs.Run({"term"}, o).exit_code, 128 + SIGTERM);
  o.program = "sleep";
  o.when = "";
  o.timeout_s = 1;
  fixture::RunResult r = bbs.Run({"30"}, o);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.exit_code, 128 + SIGKILL);
}

// A started run takes keys while it runs and ends its input when asked.
TEST_F(TempBbsTest, AStartedRunTakesKeysUntilItsInputEnds) {
  fixture::RunOptions o;
  o.program = "cat";
  o.keys = "one ";
  fixture::Process p = bbs.Start({}, o);
  while (p.output().size() < 4 && !p.Read(5000).empty()) {
  }
  EXPECT_EQ(p.output(), "one ");
  p.Send("two");
  p.CloseInput();
  fixture::RunResult r = p.Finish();
  EXPECT_EQ(r.output, "one two");
  EXPECT_EQ(r.exit_code, 0);
}

}  // namespace
