#include "reports/bulletins.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fake_platform_test.h"

#include "console/credits.h"
#include "os/fake_env.h"
#include "os/fault_env.h"
#include "scoped_faults.h"
#include "settings/stored_area.h"
#include "journal/journal.h"
#include "journal/staged_file.h"

namespace {

class BulletinsTest : public fixture::FakePlatformTest {
 protected:
  void SetUp() override {
    FakePlatformTest::SetUp();
  }
  lumi::StagedFiles files;  // the test's run's
};

TEST_F(BulletinsTest, ProgressLinesOnlyWithShowProgress) {
  lumi::WriteBulletins(files, ranking);
  EXPECT_EQ(env.console, "\xFE Making Ansi file.\n\xFE Making Ascii file.\n");
  env.console.clear();
  lumi::ShowProgress = false;
  lumi::WriteBulletins(files, ranking);
  EXPECT_EQ(env.console, "");
  lumi::SwapInBulletins(files);
  EXPECT_EQ(env.FileBytes("/bbs/lumitor.asc").substr(0, 3), "\f\r\n");
}

TEST_F(BulletinsTest, TheOldFilesStayUntilTheSwapAndKeepTheirCase) {
  env.AddFile("/bbs/LUMITOR.ANS", "old ans");
  // Each step is journaled before it is taken: the new files when they are written, each swap
  // (with whether an old file was there) before the old file gets its second name. The names
  // beside a bulletin are DOS names, in the case its own has.
  lumi::RunJournal journal;
  journal.Begin(1);
  files.journal = &journal;
  lumi::WriteBulletins(files, ranking);
  EXPECT_EQ(env.FileBytes("/bbs/LUMITOR.ANS"), "old ans");
  EXPECT_FALSE(env.HasFile("/bbs/lumitor.asc"));
  const std::string ans = env.FileBytes("/bbs/LUMITOR.$AN");
  lumi::JournalContents written = lumi::DecodeJournal(env.FileBytes("/bbs/lumitor.jnl"));
  EXPECT_EQ(written.ops, (std::vector<lumi::JournalOp>{lumi::RemoveFile{"LUMITOR.$AN"}, lumi::RemoveFile{"lumitor.$as"}}));
  lumi::SwapInBulletins(files);
  lumi::JournalContents swapped = lumi::DecodeJournal(env.FileBytes("/bbs/lumitor.jnl"));
  journal.CommitByRename();
  lumi::JournalRemoveCommitted();
  ASSERT_EQ(swapped.ops.size(), 4u);
  EXPECT_EQ(swapped.ops[2], lumi::JournalOp(lumi::RenameBack{"LUMITOR.$AN", "LUMITOR.ANS", "LUMITOR.~AN", true}));
  EXPECT_EQ(swapped.ops[3], lumi::JournalOp(lumi::RenameBack{"lumitor.$as", "lumitor.asc", "lumitor.~as", false}));
  // The new files have the names; the old one keeps its backup name until the run is complete.
  EXPECT_EQ(env.FileBytes("/bbs/LUMITOR.ANS"), ans);
  EXPECT_FALSE(env.HasFile("/bbs/lumitor.ans"));
  EXPECT_FALSE(env.HasFile("/bbs/LUMITOR.$AN"));
  EXPECT_EQ(env.FileBytes("/bbs/LUMITOR.~AN"), "old ans");
  EXPECT_TRUE(env.HasFile("/bbs/lumitor.asc"));
  lumi::RemoveBulletinBackups(files);
  EXPECT_FALSE(env.HasFile("/bbs/LUMITOR.~AN"));

  // Dropped instead of swapped in: the files stay, the new ones go.
  lumi::WriteBulletins(files, ranking);
  lumi::DropStagedBulletins(files);
  EXPECT_EQ(env.FileBytes("/bbs/LUMITOR.ANS"), ans);
  EXPECT_FALSE(env.HasFile("/bbs/LUMITOR.$AN"));
  EXPECT_FALSE(env.HasFile("/bbs/lumitor.$as"));
}

// An earlier lumitor named the files beside a bulletin NAME.new and NAME.old: a completed run's
// leftovers under those names go too, and another user's is refused as before.
TEST_F(BulletinsTest, TheLongNamesThatAnEarlierLumitorLeftAreRemoved) {
  lumi::ShowProgress = false;
  env.AddFile("/bbs/lumitor.ans", "old ans");
  env.AddFile("/bbs/lumitor.ans.new", "stale new");
  env.AddFile("/bbs/lumitor.ans.old", "stale old");
  lumi::RunJournal journal;
  journal.Begin(1);
  files.journal = &journal;
  lumi::WriteBulletins(files, ranking);
  lumi::SwapInBulletins(files);
  journal.CommitByRename();
  lumi::JournalRemoveCommitted();
  lumi::RemoveBulletinBackups(files);
  for (const char* gone : {"/bbs/lumitor.ans.new", "/bbs/lumitor.ans.old", "/bbs/lumitor.$an", "/bbs/lumitor.~an"})
    EXPECT_FALSE(env.HasFile(gone)) << gone;
  EXPECT_NE(env.FileBytes("/bbs/lumitor.ans"), "old ans");
}

// A bulletin that can never be made is named with its cause and the run goes on: the other one is
// swapped in, the old file stays, and the name is kept for the start's exit code.
TEST_F(BulletinsTest, ABulletinThatCannotBeMadeIsNamedAndTheOtherGoesOn) {
  lumi::ShowProgress = false;
  struct Case {
    const char* what;
    std::function<void(plat::FakeEnv&)> block;
    std::string cause;
  } cases[] = {
      {"a folder at the name", [](plat::FakeEnv& e) { e.AddDir("/bbs/lumitor.ans"); }, "lumitor.ans is a folder, not a file.\n"},
      {"another user's file in a sticky folder",
       [](plat::FakeEnv& e) {
         e.AddFile("/bbs/lumitor.ans", "old");
         e.SetOwner("/bbs/lumitor.ans", 0, 0644);
         e.SetOwner("/bbs", 0, 01777);
       },
       "lumitor.ans belongs to user root in the sticky folder /bbs, where only its owner may replace it.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::FakeEnv e;
    plat::SetEnv(&e);
    c.block(e);
    files.not_created.clear();
    lumi::WriteBulletins(files, ranking);
    lumi::SwapInBulletins(files);
    lumi::RemoveBulletinBackups(files);
    EXPECT_EQ(e.console, "Cannot create lumitor.ans.\n" + c.cause);
    EXPECT_EQ(files.not_created, std::vector<std::string>{"lumitor.ans"});
    EXPECT_EQ(e.FileBytes("/bbs/lumitor.asc").substr(0, 3), "\f\r\n");
    EXPECT_FALSE(e.HasFile("/bbs/lumitor.$an"));
    EXPECT_FALSE(e.HasFile("/bbs/lumitor.~an"));
    if (e.HasFile("/bbs/lumitor.ans")) {
      EXPECT_EQ(e.FileBytes("/bbs/lumitor.ans"), "old");
    }
    plat::SetEnv(&env);
  }
  files.not_created.clear();
}

// The system refuses to rename the new file over the old one: the old one gets its name back, by
// a rename where its second name was made by one (the link refused), and the run goes on.
TEST_F(BulletinsTest, ARefusedSwapPutsTheOldFileBack) {
  lumi::ShowProgress = false;
  for (bool refuse_link : {false, true}) {
    SCOPED_TRACE(refuse_link ? "backup by rename" : "backup by link");
    plat::FakeEnv e;
    plat::SetEnv(&e);
    e.AddFile("/bbs/lumitor.ans", "old");
    {
      fixture::ScopedFaults faults(e);
      if (refuse_link) faults.FailNth(plat::FileOp::Link, 1, plat::kAccessDenied);
      // The rename over lumitor.ans (the backup's own, when the link is refused, is to lumitor.~an).
      faults.FailNth(plat::FileOp::Rename, 1, plat::kAccessDenied, "lumitor.ans");
      files.not_created.clear();
      lumi::WriteBulletins(files, ranking);
      lumi::SwapInBulletins(files);
      lumi::RemoveBulletinBackups(files);
    }
    EXPECT_EQ(e.console, "Cannot create lumitor.ans.\n");
    EXPECT_EQ(files.not_created, std::vector<std::string>{"lumitor.ans"});
    EXPECT_EQ(e.FileBytes("/bbs/lumitor.ans"), "old");
    EXPECT_FALSE(e.HasFile("/bbs/lumitor.$an"));
    EXPECT_FALSE(e.HasFile("/bbs/lumitor.~an"));
    EXPECT_EQ(e.FileBytes("/bbs/lumitor.asc").substr(0, 3), "\f\r\n");
    plat::SetEnv(&env);
  }
  files.not_created.clear();
}

TEST_F(BulletinsTest, AFailureIsReportedAndEndsTheRun) {
  lumi::ShowProgress = false;
  env.read_only.insert("/bbs");
  EXPECT_THROW(lumi::WriteBulletins(files, ranking), plat::FatalExit);
  EXPECT_EQ(env.console, "Cannot create lumitor.ans.\n");
  lumi::Settings.MakeAnsi = 0;
  env.console.clear();
  EXPECT_THROW(lumi::WriteBulletins(files, ranking), plat::FatalExit);
  EXPECT_EQ(env.console, "Cannot create lumitor.asc.\n");
  // Nothing is left pending for a later check to trip over.
  EXPECT_EQ(plat::IoResult(), 0);
}

}  // namespace
