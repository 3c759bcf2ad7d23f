#include "reports/bulletins.h"

#include <gtest/gtest.h>

#include "fake_platform_test.h"

#include "console/credits.h"
#include "platform/fake_env.h"
#include "run/run_state.h"
#include "settings/stored_area.h"

namespace {

class BulletinsTest : public fixture::FakePlatformTest {
 protected:
  void SetUp() override {
    FakePlatformTest::SetUp();
  }
};

TEST_F(BulletinsTest, ProgressLinesOnlyWithScreenOutput) {
  lumi::WriteBulletins();
  EXPECT_EQ(env.console, "\xFE Making Ansi file.\n\xFE Making Ascii file.\n");
  env.console.clear();
  lumi::Settings.ScreenOutput = 0;
  lumi::WriteBulletins();
  EXPECT_EQ(env.console, "");
  EXPECT_TRUE(lumi::PublishBulletins());
  EXPECT_EQ(env.FileBytes("/bbs/lumitor.asc").substr(0, 3), "\f\r\n");
}

TEST_F(BulletinsTest, TheOldFilesStayUntilThePublishAndKeepTheirCase) {
  env.AddFile("/bbs/LUMITOR.ANS", "old ans");
  env.AddFile("/bbs/lumitor.asc", "old asc");
  std::vector<lumi::StagedBulletin> guarded;
  lumi::SetBulletinGuard([&](const lumi::StagedBulletin& b) {
    EXPECT_FALSE(env.HasFile(b.staged));
    guarded.push_back(b);
  });
  lumi::WriteBulletins();
  lumi::SetBulletinGuard({});
  ASSERT_EQ(guarded.size(), 2u);
  EXPECT_EQ(guarded[0].final, "LUMITOR.ANS");
  EXPECT_EQ(guarded[0].staged, "LUMITOR.ANS.new");
  EXPECT_EQ(env.FileBytes("/bbs/LUMITOR.ANS"), "old ans");
  EXPECT_EQ(env.FileBytes("/bbs/lumitor.asc"), "old asc");
  const std::string asc = env.FileBytes("/bbs/lumitor.asc.new");
  EXPECT_TRUE(lumi::PublishBulletins());
  EXPECT_EQ(env.FileBytes("/bbs/lumitor.asc"), asc);
  EXPECT_NE(env.FileBytes("/bbs/LUMITOR.ANS"), "old ans");
  EXPECT_FALSE(env.HasFile("/bbs/lumitor.ans"));
  EXPECT_FALSE(env.HasFile("/bbs/LUMITOR.ANS.new"));

  // Dropped instead of published: the old files stay, the new ones go.
  lumi::WriteBulletins();
  lumi::DropStagedBulletins();
  EXPECT_EQ(env.FileBytes("/bbs/lumitor.asc"), asc);
  EXPECT_FALSE(env.HasFile("/bbs/lumitor.asc.new"));
}

TEST_F(BulletinsTest, AFailureIsReportedAndEndsTheRun) {
  lumi::Settings.ScreenOutput = 0;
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
