// Forced weekly runs of the real program in a temporary BBS folder, under a fixed date, with the two
// bulletin files compared byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bbs_run.h"
#include "fixtures.h"
#include "lumitor_copy.h"
#include "settings/stored_area.h"

namespace {

namespace fs = std::filesystem;
using fixture::User;

// ---- What the files must hold, written out.

const std::string kAnsSeparator =
    "\x1b[1;36m-\x1b[0;36m=============================================================================\x1b[1m-";
// Plain counterpart of the separator above, without color sequences. AscFile uses it in the same
// places where AnsFile uses the colored one.
const std::string kAscSeparator = "-=============================================================================-";

// One ranking table's column header in its two forms. The ranking lines below are shared by both
// files, so only the header needs an ANSI and a plain text.
struct Block {
  std::string ans_header, asc_header;
};
// The side-by-side table: uploaders on the left, downloaders on the right. Its lines keep one
// trailing blank after the second byte column, which the byte-for-byte comparison also checks.
const Block kBothBlock = {
    "  \x1b[1;36m#  U\x1b[0;36mPLOADER            \x1b[1mB\x1b[0;36mYTES          \x1b[1m#  D\x1b[0;36mOWNLOADER    "
    "      \x1b[1mB\x1b[0;36mYTES     ",
    "  #  UPLOADER            BYTES          #  DOWNLOADER          BYTES     "};
// The single tables trade the second ranking for a location column, which leaves room for 25
// characters of name instead of 20.
const Block kUploadersBlock = {
    "  \x1b[1;36m#  U\x1b[0;36mPLOADER                  \x1b[1;36mL\x1b[0;36mOCATION                      "
    "         \x1b[1mB\x1b[0;36mYTES",
    "  #  UPLOADER                  LOCATION                               BYTES"};
const Block kDownloadersBlock = {
    "  \x1b[1;36m#  D\x1b[0;36mOWNLOADER                \x1b[1;36mL\x1b[0;36mOCATION                      "
    "         \x1b[1mB\x1b[0;36mYTES",
    "  #  DOWNLOADER                LOCATION                               BYTES"};

// The week of the scenario below: its three kinds of ranking line.
const std::vector<std::string> kBoth = {
    "  1. A VERY LONG NAME OF 1,000,000,000  1. SECOND CALLER           9,876,543 ",
    "  2. FIRST CALLER           12,345,678  2. TRAILING TOM            3,000,000 ",
    "  3. ESC?[5mBLINK            4,000,000  3. CAF\x90 CR\x90ME              1,999,999 ",
    "  4. TRAILING TOM            3,000,000  4. FIRST CALLER            1,234,567 ",
    "  5. SECOND CALLER           2,000,000  5. NO DOWNLOAD                     0 ",
    "  6. CAF\x90 CR\x90ME                999,999  6. NO DOWNLOAD                     0 ",
    "  7. NO UPLOAD                       0  7. NO DOWNLOAD                     0 ",
    "  8. NO UPLOAD                       0  8. NEGATIVE NED                 -300 ",
    "  9. NEGATIVE NED           -1,500,000  9. A VERY LONG NAME OF -1,000,000,00 ",
    " 10. NO UPLOAD                       0 10. NO DOWNLOAD                     0 ",
};
const std::vector<std::string> kUploaders = {
    "  1. A VERY LONG NAME OF THIRT A VERY LONG LOCATION OF T      1,000,000,000",
    "  2. FIRST CALLER              SMALLTOWN, NOWHERE                12,345,678",
    "  3. ESC?[5mBLINK              ?BELL??TOWN                        4,000,000",
    "  4. TRAILING TOM              EASTGATE                           3,000,000",
    "  5. SECOND CALLER             RIVERSIDE                          2,000,000",
    "  6. CAF\x90 CR\x90ME                PARIS                                999,999",
    "  7. NO UPLOAD                 STILLWATER                                 0",
    "  8. NO UPLOAD                                                            0",
    "  9. NEGATIVE NED              DOWNTOWN                          -1,500,000",
    " 10. NO UPLOAD                                                            0",
};
// Only eight of the thirteen scenario users can be ranked, so ten places leave two unfilled. One
// of them, counting as 0, stands at place 7 above the negative weeks of -300 and -1,000,000,000,
// and the other comes last. The full -1,000,000,000 fits in this table, whereas the 13-character
// column of the side-by-side table cuts it to -1,000,000,00.
const std::vector<std::string> kDownloaders = {
    "  1. SECOND CALLER             RIVERSIDE                          9,876,543",
    "  2. TRAILING TOM              EASTGATE                           3,000,000",
    "  3. CAF\x90 CR\x90ME                PARIS                              1,999,999",
    "  4. FIRST CALLER              SMALLTOWN, NOWHERE                 1,234,567",
    "  5. NO DOWNLOAD               ?BELL??TOWN                                0",
    "  6. NO DOWNLOAD               STILLWATER                                 0",
    "  7. NO DOWNLOAD                                                          0",
    "  8. NEGATIVE NED              DOWNTOWN                                -300",
    "  9. A VERY LONG NAME OF THIRT A VERY LONG LOCATION OF T     -1,000,000,000",
    " 10. NO DOWNLOAD                                                          0",
};

// What one run must produce: which tables appear, whether the totals appear, and their texts. The
// defaults describe a run with QuietSettings unchanged, which shows the side-by-side table and the
// totals; tests that alter a switch must alter the matching flag here.
struct Expect {
  // A table that is switched off is left out whatever its lines hold, so ScenarioExpect can fill
  // in all three sets of lines and leave the choice to these flags.
  bool both = true, uploaders = false, downloaders = false, totals = true;
  // Compared as text, exactly as printed between the brackets, with a leading minus for a negative
  // week.
  std::string up_megs, down_megs;
  std::vector<std::string> both_lines, up_lines, down_lines;
};

// The date is written day first, so 05-03-2024 is 5 March. That day falls in ISO week 10; the 9
// expected here pins the program's own way of counting weeks.
std::string Title(const std::string& time) {
  return "          Lumitor v" + std::string("3.0") + "  -  Updated on 05-03-2024 " + time + " (Week 9)";
}

// Builds the whole expected ANSI file. The order is fixed: clear screen and title, the
// side-by-side table, uploaders, downloaders, a closing separator, the totals with their own
// separator, and the signature with a final color reset. The time comes in as a parameter because
// it is the one part of the title that may differ between runs.
std::string AnsFile(const Expect& e, const std::string& time) {
  std::string f = "\f\x1b[2J\x1b[0m\r\n\x1b[1;37m" + Title(time) + "\r\n\r\n";
  auto block = [&](bool on, const Block& b, const std::vector<std::string>& lines) {
    if (!on) return;
    f += b.ans_header + "\r\n" + kAnsSeparator + "\r\n";
    // The separator leaves bright cyan switched on, so each ranking line has to set bright white
    // itself.
    for (const std::string& l : lines) f += "\x1b[1;37m" + l + "\r\n";
  };
  block(e.both, kBothBlock, e.both_lines);
  block(e.uploaders, kUploadersBlock, e.up_lines);
  block(e.downloaders, kDownloadersBlock, e.down_lines);
  // Written even when all the tables are off, so the smallest file still holds the title, one
  // separator and the signature.
  f += kAnsSeparator + "\r\n";
  if (e.totals) {
    // The first T carries no color code because the separator just before it ends in bright cyan.
    // The next line starts after normal cyan text and therefore has to set bright cyan again.
    f += " T\x1b[0;36motal \x1b[1mW\x1b[0;36meek \x1b[1mU\x1b[0;36mploads   \x1b[1m: \x1b[0;36m[\x1b[1m" + e.up_megs +
         "\x1b[0;36m] \x1b[1mM\x1b[0;36megs.\r\n";
    f += " \x1b[1;36mT\x1b[0;36motal \x1b[1mW\x1b[0;36meek \x1b[1mD\x1b[0;36mownloads \x1b[1m: \x1b[0;36m[\x1b[1m" +
         e.down_megs + "\x1b[0;36m] \x1b[1mM\x1b[0;36megs.\r\n";
    f += kAnsSeparator + "\r\n";
  }
  f += " Coded by : Quennick -=[V O R T A S]=-\r\n\x1b[0m\r\n";
  return f;
}

// Same structure as AnsFile without the escape sequences. Two details differ beyond color: the
// file opens with only a form feed and a line break, and the signature uses plain brackets and has
// no extra line after it.
std::string AscFile(const Expect& e, const std::string& time) {
  std::string f = "\f\r\n" + Title(time) + "\r\n\r\n";
  auto block = [&](bool on, const Block& b, const std::vector<std::string>& lines) {
    if (!on) return;
    f += b.asc_header + "\r\n" + kAscSeparator + "\r\n";
    for (const std::string& l : lines) f += l + "\r\n";
  };
  block(e.both, kBothBlock, e.both_lines);
  block(e.uploaders, kUploadersBlock, e.up_lines);
  block(e.downloaders, kDownloadersBlock, e.down_lines);
  f += kAscSeparator + "\r\n";
  if (e.totals) {
    f += " Total Week Uploads   : [" + e.up_megs + "] Megs.\r\n";
    f += " Total Week Downloads : [" + e.down_megs + "] Megs.\r\n";
    f += kAscSeparator + "\r\n";
  }
  f += " Coded by : Quennick [V O R T A S]\r\n";
  return f;
}

// ---- The BBS folder and the program.

// A user whose week so far is `up` and `down`: totals that far above the last baselines.
User Week(const std::string& name, const std::string& location, int32_t up, int32_t down, uint8_t excluded = 0) {
  // The baselines are 100,000,000 bytes up and 200,000,000 down. An `up` of 1,000,000,000 gives a
  // total of 1,100,000,000, and a `down` of -1,000,000,000 gives -800,000,000, a total below its
  // baseline and so a negative week. The sums are 32-bit, so `up` must stay below about 2.04
  // billion and `down` below about 1.94 billion.
  return User{name, location, 100000000 + up, 200000000 + down, 100000000, 200000000, excluded, 0};
}

// Callers of every kind: excluded, listed in leechers.dat by a line in another case (å ä ö too), by
// an empty line, or not listed because of a trailing blank or an é against É; negative weeks, names
// and locations that fill their fields, and control characters typed by a caller.
std::vector<User> ScenarioUsers() {
  // The names are bytes of a DOS code page, not UTF-8. Where a hex escape is followed by a letter
  // from A to F the literal is split, as in "\x99" "BERG"; otherwise B and E would be read as more
  // digits of the escape.
  return {
      Week("SYSOP", "THE BOARD", 7000000, 1000000, 1),
      Week("FIRST CALLER", "SMALLTOWN, NOWHERE", 12345678, 1234567),
      Week("SECOND CALLER", "RIVERSIDE", 2000000, 9876543),
      Week("\x8fSA \x99" "BERG", "STOCKHOLM", 50000000, 50000000),
      Week("LEECH LARRY", "NOWHERE", 0, 45000000),
      Week("TRAILING TOM", "EASTGATE", 3000000, 3000000),
      Week("", "NOWHERE", 6000000, 0),
      Week("ESC\x1b[5mBLINK", "\aBELL\r\nTOWN", 4000000, 0),
      Week("NEGATIVE NED", "DOWNTOWN", -1500000, -300),
      Week("A VERY LONG NAME OF THIRTY CHR", "A VERY LONG LOCATION OF THIRTY", 1000000000, -1000000000),
      Week("CAF\x90 CR\x90ME", "PARIS", 999999, 1999999),
      Week("QUIET QUINN", "STILLWATER", 0, 0),
      Week("\x86ke \x84ng", "NORRBY", 8000000, 0),
  };
}
// The fourth line is empty and drops the user with the empty name. The last line has no line break
// after it and must still count, since it is what keeps the 8,000,000-byte uploader out of the
// ranking.
const std::string kScenarioLeechers =
    "\x86sa \x94" "berg\r\nlEEch LaRRy\r\nTrailing Tom \r\n\r\ncaf\x82 cr\x82me\r\n\x8fKE \x8eNG";

// The expectation that goes with ScenarioUsers and kScenarioLeechers; changing a user there means
// working out the three tables and both totals again.
Expect ScenarioExpect() {
  Expect e;
  // Every record counts in the totals, the left-out ones too, each truncated toward zero.
  e.up_megs = "1091";
  // Truncating per record matters here: 1, 1, 9, 50, 45, 3 and 1 megs make 110, the -300 bytes
  // count as 0, and -1000 brings it to -890. Adding the bytes first would give -887.
  e.down_megs = "-890";
  e.both_lines = kBoth;
  e.up_lines = kUploaders;
  e.down_lines = kDownloaders;
  return e;
}

using fixture::QuietSettings;

// Each test gets a fresh temporary folder. The usual sequence is Bbs for the data files, Install
// for the program with its settings, Run, then ExpectFiles. A run resets the week in users.dat and
// changes the program file, so tests that loop over cases repeat Bbs and Install for each case.
class BulletinRun : public ::testing::Test {
 protected:
  BulletinRun() : bbs(LUMITOR_BIN), dir(bbs.dir) {}

  std::string Path(const std::string& name) const { return bbs.Path(name); }
  void Write(const std::string& name, const std::string& bytes) { bbs.Write(name, bytes); }
  std::string Read(const std::string& name) const { return bbs.Read(name); }

  // A null `leechers` writes no leechers.dat, but does not remove one that is already there.
  // `users_name` lets a test store the user file under another case.
  void Bbs(const std::vector<User>& users, const std::string* leechers, const std::string& users_name = "users.dat") {
    Write(users_name, fixture::UsersDat(users));
    Write("express.cf0", fixture::ExpressCf0({{2, "CONF2"}}));
    if (leechers) Write("leechers.dat", *leechers);
  }

  void Install(const lumi::SettingsBlock& settings) { fixture::InstallLumitor(LUMITOR_BIN, bbs.exe, settings); }

  // A forced weekly run on 5 March 2024 at 10:11:12; answers the exit code, the console in `console`,
  // the line on stderr in `error`.
  int Run() {
    fixture::RunOptions o;
    o.when = "2024-03-05 10:11:12";
    // Keeps the status line on stderr out of `console`, so that a test can require a successful
    // run to print nothing there.
    o.separate_stderr = true;
    fixture::RunResult r = bbs.Run({"/F"}, o);
    console = r.output;
    error = r.error;
    return r.exit_code;
  }

  // The clock goes on running under libfaketime: take the second that the title shows, if it lies within
  // the first few seconds (a slow machine takes a while to start the program).
  static std::string TitleTime(const std::string& file) {
    // The marker is 22 characters long, so the eight characters after it are the time. A file
    // without the marker gives "?", which cannot match a real title, so the comparison fails and
    // shows the file.
    auto at = file.find("Updated on 05-03-2024 ");
    if (at == std::string::npos) return "?";
    std::string t = file.substr(at + 22, 8);
    // Accepts 10:11:12 up to 10:11:19. Any other time is answered with 10:11:12, so a wrong clock
    // in the title shows up as a difference instead of being copied into the expectation.
    return (t.compare(0, 7, "10:11:1") == 0 && t[7] >= '2') ? t : "10:11:12";
  }

  // Each file is compared with its own title time, because the clock may tick between the writing
  // of the two.
  void ExpectFiles(const Expect& e) {
    std::string ans = Read("lumitor.ans"), asc = Read("lumitor.asc");
    EXPECT_EQ(ans, AnsFile(e, TitleTime(ans)));
    EXPECT_EQ(asc, AscFile(e, TitleTime(asc)));
  }

  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().filename() != "lumitor.lck") out.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted for comparison with a fixed list.
    // The order is by byte, which puts upper case before lower case.
    std::sort(out.begin(), out.end());
    return out;
  }

  // Must stay declared before `dir`, which is initialized from it; members are built in
  // declaration order.
  fixture::TempBbs bbs;
  fs::path dir;
  std::string console;
  std::string error;  // the run's line on stderr
};

TEST_F(BulletinRun, EveryLayoutSwitchAndTheTotals) {
  // Eight of the sixteen combinations, among them each table alone, all three together, and
  // everything off.
  struct Case {
    bool both, uploaders, downloaders, totals;
  } cases[] = {
      {true, false, false, true},  {true, false, false, false}, {false, true, false, true}, {false, false, true, false},
      {true, true, true, true},    {false, true, true, false},  {false, false, false, true}, {false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "both " << c.both << " uploaders " << c.uploaders << " downloaders "
                                    << c.downloaders << " totals " << c.totals);
    lumi::SettingsBlock s = QuietSettings();
    s.ShowBoth = c.both;
    s.ShowUploaders = c.uploaders;
    s.ShowDownloaders = c.downloaders;
    s.FileWeekMegs = c.totals;
    Bbs(ScenarioUsers(), &kScenarioLeechers);
    Install(s);
    ASSERT_EQ(Run(), 0) << console;
    EXPECT_EQ(console, "");
    Expect e = ScenarioExpect();
    e.both = c.both;
    e.uploaders = c.uploaders;
    e.downloaders = c.downloaders;
    e.totals = c.totals;
    ExpectFiles(e);
  }
}

TEST_F(BulletinRun, AnyNonzeroSwitchReadsAsOn) {
  lumi::SettingsBlock s = QuietSettings();
  // The switches are stored as bytes, so values other than 1 can occur. 2, 255 and 7 must each act
  // like 1 and not be taken as off or as something else.
  s.ShowBoth = 2;
  s.ShowDownloaders = 255;
  s.FileWeekMegs = 7;
  Bbs(ScenarioUsers(), &kScenarioLeechers);
  Install(s);
  ASSERT_EQ(Run(), 0) << console;
  Expect e = ScenarioExpect();
  e.downloaders = true;
  ExpectFiles(e);
}

TEST_F(BulletinRun, UpperCaseFileNamesAreUsedAndReplaced) {
  Bbs(ScenarioUsers(), &kScenarioLeechers, "USERS.DAT");
  Write("LUMITOR.ASC", "old plain bulletin, longer than nothing\r\n");
  Write("Lumitor.Ans", "old ansi bulletin\r\n");
  Install(QuietSettings());
  ASSERT_EQ(Run(), 0) << console;
  // The full listing proves that the existing files were found despite their case: a program that
  // looked only for lower-case names would have left a second lumitor.ans or lumitor.asc beside
  // them.
  EXPECT_EQ(Names(), (std::vector<std::string>{"LUMITOR.ASC", "Lumitor.Ans", "USERS.DAT", "express.cf0",
                                               "leechers.dat", "lumitor"}));
  Expect e = ScenarioExpect();
  std::string ans = Read("Lumitor.Ans"), asc = Read("LUMITOR.ASC");
  EXPECT_EQ(ans, AnsFile(e, TitleTime(ans)));
  EXPECT_EQ(asc, AscFile(e, TitleTime(asc)));
}

TEST_F(BulletinRun, FileSwitches) {
  const std::string old_ans = "old ansi\r\n", old_asc = "old plain\r\n";
  struct Case {
    const char* what;
    bool files, ansi, ascii;
  } cases[] = {
      {"MakeFiles off", false, true, true},
      {"MakeAnsi off", true, false, true},
      {"MakeAscii off", true, true, false},
      {"both kinds off", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lumi::SettingsBlock s = QuietSettings();
    s.MakeFiles = c.files;
    s.MakeAnsi = c.ansi;
    s.MakeAscii = c.ascii;
    Bbs(ScenarioUsers(), &kScenarioLeechers);
    // Old contents are put back for each case, so a bulletin that is switched off can be shown to
    // stay untouched, not merely to be absent.
    Write("lumitor.ans", old_ans);
    Write("lumitor.asc", old_asc);
    Install(s);
    ASSERT_EQ(Run(), 0) << console;
    EXPECT_EQ(console, "");
    Expect e = ScenarioExpect();
    std::string ans = Read("lumitor.ans"), asc = Read("lumitor.asc");
    // MakeFiles overrules both other switches: with it off, neither file changes even though
    // MakeAnsi and MakeAscii are on.
    EXPECT_EQ(ans, c.files && c.ansi ? AnsFile(e, TitleTime(ans)) : old_ans);
    EXPECT_EQ(asc, c.files && c.ascii ? AscFile(e, TitleTime(asc)) : old_asc);
  }
}

// A bulletin that can never be made keeps its old file and is named with its cause, while the
// week is published and closed all the same; the start then fails with code 1.
TEST_F(BulletinRun, ABulletinThatCannotBeMadeIsNamedAndTheWeekStillCloses) {
  for (const char* blocked : {"lumitor.ans", "lumitor.asc"}) {
    SCOPED_TRACE(blocked);
    fs::remove_all(Path("lumitor.ans"));
    fs::remove_all(Path("lumitor.asc"));
    // A folder of that name cannot be replaced by a file.
    fs::create_directory(Path(blocked));
    Bbs(ScenarioUsers(), &kScenarioLeechers);
    Install(QuietSettings());
    // Taken after Install and before the run, so that any later difference comes from the run
    // itself.
    const std::string users = Read("users.dat"), exe = fixture::ReadFile(bbs.exe);
    EXPECT_EQ(Run(), 1);
    const std::string name(blocked);
    EXPECT_EQ(console, "Cannot create " + name + ".\n" + name + " is a folder, not a file.\n");
    // Searching backwards from position 0 can only match at the very start, so this tests the
    // beginning of the line. The middle is left unchecked, and the next check covers the end.
    EXPECT_EQ(error.rfind("lumitor: week of 2024-03-05 published: ", 0), 0u) << error;
    EXPECT_TRUE(error.ends_with(" (no reward); Cannot create " + name + ".\n")) << error;
    EXPECT_TRUE(fs::is_directory(Path(blocked)));
    // The other bulletin is published, nothing of the run is left behind, the week is reset and the
    // run's date is kept.
    Expect e = ScenarioExpect();
    const std::string other = name == "lumitor.ans" ? "lumitor.asc" : "lumitor.ans";
    const std::string made = Read(other);
    EXPECT_EQ(made, other == "lumitor.ans" ? AnsFile(e, TitleTime(made)) : AscFile(e, TitleTime(made)));
    // The working names for new files, backups and the journal: a run must clean these up even
    // when one of its bulletins fails.
    for (const char* left : {"lumitor.ans.new", "lumitor.asc.new", "lumitor.ans.old", "lumitor.asc.old", "lumitor.jnl"})
      EXPECT_FALSE(fs::exists(Path(left))) << left;
    EXPECT_TRUE(Read("users.dat") != users);
    EXPECT_TRUE(fixture::ReadFile(bbs.exe) != exe);
    // Clears the folder so that the next round blocks only the other name.
    fs::remove_all(Path(blocked));
  }
}

// Bulletins that another user made (a run as root, say), in a folder that the BBS's user may write.
// Under protected hard links the old bulletin cannot get a second name by a link; it is renamed to
// its backup name instead, and the run as the BBS's user publishes both.
TEST_F(BulletinRun, OldBulletinsOfAnotherUserAreReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the bulletins to another user";
  // The setting reads "1" when the kernel refuses hard links to files of others. Without that
  // refusal the link would succeed and the renaming would not be exercised.
  if (fixture::ReadFile("/proc/sys/fs/protected_hardlinks").rfind('1', 0) != 0)
    GTEST_SKIP() << "fs.protected_hardlinks is off: a link to another user's file is not refused here";
  constexpr uid_t kBbsUser = 65534;
  Bbs(ScenarioUsers(), &kScenarioLeechers);
  Install(QuietSettings());
  Write("lumitor.ans", "root's old ansi\r\n");
  Write("lumitor.asc", "root's old plain\r\n");
  // Everything except the two bulletins goes to the BBS's user. The prefix includes the dot and
  // the a, so the program file, named just lumitor, changes owner too.
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().rfind("lumitor.a", 0) != 0) {
      ASSERT_EQ(lchown(entry.path().c_str(), kBbsUser, kBbsUser), 0);
    }
  // Renaming and replacing depend on write permission for the folder, not on who owns the file, so
  // this is what lets the run replace root's bulletins.
  ASSERT_EQ(chown(dir.c_str(), kBbsUser, kBbsUser), 0);
  fixture::RunOptions o;
  o.when = "2024-03-05 10:11:12";
  o.separate_stderr = true;
  o.uid = kBbsUser;
  fixture::RunResult r = bbs.Run({"/F"}, o);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output, "");
  ExpectFiles(ScenarioExpect());
  EXPECT_EQ(Names(), (std::vector<std::string>{"express.cf0", "leechers.dat", "lumitor", "lumitor.ans", "lumitor.asc",
                                               "users.dat"}));
}

// A sticky folder (as /tmp is) where the old bulletin belongs to another user: only its owner may
// replace it. It stays, the run names it with the cause, and the week closes.
TEST_F(BulletinRun, ABulletinThatTheUserMayNotReplaceStays) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the bulletin to another user";
  constexpr uid_t kBbsUser = 65534;
  Bbs(ScenarioUsers(), &kScenarioLeechers);
  Install(QuietSettings());
  const std::string old_ans = "root's old ansi\r\n";
  Write("lumitor.ans", old_ans);
  // The reverse of the bulletin's case: the run's other files change owner, so the week can still
  // be closed, while lumitor.ans stays with root.
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename() != "lumitor.ans") {
      ASSERT_EQ(lchown(entry.path().c_str(), kBbsUser, kBbsUser), 0);
    }
  // The folder itself stays root's. In a sticky folder the owner of the folder may replace files
  // as well, so handing it over would remove the obstacle that this test needs.
  fs::permissions(dir, fs::perms(01777));
  const std::string users = Read("users.dat");
  fixture::RunOptions o;
  o.when = "2024-03-05 10:11:12";
  o.separate_stderr = true;
  o.uid = kBbsUser;
  fixture::RunResult r = bbs.Run({"/F"}, o);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, "Cannot create lumitor.ans.\nlumitor.ans belongs to user root in the sticky folder " +
                          dir.string() + ", where only its owner may replace it.\n");
  EXPECT_TRUE(r.error.ends_with("; Cannot create lumitor.ans.\n")) << r.error;
  EXPECT_EQ(Read("lumitor.ans"), old_ans);
  const std::string asc = Read("lumitor.asc");
  EXPECT_EQ(asc, AscFile(ScenarioExpect(), TitleTime(asc)));
  EXPECT_TRUE(Read("users.dat") != users);
  EXPECT_EQ(Names(), (std::vector<std::string>{"express.cf0", "leechers.dat", "lumitor", "lumitor.ans", "lumitor.asc",
                                               "users.dat"}));
  // Takes away the sticky bit and the write permission for everyone once the checks are done.
  fs::permissions(dir, fs::perms(0755));
}

TEST_F(BulletinRun, AWeekWithNobodyRanked) {
  struct Case {
    const char* what;
    std::vector<User> users;
    std::string up_megs, down_megs;
  } cases[] = {
      {"empty users.dat", {}, "0", "0"},
      {"only excluded users and leechers",
       {Week("SYSOP", "HERE", -3000000, 2000000, 1), Week("LEECH LARRY", "THERE", 0, 45000000)}, "-3", "47"},
  };
  std::vector<std::string> both;
  // Places 1 to 9 are padded with two blanks and place 10 with one, so the last line is added
  // separately.
  for (int p = 1; p <= 9; ++p)
    both.push_back("  " + std::to_string(p) + ". NO UPLOAD                       0  " + std::to_string(p) +
                   ". NO DOWNLOAD                     0 ");
  both.push_back(" 10. NO UPLOAD                       0 10. NO DOWNLOAD                     0 ");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bbs(c.users, &kScenarioLeechers);
    Install(QuietSettings());
    ASSERT_EQ(Run(), 0) << console;
    Expect e;
    e.up_megs = c.up_megs;
    e.down_megs = c.down_megs;
    e.both_lines = both;
    ExpectFiles(e);
  }
}

TEST_F(BulletinRun, EmptyNamesAreRankedWithoutALeechersList) {
  // With no leechers.dat there is no empty line to match, so users with empty names are ranked.
  // They appear with a blank name because their bytes are not zero, whereas ZERO turns into NO
  // UPLOAD and NO DOWNLOAD for having none. The last user is excluded by its flag.
  Bbs({Week("", "", 5000000, 0), Week("ZERO", "", 0, 0), Week("", "", 0, 2000000), Week("\x1b", "\x1b", 0, 0, 1)},
      nullptr);
  Install(QuietSettings());
  ASSERT_EQ(Run(), 0) << console;
  Expect e;
  e.up_megs = "5";
  e.down_megs = "2";
  e.both_lines = {"  1.                         5,000,000  1.                         2,000,000 "};
  for (int p = 2; p <= 9; ++p)
    e.both_lines.push_back("  " + std::to_string(p) + ". NO UPLOAD                       0  " + std::to_string(p) +
                           ". NO DOWNLOAD                     0 ");
  e.both_lines.push_back(" 10. NO UPLOAD                       0 10. NO DOWNLOAD                     0 ");
  ExpectFiles(e);
}

TEST_F(BulletinRun, SixHundredRankableUsers) {
  std::vector<User> users;
  for (int i = 1; i <= 600; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "USER %03d", i);
    // Uploads rise with the number and downloads fall, so the two rankings run in opposite
    // directions: user 600 leads with 6,000,000 bytes up and user 1 with 6,000 down.
    users.push_back(Week(name, "TOWN " + std::to_string(i % 50), i * 10000, (601 - i) * 10));
  }
  Bbs(users, nullptr);
  Install(QuietSettings());
  ASSERT_EQ(Run(), 0) << console;
  Expect e;
  // Truncated per user, numbers 100 to 599 give 100 × (1 + 2 + 3 + 4 + 5) = 1500 and user 600 adds
  // 6. Adding the bytes first would give 1803. No user downloads more than 6,000 bytes, so that
  // total stays 0.
  e.up_megs = "1506";
  e.down_megs = "0";
  e.both_lines = {
      "  1. USER 600                6,000,000  1. USER 001                    6,000 ",
      "  2. USER 599                5,990,000  2. USER 002                    5,990 ",
      "  3. USER 598                5,980,000  3. USER 003                    5,980 ",
      "  4. USER 597                5,970,000  4. USER 004                    5,970 ",
      "  5. USER 596                5,960,000  5. USER 005                    5,960 ",
      "  6. USER 595                5,950,000  6. USER 006                    5,950 ",
      "  7. USER 594                5,940,000  7. USER 007                    5,940 ",
      "  8. USER 593                5,930,000  8. USER 008                    5,930 ",
      "  9. USER 592                5,920,000  9. USER 009                    5,920 ",
      " 10. USER 591                5,910,000 10. USER 010                    5,910 ",
  };
  ExpectFiles(e);
}

}  // namespace
