#include "reports/bulletins.h"

#include <gtest/gtest.h>

#include "fake_platform_test.h"

#include "console/credits.h"
#include "platform/fake_env.h"
#include "settings/stored_area.h"

namespace {

class BulletinsTest : public fixture::FakePlatformTest {
 protected:
  void SetUp() override {
    FakePlatformTest::SetUp();
  }
};

TEST_F(BulletinsTest, ProgressLinesOnlyWithShowProgress) {
  lumi::WriteBulletins();
  EXPECT_EQ(env.console, "\xFE Making Ansi file.\n\xFE Making Ascii file.\n");
  env.console.clear();
  lumi::ShowProgress = false;
  lumi::WriteBulletins();
  EXPECT_EQ(env.console, "");
  lumi::SwapInBulletins();
  EXPECT_EQ(env.FileBytes("/bbs/lumitor.asc").substr(0, 3), "\f\r\n");
}

TEST_F(BulletinsTest, TheOldFilesStayUntilTheSwapAndKeepTheirCase) {
  env.AddFile("/bbs/LUMITOR.ANS", "old ans");
  std::vector<std::pair<lumi::BulletinStep, lumi::StagedBulletin>> guarded;
  lumi::SetBulletinGuard([&](lumi::BulletinStep step, const lumi::StagedBulletin& b) {
    // Called before the step: the new file is not written yet, the old one has no backup yet.
    if (step == lumi::BulletinStep::Stage) {
      EXPECT_FALSE(env.HasFile("/bbs/" + b.staged));
    }
    EXPECT_FALSE(env.HasFile("/bbs/" + b.backup));
    guarded.push_back({step, b});
  });
  lumi::WriteBulletins();
  EXPECT_EQ(env.FileBytes("/bbs/LUMITOR.ANS"), "old ans");
  EXPECT_FALSE(env.HasFile("/bbs/lumitor.asc"));
  const std::string ans = env.FileBytes("/bbs/LUMITOR.ANS.new");
  lumi::SwapInBulletins();
  lumi::SetBulletinGuard({});
  ASSERT_EQ(guarded.size(), 4u);
  EXPECT_EQ(guarded[0].second.final, "LUMITOR.ANS");
  EXPECT_EQ(guarded[0].second.staged, "LUMITOR.ANS.new");
  EXPECT_EQ(guarded[2].first, lumi::BulletinStep::Swap);
  EXPECT_TRUE(guarded[2].second.had_old);
  EXPECT_FALSE(guarded[3].second.had_old);
  // The new files have the names; the old one keeps its backup name until the run is complete.
  EXPECT_EQ(env.FileBytes("/bbs/LUMITOR.ANS"), ans);
  EXPECT_FALSE(env.HasFile("/bbs/lumitor.ans"));
  EXPECT_FALSE(env.HasFile("/bbs/LUMITOR.ANS.new"));
  EXPECT_EQ(env.FileBytes("/bbs/LUMITOR.ANS.old"), "old ans");
  EXPECT_TRUE(env.HasFile("/bbs/lumitor.asc"));
  lumi::RemoveBulletinBackups();
  EXPECT_FALSE(env.HasFile("/bbs/LUMITOR.ANS.old"));

  // Dropped instead of swapped in: the files stay, the new ones go.
  lumi::WriteBulletins();
  lumi::DropStagedBulletins();
  EXPECT_EQ(env.FileBytes("/bbs/LUMITOR.ANS"), ans);
  EXPECT_FALSE(env.HasFile("/bbs/LUMITOR.ANS.new"));
  EXPECT_FALSE(env.HasFile("/bbs/lumitor.asc.new"));
}

TEST_F(BulletinsTest, AFailureIsReportedAndEndsTheRun) {
  lumi::ShowProgress = false;
  env.read_only.insert("/bbs");
  EXPECT_THROW(lumi::WriteBulletins(), plat::FatalExit);
  EXPECT_EQ(env.console, "Cannot create lumitor.ans.\n");
  lumi::Settings.MakeAnsi = 0;
  env.console.clear();
  EXPECT_THROW(lumi::WriteBulletins(), plat::FatalExit);
  EXPECT_EQ(env.console, "Cannot create lumitor.asc.\n");
  // Nothing is left pending for a later check to trip over.
  EXPECT_EQ(plat::IoResult(), 0);
}

}  // namespace
