#include <gtest/gtest.h>

#include "fake_platform_test.h"

#include <string>

#include "console/credits.h"
#include "console/io_errors.h"
#include "console/output.h"
#include "fixtures.h"
#include "platform/dos.h"
#include "platform/fake_env.h"
#include "platform/fault_env.h"
#include "scoped_faults.h"
#include "fatal_end.h"
#include "platform/version.h"

namespace {

class ConsoleTest : public fixture::FakePlatformTest {
 protected:
  void SetUp() override {
    FakePlatformTest::SetUp();
  }

};

TEST_F(ConsoleTest, IoErrorTextsCoverTheirCodesOnly) {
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
  EXPECT_EQ(fixture::ExitCodeOf([&f] { lumi::Must(plat::OpenRecordFile(f, "nothere.dat", 1)); }), 2);
  EXPECT_EQ(env.console, "Runtime error 2: File not found.\n");
}

TEST_F(ConsoleTest, ProgressLinesOnlyWithShowProgressFatalLinesAlways) {
  lumi::Progress("Closing files.");
  lumi::ShowProgress = false;
  lumi::Progress("Reseting users");
  EXPECT_EQ(fixture::ExitCodeOf([] { lumi::Fatal("Can't find users.dat."); }), 1);
  EXPECT_EQ(env.console, "\xFE Closing files.\nCan't find users.dat.\n");
}

TEST_F(ConsoleTest, ShowCredits) {
  lumi::SetCreditTexts();
  const std::string block =
      "\nLumitor Uploaders for Pce 1.x\n\nCoder    : Quennick\nDesigner : Quennick\nGroup    : V O R T A S\n"
      "Version  : " + std::string(plat::kVersion) + "\n";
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
    env.true_color = c.vga;
    lumi::ShowCredits(c.detection);
    EXPECT_EQ(env.console, block + c.tail);
  }
  EXPECT_EQ(lumi::DetectProcessor(), 4);
}

}  // namespace
