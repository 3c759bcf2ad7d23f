/*
 * Pins the exact console text and exit codes of the I/O error reports, fatal ends, progress lines
 * and credits, on a fake platform that collects its output in env.console. The tests set up a
 * pending I/O result, a fault or a file's owner, call the function and compare the whole text.
 * env.console grows until a test clears it, so the tables that check it clear it for each case,
 * while other checks expect the earlier lines again.
 */
#include <gtest/gtest.h>

#include "fake_platform_test.h"

#include <string>

#include "console/credits.h"
#include "console/io_errors.h"
#include "console/output.h"
#include "fixtures.h"
#include "dos/dos.h"
#include "os/fake_env.h"
#include "os/fault_env.h"
#include "scoped_faults.h"
#include "fatal_end.h"

namespace {

class ConsoleTest : public fixture::FakePlatformTest {
 protected:
  void SetUp() override {
    FakePlatformTest::SetUp();
  }

};

TEST_F(ConsoleTest, IoErrorTextsCoverTheirCodesOnly) {
  // The count over 0 to 999 notices a text added or lost at a code that is not named here. The
  // list below probes codes that must stay empty, such as 19 right after 18 and 217 right after
  // 216.
  int with_text = 0;
  for (int code = 0; code < 1000; ++code)
    if (!lumi::IoErrorText(code).empty()) ++with_text;
  EXPECT_EQ(with_text, 46);
  for (int code : {0, 7, 11, 13, 14, 19, 99, 107, 149, 153, 155, 163, 199, 217})
    EXPECT_EQ(lumi::IoErrorText(code), "") << code;
  EXPECT_EQ(lumi::IoErrorText(18), "No more files.");
  EXPECT_EQ(lumi::IoErrorText(158), "Sector Not Found.");
  EXPECT_EQ(lumi::IoErrorText(216), "General Protection fault.");
}

TEST_F(ConsoleTest, ReportIoErrorWritesThePendingResultOnceAndGoesOn) {
  lumi::ReportIoError();  // nothing pending
  EXPECT_EQ(env.console, "");

  plat::SetIoResult(7);  // no text: nothing written, but taken
  lumi::ReportIoError();
  EXPECT_EQ(env.console, "");
  EXPECT_EQ(plat::IoResult(), 0);

  plat::SetIoResult(2);
  lumi::ReportIoError();
  lumi::ReportIoError();  // the first call took it
  EXPECT_EQ(env.console, "File not found.\n");

  // Whatever ShowProgress says.
  lumi::ShowProgress = false;
  plat::SetIoResult(150);
  lumi::ReportIoError();
  EXPECT_EQ(env.console, "File not found.\nDisk is write-protected.\n");
}

TEST_F(ConsoleTest, ReportIoErrorAfterReadingTheHostConfiguration) {
  const std::string cf0 = fixture::ExpressCf0({{2, "CONF2"}});
  struct Case {
    const char* what;
    std::string file;
    plat::FileOp fail;
    int code;
    size_t missing;
    std::string line;
  };
  // With code 0 FailNth is not called, so FileOp::Size in those rows is only a filler. The first
  // row fails because its file is cut to 5000 bytes, the second because a read comes one byte
  // short.
  const Case cases[] = {
      {"a file shorter than the record", cf0.substr(0, 5000), plat::FileOp::Size, 0, 0, "Disk read error.\n"},
      {"a short read", cf0, plat::FileOp::Size, 0, 1, "Disk read error.\n"},
      {"a failed read", cf0, plat::FileOp::ReadAt, plat::kAccessDenied, 0, "File access denied.\n"},
      {"a whole record", cf0, plat::FileOp::Size, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    env.console.clear();
    env.AddFile("EXPRESS.CF0", c.file);
    fixture::ScopedFaults faults(env);
    if (c.missing) faults.ShortReadNth(1, c.missing);
    if (c.code) faults.FailNth(c.fail, 1, c.code);
    plat::RecordFile f;
    std::string record(cf0.size(), '\0');
    ASSERT_TRUE(plat::OpenRecordFile(f, "express.cf0", static_cast<uint32_t>(cf0.size()), false));
    plat::ReadRecord(f, record.data());
    lumi::ReportIoError();
    // Must add nothing, since the first call took the result: the line is expected once.
    lumi::ReportIoError();
    plat::CloseFile(f);
    EXPECT_EQ(env.console, c.line);
    EXPECT_EQ(plat::IoResult(), 0);
  }
}

TEST_F(ConsoleTest, RunErrorEndsTheProgramWithTheCode) {
  struct Case {
    int code;
    std::string line;
  };
  // Code 7 has no text, so its line ends after the number, without a colon.
  for (const Case& c : {Case{100, "Runtime error 100: Disk read error.\n"}, Case{203, "Runtime error 203: Heap overflow error.\n"},
                        Case{7, "Runtime error 7\n"}}) {
    env.console.clear();
    EXPECT_EQ(fixture::ExitCodeOf([&c] { lumi::RunError(c.code); }), c.code);
    EXPECT_EQ(env.console, c.line);
  }
  // An unchecked operation that worked says nothing; one that failed ends with its code.
  env.console.clear();
  lumi::Must(true);
  EXPECT_EQ(env.console, "");
  plat::RecordFile f;
  // The failed open returns false and leaves 2 pending; Must ends the program with that code.
  EXPECT_EQ(fixture::ExitCodeOf([&f] { lumi::Must(plat::OpenRecordFile(f, "nothere.dat", 1)); }), 2);
  EXPECT_EQ(env.console, "Runtime error 2: File not found.\n");
}

// Why a file cannot be made in its folder, as the running user finds the folder: uid 43210, which
// has no name on the host, so that the line shows the number.
TEST_F(ConsoleTest, TheCauseOfAFileThatCannotBeMade) {
  struct Case {
    const char* what;
    void (*set_up)(plat::FakeEnv&);
    std::string line;
  } cases[] = {
      {"a folder at the name", [](plat::FakeEnv& e) { e.AddDir("/bbs/lumitor.ans"); },
       "lumitor.ans is a folder, not a file."},
      {"another user's file in a sticky folder",
       [](plat::FakeEnv& e) {
         e.AddFile("/bbs/lumitor.ans", "old");
         // File and folder are both writable for everyone, so the sticky bit in 01777 alone stops
         // user 43210, who owns neither.
         e.SetOwner("/bbs/lumitor.ans", 0, 0666);
         e.SetOwner("/bbs", 0, 01777);
       },
       "lumitor.ans belongs to user root in the sticky folder /bbs, where only its owner may replace it."},
      {"a folder of another user that only its owner may write", [](plat::FakeEnv& e) { e.SetOwner("/bbs", 0, 0755); },
       "lumitor.ans cannot be made in /bbs: the folder is not writable for user 43210 (owned by root, mode 0755)."},
      {"a folder of its own without write permission", [](plat::FakeEnv& e) { e.SetOwner("/bbs", 43210, 0555); },
       "lumitor.ans cannot be made in /bbs: the folder is not writable for user 43210 (owned by 43210, mode 0555)."},
      {"nothing in the way", [](plat::FakeEnv&) {}, ""},
      {"a folder that a group may write is not judged", [](plat::FakeEnv& e) { e.SetOwner("/bbs", 0, 0775); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh Env for each case keeps one case's owners and modes out of the next. It starts from
    // a /bbs that the user owns and may write, so set_up changes only what its case is about.
    plat::FakeEnv e;
    e.user_id = 43210;
    plat::SetEnv(&e);
    e.SetOwner("/bbs", 43210, 0755);
    c.set_up(e);
    EXPECT_EQ(lumi::CreateCauseLine("lumitor.ans"), c.line);
    // Puts the fixture's Env back before e is destroyed at the end of this turn.
    plat::SetEnv(&env);
  }
}

TEST_F(ConsoleTest, ProgressLinesOnlyWithShowProgressFatalLinesAlways) {
  lumi::Progress("Closing files.");
  lumi::ShowProgress = false;
  lumi::Progress("Reseting users");
  EXPECT_EQ(fixture::ExitCodeOf([] { lumi::Fatal("Can't find users.dat."); }), 1);
  // The space after \xFE also ends the hex escape; a C straight after it would be read as another
  // digit. The line sent with ShowProgress off is missing, the fatal one is not.
  EXPECT_EQ(env.console, "\xFE Closing files.\nCan't find users.dat.\n");
}

TEST_F(ConsoleTest, ShowCredits) {
  const std::string block =
      "\nLumitor Uploaders for Pce 1.x\n\nCoder    : Quennick\nDesigner : Quennick\nGroup    : V O R T A S\n"
      "Version  : " + std::string("3.0") + "\n";
  struct Case {
    bool detection;
    bool vga;
    std::string tail;
  };
  const Case cases[] = {
      {false, true, "\n"},
      {true, false, "\nDetected a 486\n\n"},
      {true, true, "\nDetected a 486\nDetected a VGA Card\n\n"},
  };
  for (const Case& c : cases) {
    env.console.clear();
    // true_color decides whether a VGA card is reported. The first case sets it with detection
    // off, to show that detection governs both lines.
    env.true_color = c.vga;
    lumi::ShowCredits(c.detection);
    EXPECT_EQ(env.console, block + c.tail);
  }
  EXPECT_EQ(lumi::DetectProcessor(), 4);
}

}  // namespace
