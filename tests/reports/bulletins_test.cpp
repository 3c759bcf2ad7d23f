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
  EXPECT_EQ(env.FileBytes("/bbs/lumitor.asc").substr(0, 3), "\f\r\n");
}

TEST_F(BulletinsTest, FailuresAreReportedWithoutScreenOutput) {
  lumi::Settings.ScreenOutput = 0;
  env.read_only.insert("/bbs");
  lumi::WriteBulletins();
  EXPECT_EQ(env.console, "Cannot create lumitor.ans.\n");
  lumi::Settings.MakeAnsi = 0;
  env.console.clear();
  lumi::WriteBulletins();
  EXPECT_EQ(env.console, "Cannot create lumitor.asc.\n");
  // Nothing is left pending for a later check to trip over.
  EXPECT_EQ(plat::IoResult(), 0);
}

}  // namespace
