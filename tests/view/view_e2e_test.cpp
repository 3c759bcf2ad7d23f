// lumitor-view, the installed reader, started as a sysop starts it in a sample BBS folder: the
// bulletins and the message base that the real lumitor wrote, shown byte for byte; the preview of
// the week, with every file of the folder the same before and after.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "bbs_run.h"
#include "fixtures.h"
#include "history/sql_db.h"
#include "message_reader.h"
#include "settings/own_copy.h"

namespace {

namespace fs = std::filesystem;
using fixture::RunResult;

// The date of every run; the clock goes on from there.
const std::string kWhen = "2024-03-05 10:11:12";

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

// The clock runs on under libfaketime: the times of day that a run writes are compared as hh:mm:ss.
std::string AnyTime(const std::string& s) { return std::regex_replace(s, std::regex("\\d\\d:\\d\\d:\\d\\d"), "hh:mm:ss"); }

class View : public ::testing::Test {
 protected:
  View() : bbs(LUMITOR_BIN) {
    fixture::WriteSampleBbs(bbs.dir);
    // A caller whose name is not ASCII: code page 437 É and Å.
    std::string users = bbs.Read("users.dat");
    users += fixture::UserRecord({"CAF\x90 \x8fSA", "PARIS", 30000000, 0, 0, 0, 0, 0});
    bbs.Write("users.dat", users);
    for (const char* s : {"MakeFiles=1", "MakeAnsi=1", "MakeAscii=1", "MakeMessage=1", "MessageConference=2",
                          "GiveReward=1", "WinnerMessage=1", "WinnerConference=2", "ScreenOutput=0"}) {
      std::string a = s;
      bbs.Set(a.substr(0, a.find('=')), a.substr(a.find('=') + 1));
    }
    bbs.Set("RewardMode", "GIVE");
    bbs.Set("RewardTarget", "UPLOAD");
    bbs.Set("RewardAmount", "UL1");
  }

  // lumitor-view with these arguments in the BBS folder; stdout a pipe unless `pty`.
  RunResult View_(const std::vector<std::string>& args, bool pty = false, const std::vector<std::string>& env = {}) const {
    fixture::RunOptions o;
    o.when = kWhen;
    o.program = VIEW_BIN;
    o.separate_stderr = !pty;
    o.pty = pty;
    o.env = env;
    // On a terminal the output goes through the pager: straight through it, unless a test names one.
    bool pager = false;
    for (const std::string& e : env) pager = pager || e.rfind("PAGER=", 0) == 0;
    if (pty && !pager) o.env.push_back("PAGER=cat");
    return bbs.Run(args, o);
  }
  void Publish() const { ASSERT_EQ(bbs.Run({"/F"}, kWhen).exit_code, 0); }
  // A forced run killed at its second rename, the first bulletin's (the first is the executable's):
  // users.dat has its reward and its new baselines by then, the base its messages; the journal stays.
  void KilledRun() const {
    fixture::RunOptions o;
    o.when = kWhen;
    o.env = {"ASAN_OPTIONS=detect_leaks=0"};
    o.prefix = "strace -o /dev/null -e inject=rename:signal=SIGKILL:when=2 ";
    ASSERT_EQ(bbs.Run({"/F"}, o).exit_code, 128 + 9);
    ASSERT_TRUE(fs::exists(bbs.Path("lumitor.jnl")));
  }
  void Base(const std::string& headers, const std::string& text) const {
    bbs.Write("CONF2/msgbase/headers.dat", headers);
    bbs.Write("CONF2/msgbase/msgtext.dat", text);
  }

  fixture::TempBbs bbs;
};

// The bytes of code page 437 in the sample, and their Unicode.
std::string Unicode(std::string s) { return Replace(Replace(s, "\x90", "É"), "\x8f", "Å"); }

TEST_F(View, ShowsTheBulletinsThatLumitorWrote) {
  Publish();
  const std::string ans = bbs.Read("lumitor.ans");
  const std::string asc = bbs.Read("lumitor.asc");
  ASSERT_NE(asc.find("CAF\x90 \x8fSA"), std::string::npos);

  // Into a pipe: no escape sequence at all, LF line ends, the form feed gone.
  const std::string plain_asc = Unicode(Replace(Replace(asc, "\f", ""), "\r\n", "\n"));
  // The ANSI bulletin is the plain one with its own credit line and a last line that only resets.
  const std::string plain_ans = Replace(plain_asc, " Coded by : Quennick [V O R T A S]\n",
                                        " Coded by : Quennick -=[V O R T A S]=-\n\n");
  RunResult r = View_({"bulletin", "lumitor.asc"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, plain_asc);
  EXPECT_EQ(r.error, "");
  r = View_({"bulletin", "lumitor.ans"});
  EXPECT_EQ(r.output, plain_ans);
  EXPECT_EQ(r.exit_code, 0);

  // On a terminal (whose line discipline makes CR LF of every LF): the colours stay, the screen
  // clear goes; --plain drops the colours there too.
  r = View_({"bulletin", "lumitor.ans"}, true);
  EXPECT_EQ(r.output, Unicode(Replace(ans, "\f\x1b[2J", "")));
  r = View_({"--plain", "bulletin", "lumitor.ans"}, true);
  EXPECT_EQ(r.output, Replace(plain_ans, "\n", "\r\n"));
}

// --color and --plain, the last of them counting, and NO_COLOR, as ls, grep and git take them: the
// coloured bulletin into a pipe for less -R, and the plain one on a terminal.
TEST_F(View, ColoursFollowColorPlainAndNoColor) {
  Publish();
  const std::string coloured = View_({"bulletin", "lumitor.ans"}, true).output;
  const std::string plain = View_({"--plain", "bulletin", "lumitor.ans"}, true).output;
  ASSERT_NE(coloured.find("\x1b[1;37m"), std::string::npos);
  ASSERT_EQ(plain.find('\x1b'), std::string::npos);
  struct Case {
    std::vector<std::string> args;
    bool pty;
    std::vector<std::string> env;
    bool colours;
  } cases[] = {
      {{"--color=always"}, false, {}, true},
      {{"--color"}, false, {}, true},
      {{"--color=auto"}, false, {}, false},
      {{"--color=never"}, true, {}, false},
      {{"--color=auto"}, true, {}, true},
      {{}, true, {"NO_COLOR=1"}, false},
      {{}, true, {"NO_COLOR="}, true},
      {{"--color=always"}, true, {"NO_COLOR=1"}, true},
      {{"--plain", "--color=always"}, false, {}, true},
      {{"--color=always", "--plain"}, true, {}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"bulletin", "lumitor.ans"});
    RunResult r = View_(args, c.pty, c.env);
    std::string what = testing::PrintToString(c.args) + (c.pty ? " on a terminal " : " into a pipe ") +
                       testing::PrintToString(c.env);
    EXPECT_EQ(r.exit_code, 0) << what;
    // A pipe has no line discipline to make CR LF of a line feed.
    EXPECT_EQ(c.pty ? r.output : Replace(r.output, "\n", "\r\n"), c.colours ? coloured : plain) << what;
  }
  RunResult r = View_({"--color=sometimes", "bulletin", "lumitor.ans"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.error, "lumitor-view: --color takes always, never or auto, not sometimes; see lumitor-view --help\n");
}

// On a terminal the output goes through $PAGER, as git's does: with LESS=FRX unless LESS is set, not
// with --no-pager, never into a pipe, not through "cat" or an empty PAGER, and a pager that quits
// early (q in less) ends nothing but itself.
TEST_F(View, OnATerminalTheOutputGoesThroughThePager) {
  std::string text;
  for (int i = 1; i <= 2000; ++i) text += "Line " + std::to_string(i) + " of a long bulletin\r\n";
  bbs.Write("long.asc", text);
  const std::string shown = Replace(text, "\r\n", "\n");
  const std::string pager = "PAGER=printf %s \"$LESS\" >less.txt; cat >paged.txt";
  struct Case {
    std::vector<std::string> args;
    bool pty;
    std::vector<std::string> env;
    bool paged;
    std::string less;  // LESS as the pager has it
  } cases[] = {
      {{}, true, {pager}, true, "FRX"},
      {{}, true, {pager, "LESS=-S"}, true, "-S"},
      {{"--no-pager"}, true, {pager}, false, ""},
      {{}, false, {pager}, false, ""},
      {{}, true, {"PAGER=cat"}, false, ""},
      {{}, true, {"PAGER="}, false, ""},
  };
  for (const Case& c : cases) {
    fs::remove(bbs.dir + "/paged.txt");
    fs::remove(bbs.dir + "/less.txt");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"bulletin", "long.asc"});
    RunResult r = View_(args, c.pty, c.env);
    std::string what = testing::PrintToString(c.args) + (c.pty ? " on a terminal " : " into a pipe ") +
                       testing::PrintToString(c.env);
    EXPECT_EQ(r.exit_code, 0) << what;
    EXPECT_EQ(fs::exists(bbs.dir + "/paged.txt"), c.paged) << what;
    if (c.paged) {
      EXPECT_EQ(bbs.Read("paged.txt"), shown) << what;
      EXPECT_EQ(bbs.Read("less.txt"), c.less) << what;
      EXPECT_EQ(r.output.find("Line 1 of"), std::string::npos) << what;
    } else {
      EXPECT_EQ(c.pty ? Replace(r.output, "\r\n", "\n") : r.output, shown) << what;
    }
  }
  // A pager that takes 10 bytes and ends, before the rest has gone into the pipe.
  RunResult r = View_({"bulletin", "long.asc"}, true, {"PAGER=head -c 10 >paged.txt"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(bbs.Read("paged.txt"), "Line 1 of ");
  // An error goes to the terminal itself, not to the pager.
  r = View_({"bulletin", "missing.asc"}, true, {pager});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, "lumitor-view: cannot read missing.asc: File not found.\r\n");
}

TEST_F(View, ListsAndShowsTheMessagesThatLumitorPosted) {
  Publish();
  const std::string headers = bbs.dir + "/CONF2/msgbase/headers.dat";
  RunResult r = View_({"messages", "."});  // the weekly message's conference, from the settings
  EXPECT_EQ(r.exit_code, 0) << r.error;
  EXPECT_EQ(r.output.substr(0, r.output.find("Mon Jan 01") + 24),
            "Conference 2: 3 messages in " + headers +
                "\n"
                "    # From                           To                             Subject                        "
                "Date                     Private\n"
                "    1 Sysop                          EALL                           Welcome to the board           "
                "Mon Jan 01 10:00:00 2024");
  EXPECT_EQ(AnyTime(r.output),
            "Conference 2: 3 messages in " + headers +
                "\n"
                "    # From                           To                             Subject                        "
                "Date                     Private\n"
                "    1 Sysop                          EALL                           Welcome to the board           "
                "Mon Jan 01 hh:mm:ss 2024 no\n"
                "    2 Sysop                          EALL                           Lumitor Upload & Downloaders   "
                "Tue Mar 05 hh:mm:ss 2024 no\n"
                "    3 Sysop                          EALL                           The Winner!                    "
                "Tue Mar 05 hh:mm:ss 2024 no\n");
  EXPECT_EQ(View_({"messages", bbs.dir, "2"}).output, r.output);

  r = View_({"message", ".", "2", "1"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output,
            "Message 1 of 3 in conference 2\nFrom    : Sysop\nTo      : EALL\nSubject : Welcome to the board\n"
            "Date    : Mon Jan 01 10:00:00 2024\nPrivate : no\n\nWelcome, callers!\nUpload often.\n\n");
  // The weekly message holds the lines of lumitor.asc after its form feed.
  r = View_({"message", ".", "2", "2"});
  const std::string asc = Unicode(Replace(bbs.Read("lumitor.asc"), "\r\n", "\n"));
  EXPECT_EQ(AnyTime(r.output), AnyTime("Message 2 of 3 in conference 2\nFrom    : Sysop\nTo      : EALL\n"
                                       "Subject : Lumitor Upload & Downloaders\nDate    : Tue Mar 05 00:00:00 2024\n"
                                       "Private : no\n\n" +
                                       asc.substr(asc.find('\n') + 1) + "\n"));
}

TEST_F(View, FindsAConferenceOnAMappedDrive) {
  fs::create_directories(bbs.dir + "/drive/BOARD/Conf3/MsgBase");
  bbs.Write("drive/BOARD/Conf3/MsgBase/HEADERS.DAT", fixture::MessageHeader({"ALL", "Mapped", "Found"}));
  bbs.Write("drive/BOARD/Conf3/MsgBase/MSGTEXT.DAT", fixture::MessageLines({"", ""}));
  bbs.Write("express.cf0", fixture::ExpressCf0({{2, "CONF2"}, {3, "C:\\board\\conf3"}}));
  RunResult r = View_({"messages", ".", "3"}, false, {"LUMITOR_DRIVE_C=" + bbs.dir + "/drive"});
  EXPECT_EQ(r.exit_code, 0) << r.error;
  EXPECT_NE(r.output.find("    1 Mapped "), std::string::npos) << r.output;
  r = View_({"messages", ".", "3"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(std::count(r.error.begin(), r.error.end(), '\n'), 1) << r.error;
  EXPECT_NE(r.error.find("LUMITOR_DRIVE_C"), std::string::npos) << r.error;
}

// Bases that another program left damaged: what can be read is shown, and a line says where it stops.
TEST_F(View, ShowsADamagedBaseAsFarAsItGoes) {
  auto header = [](const std::string& subject, int32_t start, int32_t end) {
    fixture::Header h;
    h.subject = subject;
    h.text_start = start;
    h.text_end = end;
    return fixture::MessageHeader(h);
  };
  const std::string two = header("One", 0, 2) + header("Two", 2, 4);
  const std::string lines = fixture::MessageLines({"first", "", "second", ""});
  const std::string row = "Sysop                          EALL                           ";
  const std::string date = "Mon Jan 01 10:00:00 2024 no\n";
  auto listed = [&](const std::string& subject, int n) {
    std::string s = subject;
    s.resize(31, ' ');
    return "    " + std::to_string(n) + " " + row + s + date;
  };
  const std::string title = "    # From                           To                             Subject                        "
                            "Date                     Private\n";
  const std::string where = bbs.dir + "/CONF2/msgbase/headers.dat\n";
  struct Case {
    const char* what;
    std::string headers, text;
    std::string listing;  // after the first line
    std::string second;   // message 2 after its header lines, or the error
  };
  const Case cases[] = {
      {"a torn last header", two + header("Three", 4, 6).substr(0, 100), lines,
       title + listed("One", 1) + listed("Two", 2) +
           "Damaged: headers.dat stops inside message 3: 100 of its 154 bytes are there.\n",
       "second\n\n"},
      {"a header file shorter than one header", two.substr(0, 40), lines,
       "Damaged: headers.dat stops inside message 1: 40 of its 154 bytes are there.\n",
       "lumitor-view: conference 2 holds 0 messages, no message 2\n"},
      {"a text range beyond msgtext.dat", header("One", 0, 2) + header("Two", 2, 9), lines,
       title + listed("One", 1) + listed("Two", 2) +
           "Damaged: message 2: its text, records 2 to 8, stops at record 4, where msgtext.dat ends.\n",
       "second\n\nDamaged: message 2: its text, records 2 to 8, stops at record 4, where msgtext.dat ends.\n"},
      {"a text range wholly outside", header("One", 0, 2) + header("Two", 70, 72), lines,
       title + listed("One", 1) + listed("Two", 2) +
           "Damaged: message 2: its text, records 70 to 71, lies outside msgtext.dat, which holds 4 records.\n",
       "Damaged: message 2: its text, records 70 to 71, lies outside msgtext.dat, which holds 4 records.\n"},
      {"a torn last text line", two, lines.substr(0, 3 * 81 + 5),
       title + listed("One", 1) + listed("Two", 2) +
           "Damaged: message 2: its text, records 2 to 3, stops at record 3, where msgtext.dat ends.\n"
           "Damaged: msgtext.dat stops inside record 3: 5 of its 81 bytes are there.\n",
       "second\nDamaged: message 2: its text, records 2 to 3, stops at record 3, where msgtext.dat ends.\n"},
  };
  for (const Case& c : cases) {
    Base(c.headers, c.text);
    size_t count = c.headers.size() / 154;
    RunResult r = View_({"messages", ".", "2"});
    EXPECT_EQ(r.exit_code, 0) << c.what;
    EXPECT_EQ(r.output, "Conference 2: " + std::to_string(count) + (count == 1 ? " message" : " messages") + " in " +
                            where + c.listing)
        << c.what;
    r = View_({"message", ".", "2", "2"});
    if (count < 2) {
      EXPECT_EQ(r.exit_code, 1) << c.what;
      EXPECT_EQ(r.error, c.second) << c.what;
    } else {
      EXPECT_EQ(r.exit_code, 0) << c.what;
      std::string shown = r.output.substr(r.output.find("\n\n") + 2);
      EXPECT_EQ(shown, c.second) << c.what;
    }
  }
}

TEST_F(View, CommandLine) {
  RunResult lumitor = bbs.Run({"--version"}, kWhen);
  RunResult r = View_({"--version"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.output, "lumitor-view" + lumitor.output.substr(lumitor.output.find(' ')));
  r = View_({"--help"});
  EXPECT_EQ(r.exit_code, 0);
  for (const char* c : {"\n  bulletin FILE", "\n  messages BBSDIR [CONF]", "\n  message BBSDIR CONF N",
                        "\n  preview BBSDIR", "--plain"})
    EXPECT_NE(r.output.find(c), std::string::npos) << c;

  struct Case {
    std::vector<std::string> args;
    int code;
    std::string error;
  };
  const Case cases[] = {
      {{}, 2, "lumitor-view: no command; see lumitor-view --help\n"},
      {{"show"}, 2, "lumitor-view: unknown command show; see lumitor-view --help\n"},
      {{"messages"}, 2, "lumitor-view: usage: lumitor-view messages BBSDIR [CONF]; see lumitor-view --help\n"},
      {{"message", ".", "2"}, 2, "lumitor-view: usage: lumitor-view message BBSDIR CONF N; see lumitor-view --help\n"},
      {{"--colour", "bulletin", "x"}, 2, "lumitor-view: unknown option --colour; see lumitor-view --help\n"},
      {{"messages", ".", "256"}, 2, "lumitor-view: no conference number: 256\n"},
      {{"message", ".", "2", "0"}, 2, "lumitor-view: no message number: 0\n"},
      {{"messages", ".", "\xff\x1b"}, 2, "lumitor-view: no conference number: \\xFF\\x1B\n"},
      {{"bulletin", "lumitor.ans"}, 1, "lumitor-view: cannot read lumitor.ans: File not found.\n"},
      {{"bulletin", "--", "-x"}, 1, "lumitor-view: cannot read -x: File not found.\n"},
      {{"messages", "nowhere"}, 1, "lumitor-view: cannot read " + bbs.dir + "/nowhere: Path not found.\n"},
      {{"messages", ".", "7"}, 1, "lumitor-view: conference 7 has no folder in express.cf0\n"},
      {{"message", ".", "002", "9"}, 1, "lumitor-view: conference 2 holds 1 message, no message 9\n"},
  };
  for (const Case& c : cases) {
    r = View_(c.args);
    EXPECT_EQ(r.exit_code, c.code) << c.error;
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.output, "") << c.error;
  }
  // A sparse file of 64 GiB is refused before anything is reserved for it.
  bbs.Write("huge.ans", "");
  fs::resize_file(fs::path(bbs.dir) / "huge.ans", uintmax_t{64} << 30);
  r = View_({"bulletin", "huge.ans"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.error, "lumitor-view: cannot read huge.ans: larger than the 256 MiB that lumitor-view reads\n");
  fs::remove(bbs.dir + "/huge.ans");
  // A folder whose name is no UTF-8, without a message base: the line shows its bytes escaped.
  fs::create_directories(bbs.dir + "/CONF\xff\x1b");
  bbs.Write("express.cf0", fixture::ExpressCf0({{2, "CONF2"}, {4, "CONF\xff\x1b"}}));
  r = View_({"messages", ".", "4"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.error, "lumitor-view: cannot read " + bbs.dir + "/CONF\\xFF\\x1B/msgbase/headers.dat: Path not found.\n");
  fs::remove(bbs.dir + "/express.cf0");
  r = View_({"messages", "."});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.error, "lumitor-view: Cannot find express.cf0. express.cf0 is not in " + bbs.dir + ".\n");
}

// Every entry under the folder: its kind, mode, bytes and modification time.
std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat st{};
    lstat(e.path().c_str(), &st);
    std::string id = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                     std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_size);
    if (e.is_regular_file()) id += " " + fixture::ReadFile(e.path());
    out[e.path().string()] = id;
  }
  return out;
}

// The part of the preview under a "== title ==" line, up to the next such line.
std::string Section(const std::string& text, const std::string& title) {
  size_t at = text.find("\n== " + title + " ==\n");
  if (at == std::string::npos) return "(no " + title + ")";
  at += title.size() + 8;
  size_t end = text.find("\n== ", at);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

TEST_F(View, PreviewsTheWeekAndWritesNothing) {
  const auto before = Tree(bbs.dir);
  RunResult preview = View_({"preview", "."});
  EXPECT_EQ(preview.exit_code, 0) << preview.error;
  EXPECT_EQ(preview.error, "");
  EXPECT_EQ(Tree(bbs.dir), before);
  EXPECT_EQ(preview.output.substr(0, preview.output.find('\n') + 1),
            "The week in " + bbs.dir + " as a run on 2024-03-05 would publish it; nothing is written.\n");

  // Both tables with their locations and the week's totals, though the bulletins show them side by side.
  const std::string top = Section(preview.output, "The top ten of the week");
  for (const char* line : {"  #  UPLOADER                  LOCATION                               BYTES\n",
                           "  1. CAF\u00c9 \u00c5SA                  PARIS                             30,000,000\n",
                           "  #  DOWNLOADER                LOCATION                               BYTES\n",
                           "  1. MODEM MIKE                PORTVILLE                         10,000,000\n",
                           " Total Week Uploads   : [114] Megs.\n", " Total Week Downloads : [93] Megs.\n"})
    EXPECT_NE(top.find(line), std::string::npos) << line << top;

  // The run itself then publishes what the preview showed.
  Publish();
  EXPECT_EQ(AnyTime(Section(preview.output, "Bulletin lumitor.ans")),
            AnyTime(View_({"bulletin", "lumitor.ans"}).output));
  EXPECT_EQ(AnyTime(Section(preview.output, "Bulletin lumitor.asc")),
            AnyTime(View_({"bulletin", "lumitor.asc"}).output));
  const std::string posted = preview.output.substr(preview.output.find("\n== Message posted in conference 2 ==\n"));
  EXPECT_EQ(AnyTime(Section(posted, "Message posted in conference 2")), AnyTime(View_({"message", ".", "2", "2"}).output));
  EXPECT_EQ(AnyTime(Section(posted.substr(5), "Message posted in conference 2")),
            AnyTime(View_({"message", ".", "2", "3"}).output));
  EXPECT_EQ(Section(preview.output, "Reward"), "CAF\u00c9 \u00c5SA: upload bytes 30000000 -> 60000000 (+30000000)\n");
  EXPECT_EQ(fixture::Le32(bbs.Read("users.dat"), 20 * 319 + 211), 60000000);

  // After the run: the bulletins that are there stay as they are too, and the new week is empty.
  const auto published = Tree(bbs.dir);
  preview = View_({"preview", "."});
  EXPECT_EQ(preview.exit_code, 0) << preview.error;
  EXPECT_EQ(Tree(bbs.dir), published);
  EXPECT_NE(preview.output.find(" Total Week Uploads   : [0] Megs.\n"), std::string::npos) << preview.output;
}

// A board whose copy lumitor-settings install put in its state folder: the preview takes the
// settings from there; without that folder the BBS folder has no lumitor.
TEST_F(View, TakesTheSettingsOfTheCopyInTheStateFolder) {
  const std::string home = bbs.Path("state") + "/" + lumi::EscapedPath(bbs.dir);
  fs::create_directories(home);
  fs::rename(bbs.exe, home + "/lumitor");
  RunResult preview = View_({"preview", "."}, false, {"LUMITOR_STATE_DIR=" + bbs.Path("state")});
  EXPECT_EQ(preview.exit_code, 0) << preview.error;
  EXPECT_EQ(Section(preview.output, "Reward"), "CAF\u00c9 \u00c5SA: upload bytes 30000000 -> 60000000 (+30000000)\n");
  EXPECT_NE(View_({"preview", "."}).exit_code, 0);
}

// A run killed after it reset the week: the preview puts it back in memory first, as the next start
// would, and shows the week that the killed run would have published; the folder keeps its journal.
TEST_F(View, PreviewsTheWeekThatAnInterruptedRunLeft) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
  const RunResult whole = View_({"preview", "."});
  ASSERT_EQ(whole.exit_code, 0) << whole.error;
  ASSERT_NO_FATAL_FAILURE(KilledRun());
  ASSERT_EQ(fixture::ReadMessages(bbs.Path("CONF2")).size(), 3u);

  const auto before = Tree(bbs.dir);
  const RunResult r = View_({"preview", "."});
  EXPECT_EQ(r.exit_code, 0) << r.error;
  EXPECT_EQ(Tree(bbs.dir), before);
  const std::string first = whole.output.substr(0, whole.output.find('\n') + 1);
  EXPECT_EQ(AnyTime(r.output), AnyTime(first + "An interrupted run was undone.\n" + whole.output.substr(first.size())));
}

// A board that keeps its history, with the hall of fame, the page and the JSON file on: the preview
// runs the week with lumitor.db in memory, and shows the week's row, the hall of fame and the files
// as the run then makes them; lumitor.db is not touched.
TEST_F(View, PreviewsTheHistoryTheFameAndThePageAsTheRunMakesThem) {
  bbs.Set("KeepHistory", "1");
  bbs.Set("MakeFame", "1");
  bbs.Set("WebPage", "www/week.htm");
  bbs.Set("JsonFile", bbs.dir + "/www/week.jsn");
  fs::create_directory(bbs.Path("www"));
  // A week before, the same week: the history then holds a row, and the fame two weeks.
  const std::string users = bbs.Read("users.dat");
  ASSERT_EQ(bbs.Run({"/F"}, "2024-02-27 10:11:12").exit_code, 0);
  bbs.Write("users.dat", users);
  ASSERT_TRUE(fs::exists(bbs.Path("lumitor.db")));

  const auto before = Tree(bbs.dir);
  const RunResult preview = View_({"preview", "."});
  ASSERT_EQ(preview.exit_code, 0) << preview.error << preview.output;
  EXPECT_EQ(Tree(bbs.dir), before);
  Publish();

  // The week's row as lumitor-view history then lists it: the newest, first of the list.
  const std::string listed = View_({"history", "."}).output;
  const size_t first = listed.find("\n\n") + 2;
  EXPECT_EQ(Section(preview.output, "Week added to the history"), listed.substr(first, listed.find("\n\n", first) + 1 - first));
  EXPECT_NE(listed.find("2024-03-05, late: the week of the run day 2024-03-04\n"), std::string::npos) << listed;
  for (const char* name : {"lumifame.ans", "lumifame.asc"})
    EXPECT_EQ(AnyTime(Section(preview.output, std::string("Bulletin ") + name)), AnyTime(View_({"bulletin", name}).output))
        << name;
  EXPECT_NE(Section(preview.output, "Bulletin lumifame.asc").find("CAF\u00c9 \u00c5SA"), std::string::npos);
  EXPECT_EQ(AnyTime(Section(preview.output, "Web page www/week.htm")), AnyTime(bbs.Read("www/week.htm")));
  EXPECT_EQ(AnyTime(Section(preview.output, "JSON file " + bbs.dir + "/www/week.jsn")), AnyTime(bbs.Read("www/week.jsn")));
  EXPECT_NE(bbs.Read("www/week.jsn").find("2024-03-05"), std::string::npos);

  // A rerun of the day replaces its row: the preview shows the row as it would be again, and
  // lumitor.db stays as the run left it.
  const auto published = Tree(bbs.dir);
  const RunResult again = View_({"preview", "."});
  EXPECT_EQ(again.exit_code, 0) << again.error;
  EXPECT_EQ(Tree(bbs.dir), published);
  EXPECT_NE(again.output.find("\n== Week added to the history ==\n2024-03-05, forced with /F\n"
                              "  Totals:         0 Megs up, 0 Megs down\n"),
            std::string::npos)
      << again.output;
}

// A run with the history on killed after its journal is on the disk, lumitor.db changed under it:
// the preview undoes the run in memory, the database's change included, and shows the row that the
// next start then writes; the folder keeps its journal and its database as they are.
TEST_F(View, PreviewsTheHistoryThatAnInterruptedRunLeft) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
  bbs.Set("KeepHistory", "1");
  bbs.Set("MakeFame", "1");
  const std::string users = bbs.Read("users.dat");
  ASSERT_EQ(bbs.Run({"/F"}, "2024-02-27 10:11:12").exit_code, 0);
  bbs.Write("users.dat", users);
  ASSERT_NO_FATAL_FAILURE(KilledRun());

  const auto before = Tree(bbs.dir);
  const RunResult r = View_({"preview", "."});
  ASSERT_EQ(r.exit_code, 0) << r.error << r.output;
  EXPECT_EQ(Tree(bbs.dir), before);
  EXPECT_NE(r.output.find("\nAn interrupted run was undone.\n"), std::string::npos) << r.output;
  Publish();
  const std::string listed = View_({"history", "."}).output;
  const size_t first = listed.find("\n\n") + 2;
  EXPECT_EQ(Section(r.output, "Week added to the history"), listed.substr(first, listed.find("\n\n", first) + 1 - first));
  EXPECT_NE(listed.find(": 2 runs, newest first\n"), std::string::npos) << listed;
  EXPECT_EQ(AnyTime(Section(r.output, "Bulletin lumifame.asc")), AnyTime(View_({"bulletin", "lumifame.asc"}).output));
}

// The sysop's sqlite3 was killed in the middle of a change that had written a page of lumitor.db:
// the file is torn, and its journal beside it holds the page as it was. The run puts the page back
// before it adds the week; the history as it is cannot be read, so the preview cannot tell which
// weeks are new, and says why instead of listing every week of the history as added.
TEST_F(View, PreviewOfAHistoryTornByACutChangeListsNoWeekAsAdded) {
  bbs.Set("KeepHistory", "1");
  const std::string users = bbs.Read("users.dat");
  ASSERT_EQ(bbs.Run({"/F"}, "2024-02-27 10:11:12").exit_code, 0);
  bbs.Write("users.dat", users);
  const std::string good = bbs.Read("lumitor.db");
  int64_t runs_page = 0;
  {
    plat::SqlDb db;
    ASSERT_EQ(db.Open(bbs.Path("lumitor.db"), plat::SqlDb::Mode::ReadOnly, 0), "");
    plat::SqlStatement root;
    ASSERT_EQ(root.Prepare(db, "SELECT rootpage FROM sqlite_master WHERE name = 'runs'"), "");
    ASSERT_EQ(root.Next(), plat::SqlStatement::Step::Row);
    runs_page = root.Int(0);
  }
  const size_t page_size = 4096;
  ASSERT_EQ(static_cast<uint8_t>(good[16]) * 256 + static_cast<uint8_t>(good[17]), page_size);
  auto be = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  struct Case {
    const char* what;
    size_t page;  // counted from 1
    size_t at;    // the byte of the page that the cut change left torn
  } cases[] = {
      {"the schema's page: the file does not open", 1, 100},
      {"the runs' page: the weeks are not read", static_cast<size_t>(runs_page), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A rollback journal of one page: its header in a sector of 512 bytes, then the page's number,
    // its bytes and their checksum (the nonce and every 200th byte from the end).
    const std::string page = good.substr((c.page - 1) * page_size, page_size);
    const uint32_t nonce = 0x2468ACE0;
    uint32_t sum = nonce;
    for (int i = static_cast<int>(page_size) - 200; i > 0; i -= 200) sum += static_cast<uint8_t>(page[static_cast<size_t>(i)]);
    std::string journal = std::string("\xD9\xD5\x05\xF9\x20\xA1\x63\xD7", 8) + be(1) + be(nonce) +
                          be(static_cast<uint32_t>(good.size() / page_size)) + be(512) + be(page_size);
    journal.resize(512, '\0');
    journal += be(static_cast<uint32_t>(c.page)) + page + be(sum);
    std::string torn = good;
    torn[(c.page - 1) * page_size + c.at] = '\xFF';
    bbs.Write("lumitor.db", torn);
    bbs.Write("lumitor.db-journal", journal);

    const auto before = Tree(bbs.dir);
    const RunResult r = View_({"preview", "."});
    ASSERT_EQ(r.exit_code, 0) << r.error << r.output;
    EXPECT_EQ(Tree(bbs.dir), before);
    EXPECT_EQ(r.output.find("added to the history ==\n"), std::string::npos) << r.output;
    EXPECT_EQ(Section(r.output, "The weeks added to the history cannot be told"),
              bbs.dir + "/lumitor.db: database disk image is malformed\n");
  }
  // The run puts the page back and adds its week beside the earlier one.
  Publish();
  EXPECT_NE(View_({"history", "."}).output.find(": 2 runs, newest first\n"), std::string::npos);
}

// While a lumitor holds the folder's lock, or the sysop's sqlite3 holds lumitor.db in BEGIN
// EXCLUSIVE with a change not committed, the preview shows the week as it shows it otherwise, and
// every file of the folder keeps its bytes, its mode and its time.
TEST_F(View, PreviewsBesideAHolderOfTheFolderOrTheDatabase) {
  bbs.Set("KeepHistory", "1");
  bbs.Set("MakeFame", "1");
  const std::string users = bbs.Read("users.dat");
  ASSERT_EQ(bbs.Run({"/F"}, "2024-02-27 10:11:12").exit_code, 0);
  bbs.Write("users.dat", users);
  const RunResult free = View_({"preview", "."});
  ASSERT_EQ(free.exit_code, 0) << free.error << free.output;
  ASSERT_NE(free.output.find("\n== Week added to the history ==\n"), std::string::npos) << free.output;

  struct Case {
    const char* name;
    std::function<std::function<void()>()> hold;  // takes the hold, and answers what lets it go
  } cases[] = {
      {"a lumitor holds the folder",
       [&]() -> std::function<void()> {
         int fd = open(bbs.Path("lumitor.lck").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
         EXPECT_GE(fd, 0);
         EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
         return [fd] { close(fd); };
       }},
      {"sqlite3 holds lumitor.db",
       [&]() -> std::function<void()> {
         auto holder = std::make_shared<plat::SqlDb>();
         EXPECT_EQ(holder->Open(bbs.Path("lumitor.db"), plat::SqlDb::Mode::ReadWrite, 0), "");
         EXPECT_EQ(holder->Exec("BEGIN EXCLUSIVE; DELETE FROM places;"), "");
         return [holder] { EXPECT_EQ(holder->Exec("ROLLBACK"), ""); };
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::function<void()> release = c.hold();
    const auto before = Tree(bbs.dir);
    const RunResult r = View_({"preview", "."});
    EXPECT_EQ(Tree(bbs.dir), before);
    release();
    EXPECT_EQ(r.exit_code, 0) << r.error;
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(AnyTime(r.output), AnyTime(free.output));
  }
}

TEST_F(View, PreviewsARunThatWouldFail) {
  // A folder where the plain bulletin goes, and a run that writes no bulletin: the tables are the
  // run's ranking, which no bulletin's name can stop.
  bbs.Set("MakeFiles", "0");
  fs::create_directory(bbs.Path("lumitor.asc"));
  RunResult tables = View_({"preview", "."});
  EXPECT_EQ(tables.exit_code, 0) << tables.error;
  EXPECT_NE(Section(tables.output, "The top ten of the week")
                .find("  1. CAF\u00c9 \u00c5SA                  PARIS                             30,000,000\n"),
            std::string::npos)
      << tables.output;
  EXPECT_NE(tables.output.find("\n== No bulletin would be written ==\n"), std::string::npos);
  fs::remove(bbs.Path("lumitor.asc"));

  bbs.Set("MessageConference", "5");
  const auto before = Tree(bbs.dir);
  RunResult r = View_({"preview", "."});
  EXPECT_EQ(Tree(bbs.dir), before);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("\n== The run would fail, with exit code 1 ==\nCannot find headers.dat.\n"), std::string::npos)
      << r.output;
  // A lumitor that is none: no settings to preview with, and the listing takes conference 1.
  bbs.Write("lumitor", std::string(4096, 'x'));
  r = View_({"preview", "."});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.error, "lumitor-view: " + bbs.exe + " is no lumitor: it holds no settings\n");
  r = View_({"messages", "."});
  EXPECT_EQ(r.error, "lumitor-view: conference 1 has no folder in express.cf0\n");
  // No lumitor in the folder: nothing to preview.
  fs::remove(bbs.exe);
  r = View_({"preview", "."});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.error, "lumitor-view: cannot read " + bbs.dir + "/lumitor: File not found.\n");
}

}  // namespace
