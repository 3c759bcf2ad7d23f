// The message base writer against the fake platform: what headers.dat and msgtext.dat look like
// after a message, byte for byte, and how a base that cannot be used ends the program.
#include "msgbase/message_base.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "fixtures.h"
#include "dos/dos.h"
#include "os/fake_env.h"
#include "settings/stored_area.h"
#include "fatal_end.h"

namespace {

using fixture::Le32;

// SetUp gives conference 2 the folder text CONF2 in express.cf0, so the writer must arrive at
// these two paths by itself.
const std::string kHeaders = "/bbs/CONF2/msgbase/headers.dat";
const std::string kText = "/bbs/CONF2/msgbase/msgtext.dat";

// Writes to files whose path contains `fail_writes_to` fail as on a full disk; so can the close.
class FailingEnv : public plat::FakeEnv {
 public:
  // Part of a path, matched when a file is opened. Set it before the writer opens its files; an
  // empty string makes nothing fail.
  std::string fail_writes_to;
  std::string fail_close_of;
  int Open(const std::string& path, bool write, plat::Handle* h) override {
    // The open itself succeeds and only the handle is remembered, so the failure shows first at
    // the write, when the writer already holds its files.
    int code = FakeEnv::Open(path, write, h);
    if (code == plat::kOk && !fail_writes_to.empty() && path.find(fail_writes_to) != std::string::npos)
      failing_.insert(*h);
    if (code == plat::kOk && !fail_close_of.empty() && path.find(fail_close_of) != std::string::npos)
      failing_close_.insert(*h);
    return code;
  }
  int WriteAt(plat::Handle h, uint64_t off, const void* buf, size_t n) override {
    // A failing write stores no byte, so a test can compare the file with its earlier content.
    return failing_.count(h) ? plat::kDiskWrite : FakeEnv::WriteAt(h, off, buf, n);
  }
  int Close(plat::Handle h) override {
    // The handle is really closed before the failure is reported, so a failed close does not count
    // as a file left open.
    int code = FakeEnv::Close(h);
    return failing_close_.count(h) ? plat::kDiskWrite : code;
  }

 private:
  std::set<plat::Handle> failing_;
  std::set<plat::Handle> failing_close_;
};

class MessageBaseTest : public ::testing::Test {
 protected:
  // Some tests call this again at the start of each round to get a whole base back. It resets
  // neither the console nor the failure settings, so those tests do that themselves.
  void SetUp() override {
    plat::SetEnv(&env);
    // The stored area is a global that would otherwise carry values from one test into the next.
    lumi::StoredArea = lumi::DefaultStoredArea;
    // Reading the result clears it: an error code left from before would spoil the checks that
    // expect 0.
    plat::IoResult();
    env.AddFile("/bbs/express.cf0", fixture::ExpressCf0({{0, "MAIN"}, {2, "CONF2"}}));
    fixture::Header older;
    older.text_start = 0;
    // TextEnd is the record after the message's last line: this message has records 0 to 109, and
    // the next one starts at 110.
    older.text_end = 110;
    fixture::Header last;
    last.subject = "Last week";
    last.text_start = 110;
    last.text_end = 120;
    // Kept apart because it is the last header in the file, the one that the writer copies as its
    // template.
    template_header = fixture::MessageHeader(last, 2);
    env.AddFile(kHeaders, fixture::MessageHeader(older, 1) + template_header);
    // 120 records of 81 bytes (a length byte and 80 characters), so the file ends just where the
    // last header's TextEnd says.
    env.AddFile(kText, fixture::MessageLines(std::vector<std::string>(120, "old line")));
  }
  // The environment is a member of this fixture and dies with it; the global pointer must not
  // outlive it.
  void TearDown() override { plat::SetEnv(nullptr); }

  // Posted at once, or planned into `plans` for a batch.
  void Post(const std::vector<std::string>& lines, uint8_t conference = 2, lumi::PostPlans* plans = nullptr) {
    // The order is fixed: open, add the lines, then either close or plan. A planned message
    // reaches the files only through AppendPosts.
    writer.OpenMessage(conference, false, "EALL", "Sysop", "Weekly top");
    for (const std::string& l : lines) writer.AddMessageLine(l);
    if (plans) writer.PlanMessage(*plans);
    else writer.CloseMessage();
  }

  std::string LastHeader() {
    std::string h = env.FileBytes(kHeaders);
    // A header is 154 bytes and new ones go to the end of the file. The file must hold at least
    // one.
    return h.substr(h.size() - 154);
  }
  // The text of msgtext.dat record n.
  std::string Line(size_t n) { return fixture::Text(env.FileBytes(kText), n * 81, 80); }
  // Rounds down, so a torn record at the end of the file is not counted.
  size_t TextRecords() { return env.FileBytes(kText).size() / 81; }

  FailingEnv env;
  std::string template_header;
  // One writer serves all messages of a test, so an open must start clean after the message before
  // it.
  lumi::MessageWriter writer;
};

TEST_F(MessageBaseTest, ThreeLinesAfterTextEnd120) {
  const std::string old_text = env.FileBytes(kText);
  const std::string old_headers = env.FileBytes(kHeaders);
  // Opened directly and not through Post, because the message is to be private: that sets byte 143
  // below.
  writer.OpenMessage(2, true, "EALL", "Sysop", "Weekly top");
  writer.AddMessageLine("one");
  writer.AddMessageLine("");
  writer.AddMessageLine("three");
  writer.CloseMessage();

  std::string text = env.FileBytes(kText);
  // Three lines and the empty line that ends every message make four records. The empty line in
  // the middle is a record of its own and does not end the message.
  ASSERT_EQ(text.size(), old_text.size() + 4 * 81);
  EXPECT_EQ(text.substr(0, old_text.size()), old_text);
  EXPECT_EQ(Line(120), "one");
  EXPECT_EQ(Line(121), "");
  EXPECT_EQ(Line(122), "three");
  EXPECT_EQ(Line(123), "");

  std::string headers = env.FileBytes(kHeaders);
  ASSERT_EQ(headers.size(), old_headers.size() + 154);
  EXPECT_EQ(headers.substr(0, old_headers.size()), old_headers);
  // Every byte the writer does not set is the template's.
  std::string want = template_header;
  // Sets a length byte and the characters, and leaves what lies behind a shorter text as the
  // template had it. Clearing the rest of the field would fail the comparison.
  auto put = [&want](size_t off, const std::string& s) {
    want[off] = static_cast<char>(s.size());
    want.replace(off + 1, s.size(), s);
  };
  put(0, "EALL");
  put(31, "Sysop");
  put(62, "Weekly top");
  // The date fills its field: length byte at 93, 24 characters at 94 to 117. It comes from the
  // clock of the fake platform.
  put(93, "Tue Mar 05 12:00:00 2024");
  // Bytes 119 to 142 are not touched here, so they must come through from the template.
  want[118] = 0;
  want[143] = 1;
  want[144] = 0;
  want[145] = 0;
  // TextStart and TextEnd as 32-bit numbers, low byte first. The length 8 is needed because the
  // literal holds zero bytes and would otherwise end after its first character.
  want.replace(146, 8, std::string("\x78\0\0\0\x7c\0\0\0", 8));  // 120 and 124
  EXPECT_EQ(LastHeader(), want);
  EXPECT_EQ(env.open_handles(), 0);
}

TEST_F(MessageBaseTest, TextStartIsWhereTheLinesReallyGo) {
  // Ten orphaned lines behind the last message: its TextEnd still says 120.
  env.AddFile(kText, env.FileBytes(kText) + fixture::MessageLines(std::vector<std::string>(10, "orphan")));
  // The file has 120 + 10 = 130 records, so the line must go to record 130 and its closing empty
  // line to 131. A start taken from the old TextEnd would point readers at the orphans.
  Post({"mine"});
  EXPECT_EQ(TextRecords(), 132u);
  EXPECT_EQ(Line(130), "mine");
  EXPECT_EQ(Line(129), "orphan");
  EXPECT_EQ(Le32(LastHeader(), 146), 130);
  EXPECT_EQ(Le32(LastHeader(), 150), 132);
}

TEST_F(MessageBaseTest, AtMost255LinesAndTheEmptyLine) {
  std::vector<std::string> lines;
  for (int i = 0; i < 300; ++i) lines.push_back("line " + std::to_string(i));
  Post(lines);
  EXPECT_EQ(TextRecords(), 120u + 256u);
  EXPECT_EQ(Line(120 + 254), "line 254");
  EXPECT_EQ(Line(120 + 255), "");
  EXPECT_EQ(Le32(LastHeader(), 150) - Le32(LastHeader(), 146), 256);
}

TEST_F(MessageBaseTest, LongTextsAreCut) {
  std::string line95(95, 'x');
  // The letters run on through the alphabet, so a cut that drops the wrong end of the line would
  // show.
  for (size_t i = 0; i < line95.size(); ++i) line95[i] = static_cast<char>('A' + i % 26);
  // Lengths of 40, 35 and 31 against a field of 30 characters; 31 is the first length that must be
  // cut.
  writer.OpenMessage(2, false, std::string(40, 't'), std::string(35, 'f'), std::string(31, 's'));
  writer.AddMessageLine(line95);
  writer.CloseMessage();
  EXPECT_EQ(Line(120), line95.substr(0, 80));
  std::string h = LastHeader();
  EXPECT_EQ(fixture::Text(h, 0, 255), std::string(30, 't'));
  EXPECT_EQ(fixture::Text(h, 31, 255), std::string(30, 'f'));
  EXPECT_EQ(fixture::Text(h, 62, 255), std::string(30, 's'));
  EXPECT_EQ(h[143], 0);
}

TEST_F(MessageBaseTest, MessageWithoutLinesLeavesTheBase) {
  const std::string text = env.FileBytes(kText);
  const std::string headers = env.FileBytes(kHeaders);
  writer.OpenMessage(2, false, "EALL", "Sysop", "Nothing");
  // With no line added, closing writes neither a header nor the empty line that otherwise ends a
  // message.
  writer.CloseMessage();
  EXPECT_EQ(env.FileBytes(kText), text);
  EXPECT_EQ(env.FileBytes(kHeaders), headers);
  EXPECT_EQ(env.open_handles(), 0);
}

// Written at once or held for the run's batch, the second message into the same base takes the
// header that the first appended as its template: its bytes behind the subject's length too.
TEST_F(MessageBaseTest, SecondMessageTakesTheFirstAsTemplate) {
  const std::string headers = env.FileBytes(kHeaders), text = env.FileBytes(kText);
  // Both ways must give the same bytes. In the held round the first message is not in the files
  // yet when the second is planned, so the second must take its template and its start from the
  // plans.
  for (bool held : {false, true}) {
    SCOPED_TRACE(held ? "held" : "written at once");
    // Puts back the base with two headers, since the round before has appended to it.
    env.AddFile(kHeaders, headers);
    env.AddFile(kText, text);
    lumi::PostPlans plans;
    Post({"a", "b"}, 2, held ? &plans : nullptr);
    writer.OpenMessage(2, false, "Winners", "Lumitor", "The Win");
    writer.AddMessageLine("c");
    if (held) writer.PlanMessage(plans);
    else writer.CloseMessage();
    if (held) lumi::AppendPosts(plans);
    // Two headers from SetUp and the two posted here.
    ASSERT_EQ(env.FileBytes(kHeaders).size(), 4u * 154);
    const std::string first = env.FileBytes(kHeaders).substr(2 * 154, 154), second = LastHeader();
    // The first message has records 120 to 122, so the second starts at 123; with one line and the
    // empty line it ends at 125.
    EXPECT_EQ(Le32(second, 146), Le32(first, 150));
    EXPECT_EQ(Le32(second, 150), Le32(first, 150) + 2);
    // "Weekly top" shows behind "The Win", as the first header holds it.
    EXPECT_EQ(fixture::Text(second, 62, 30), "The Win");
    // The subject's characters start at 63. "The Win" covers 63 to 69, and "top" of "Weekly top"
    // stays at 70 to 72.
    EXPECT_EQ(second.substr(63 + 7, 3), "top");
    std::string want = first;
    // The three new texts have 7 characters each, so with the length byte 8 bytes change in each
    // field. The date needs no entry, as the fake clock stands still between the posts.
    want.replace(0, 8, second.substr(0, 8));
    want.replace(31, 8, second.substr(31, 8));
    want.replace(62, 8, second.substr(62, 8));
    want.replace(146, 8, second.substr(146, 8));
    EXPECT_EQ(second, want);
    EXPECT_EQ(env.open_handles(), 0);
  }
}

TEST_F(MessageBaseTest, DateText) {
  // The fourth field is the weekday, with 0 for Sunday and 6 for Saturday. One-digit days, hours,
  // minutes and seconds get a leading zero, which keeps the text at the 24 characters of its
  // header field.
  env.date = {1996, 3, 3, 0};
  env.time = {7, 5, 9, 0};
  EXPECT_EQ(lumi::MessageDateText(), "Sun Mar 03 07:05:09 1996");
  env.date = {2026, 12, 19, 6};
  env.time = {23, 59, 58, 0};
  EXPECT_EQ(lumi::MessageDateText(), "Sat Dec 19 23:59:58 2026");
}

TEST_F(MessageBaseTest, UnusableBasesEndTheProgram) {
  // Each case damages the base that SetUp has just built and names the exact console text that
  // must follow.
  struct Case {
    const char* what;
    std::function<void(plat::FakeEnv&)> setup;
    const char* console;
  } cases[] = {
      {"no express.cf0", [](plat::FakeEnv& e) { e.Remove("/bbs/express.cf0"); },
       "Cannot find express.cf0.\nexpress.cf0 is not in /bbs.\n"},
      {"no headers.dat", [](plat::FakeEnv& e) { e.Remove(kHeaders); },
       "Cannot find headers.dat.\nheaders.dat is not in /bbs/CONF2/msgbase.\n"},
      {"a folder named headers.dat",
       [](plat::FakeEnv& e) {
         // The file must go first so that the folder can take its name.
         e.Remove(kHeaders);
         e.AddDir(kHeaders);
       },
       "Cannot find headers.dat.\n/bbs/CONF2/msgbase/headers.dat is a folder, not a file.\n"},
      {"empty headers.dat, no msgtext.dat",
       [](plat::FakeEnv& e) {
         // Both files are unusable here, but only headers.dat is reported: it is checked before
         // msgtext.dat is looked for.
         e.AddFile(kHeaders, "");
         e.Remove(kText);
       },
       "This program cannot handle headers.dat if its empty.\n"},
      {"a partial header only", [](plat::FakeEnv& e) { e.AddFile(kHeaders, std::string(100, 'h')); },
       "This program cannot handle headers.dat if its empty.\n"},
      {"no msgtext.dat", [](plat::FakeEnv& e) { e.Remove(kText); },
       "Cannot find Msgtext.dat.\nmsgtext.dat is not in /bbs/CONF2/msgbase.\n"},
      {"no folder for the conference",
       [](plat::FakeEnv& e) {
         e.AddFile("/bbs/express.cf0", fixture::ExpressCf0({{0, "MAIN"}}));
         // An empty folder text must not mean the current folder.
         e.AddFile("/bbs/msgbase/headers.dat", fixture::MessageHeader({}));
         e.AddFile("/bbs/msgbase/msgtext.dat", "");
       },
       "Cannot find headers.dat.\nConference 2 has no folder in express.cf0.\n"},
      {"a folder that is not there",
       [](plat::FakeEnv& e) { e.AddFile("/bbs/express.cf0", fixture::ExpressCf0({{2, "C:\\BBS\\CONF9"}})); },
       "Cannot find headers.dat.\nFolder C:\\BBS\\CONF9 not found at or above /bbs; map drive C: with "
       "LUMITOR_DRIVE_C=<host folder>.\n"},
      // Last: the read-only folder stays so.
      {"a base on a read-only disk", [](plat::FakeEnv& e) { e.read_only.insert("/bbs/CONF2/msgbase"); },
       "Cannot find headers.dat.\n/bbs/CONF2/msgbase/headers.dat is on a read-only file system.\n"},
  };
  for (const Case& c : cases) {
    SetUp();
    env.console.clear();
    c.setup(env);
    // Taken after the damage: the comparison is with the base as the failing post found it.
    const std::string headers = env.FileBytes(kHeaders);
    const std::string text = env.FileBytes(kText);
    // ExitCodeOf catches the end of the program, so the loop can go on and look at what was left
    // behind.
    EXPECT_EQ(fixture::ExitCodeOf([this] { Post({"x"}); }), 1) << c.what;
    EXPECT_EQ(env.console, c.console) << c.what;
    EXPECT_EQ(env.FileBytes(kHeaders), headers) << c.what;
    EXPECT_EQ(env.FileBytes(kText), text) << c.what;
    EXPECT_EQ(env.open_handles(), 0) << c.what;
    // No error code may stay pending, or the next caller to ask would take it for its own.
    EXPECT_EQ(plat::IoResult(), 0) << c.what;
  }
}

TEST_F(MessageBaseTest, UpperCaseDosFolder) {
  env.AddFile("/bbs/express.cf0", fixture::ExpressCf0({{2, "C:\\BBS\\CONF2"}}));
  // Drive C: is found from the current folder: /mnt/c/bbs ends in the first part of C:\BBS\CONF2,
  // so conf2 is looked for there without regard to case, as are MSGBASE and the two files.
  env.cwd = "/mnt/c/bbs";
  env.AddFile("/mnt/c/bbs/express.cf0", fixture::ExpressCf0({{2, "C:\\BBS\\CONF2"}}));
  env.AddFile("/mnt/c/bbs/conf2/MSGBASE/HEADERS.DAT", template_header);
  env.AddFile("/mnt/c/bbs/conf2/MSGBASE/MSGTEXT.DAT", fixture::MessageLines({"x"}));
  Post({"hello"});
  EXPECT_EQ(env.FileBytes("/mnt/c/bbs/conf2/MSGBASE/HEADERS.DAT").size(), 2u * 154);
  // The text file held one record, so the new line is record 1, at byte 81, whatever TextEnd the
  // template header gives.
  EXPECT_EQ(fixture::Text(env.FileBytes("/mnt/c/bbs/conf2/MSGBASE/MSGTEXT.DAT"), 81, 80), "hello");
}

TEST_F(MessageBaseTest, ConferencePathEntries) {
  std::string cf = fixture::ExpressCf0({{0, "MAIN"}, {2, "CONF2"}, {126, "LAST"}});
  // Entry n starts at 1993 + 67 * n with its length byte, followed by 66 characters. For
  // conference 5 that is byte 2328; the length 200 must be read as 66 and not run into the next
  // entry.
  cf[1993 + 67 * 5] = static_cast<char>(200);  // a length beyond the 66 characters
  env.AddFile("/bbs/express.cf0", cf);
  EXPECT_EQ(lumi::ConferencePath(0), "MAIN");
  EXPECT_EQ(lumi::ConferencePath(2), "CONF2");
  EXPECT_EQ(lumi::ConferencePath(126), "LAST");
  EXPECT_EQ(lumi::ConferencePath(5), cf.substr(1993 + 67 * 5 + 1, 66));
  // A conference without an entry gives an empty text and no message on the console.
  EXPECT_EQ(lumi::ConferencePath(1), "");
  EXPECT_EQ(env.console, "");

  // Conference 127 starts at byte 10502: 18 of its characters lie in the record, the rest count as
  // zero. Bytes of the file behind the record are never read.
  std::string big = fixture::ExpressCf0({{127, std::string(30, 'Q')}, {200, "FAR"}}, 20000);
  env.AddFile("/bbs/express.cf0", big);
  // The length byte says 30: 18 characters come from the record and the other 12 are zeros.
  EXPECT_EQ(lumi::ConferencePath(127), std::string(18, 'Q') + std::string(12, '\0'));
  // Entry 200 would start at byte 15393. The file does hold "FAR" there, but that is behind the
  // record, so the answer is empty.
  EXPECT_EQ(lumi::ConferencePath(200), "");
  EXPECT_EQ(lumi::ConferencePath(255), "");
  EXPECT_EQ(env.console, "");
}

TEST_F(MessageBaseTest, ShortExpressCf0IsReportedAndReadAsFarAsItGoes) {
  std::string cf = fixture::ExpressCf0({{2, "CONF2"}, {3, "CONF3LONGNAME"}});
  // The cut leaves 2200 bytes. Entry 3 starts at 2194, so its length byte (13) and the five
  // characters "CONF3" remain.
  env.AddFile("/bbs/express.cf0", cf.substr(0, 1993 + 67 * 3 + 6));
  EXPECT_EQ(lumi::ConferencePath(2), "CONF2");
  // The entry asked for is whole, yet the error is printed, because it is the record as a whole
  // that comes up short.
  EXPECT_EQ(env.console, "Disk read error.\n");
  env.console.clear();
  // The eight characters behind the cut read as zeros, while the length stays 13.
  EXPECT_EQ(lumi::ConferencePath(3), std::string("CONF3") + std::string(8, '\0'));
  EXPECT_EQ(lumi::ConferencePath(9), "");
  EXPECT_EQ(env.console, "Disk read error.\nDisk read error.\n");
  EXPECT_EQ(plat::IoResult(), 0);
  // The post still works from a short file.
  env.console.clear();
  Post({"short"});
  // A single ConferencePath call prints the line once; a post prints it twice.
  EXPECT_EQ(env.console, "Disk read error.\nDisk read error.\n");
  EXPECT_EQ(Line(120), "short");
}

TEST_F(MessageBaseTest, AFailedWriteLeavesTheBaseAsItWasAndEndsTheRun) {
  // The text is written before the header. In the second case the two new records are thus in
  // msgtext.dat already when the header fails, and must be taken out again.
  struct Case {
    const char* failing;
    const char* line;
  } cases[] = {
      {"msgtext.dat", "Cannot write to msgtext.dat.\n"},
      {"headers.dat", "Cannot write to Headers.dat.\n"},  // the text went out: it is cut off again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    SetUp();
    env.console.clear();
    // Set after SetUp, which does not touch it; each round replaces the value of the round before.
    env.fail_writes_to = c.failing;
    const std::string headers = env.FileBytes(kHeaders), text = env.FileBytes(kText);
    EXPECT_EQ(fixture::ExitCodeOf([&] { Post({"a", "b"}); }), 1);
    EXPECT_EQ(env.console, c.line);
    EXPECT_EQ(env.FileBytes(kHeaders), headers);
    EXPECT_EQ(env.FileBytes(kText), text);
    EXPECT_EQ(env.open_handles(), 0);
    EXPECT_EQ(plat::IoResult(), 0);
  }
}

// msgtext.dat ends in a torn record: the post goes over it, as planned, unless a host that takes
// no lock has posted behind it since the plan; then the run ends and the host's lines stay.
TEST_F(MessageBaseTest, APostOverATornRecordNeverWritesOverWhatTheHostPostedSince) {
  for (bool host_posts : {false, true}) {
    SCOPED_TRACE(host_posts ? "the host posts behind the torn record" : "nobody writes");
    SetUp();
    // 40 bytes are less than a record, so the file still counts 120 whole records and the post is
    // planned for byte 9720, over the torn bytes.
    env.AddFile(kText, env.FileBytes(kText) + std::string(40, 'x'));
    lumi::PostPlans plans;
    Post({"mine"}, 2, &plans);
    const std::string host = fixture::MessageLines({"host line", "host end"});
    if (host_posts) {
      plat::Handle h = -1;
      ASSERT_EQ(env.Open(kText, true, &h), plat::kOk);
      // The host appends at the raw end of the file, byte 9760, which lies inside the 162 bytes
      // that the plan is about to fill.
      ASSERT_EQ(env.WriteAt(h, env.FileBytes(kText).size(), host.data(), host.size()), plat::kOk);
      env.Close(h);
    }
    const std::string before = env.FileBytes(kText);
    // The plan was made on a file of 9760 bytes. With the host's two records it has 9922, and that
    // must stop the post before its first byte.
    const int code = fixture::ExitCodeOf([&] { lumi::AppendPosts(plans); });
    if (host_posts) {
      EXPECT_EQ(code, 1);
      EXPECT_EQ(env.FileBytes(kText), before);
    } else {
      // -1 stands for a call that returned without ending the program.
      EXPECT_EQ(code, -1);
      // The two new records reach from 9720 to 9882 and so cover all 40 torn bytes.
      EXPECT_EQ(TextRecords(), 122u);
      EXPECT_EQ(Line(120), "mine");
    }
  }
}

TEST_F(MessageBaseTest, APlanWritesNoByteAndADroppedOneLeavesTheBase) {
  const std::string headers = env.FileBytes(kHeaders), text = env.FileBytes(kText);
  // A copy that outlives the plans, so that it can be compared after they are gone.
  lumi::PostPlan seen;
  {
    // The inner block drops the plans without AppendPosts. After it no file may be open and no
    // byte changed.
    lumi::PostPlans plans;
    Post({"a"}, 2, &plans);
    ASSERT_EQ(plans.posts.size(), 1u);
    seen = plans.posts[0].plan;
    EXPECT_EQ(env.FileBytes(kText), text);
  }
  EXPECT_EQ(env.open_handles(), 0);
  EXPECT_EQ(env.FileBytes(kText), text);
  EXPECT_EQ(env.FileBytes(kHeaders), headers);
  EXPECT_EQ(seen.text_size, text.size());
  EXPECT_EQ(seen.headers_size, headers.size());
  // The text offset equals the file size here because the file ends on a whole record; behind a
  // torn one it would be smaller.
  EXPECT_EQ(seen.text_offset, 120u * 81);
  EXPECT_EQ(seen.header_offset, 2u * 154);
  EXPECT_EQ(seen.text.size(), 2u * 81);  // the line and the empty line that ends the message
  EXPECT_EQ(Le32(seen.header, 146), 120);
  EXPECT_EQ(Le32(seen.header, 150), 122);
  // Posted at once, the same message appends exactly those bytes.
  Post({"a"});
  EXPECT_EQ(env.FileBytes(kText), text + seen.text);
  // Compares the header up to byte 146; the two text positions behind it were checked on the plan
  // above.
  EXPECT_EQ(env.FileBytes(kHeaders).substr(headers.size(), 146), seen.header.substr(0, 146));
}

}  // namespace
