// Putting the week baselines back after a fatal end of the weekly run.
#include "run/baseline_restore.h"

#include <gtest/gtest.h>

#include "fake_platform_test.h"

#include "fixtures.h"
#include "platform/dos.h"
#include "platform/fake_env.h"
#include "run/run_state.h"
#include "settings/stored_area.h"
#include "users/user_file.h"

namespace {

class BaselineRestoreTest : public fixture::FakePlatformTest {
 protected:
  void SetUp() override {
    FakePlatformTest::SetUp();
  }
};

TEST_F(BaselineRestoreTest, DeltasBecomeBaselinesAgain) {
  // The week calculation has left deltas; the second user was rewarded 500 on his upload since.
  const std::vector<fixture::User> week = {
      {"ONE", "", 1000, 2000, 300, 400, 0, 0},
      {"TWO", "", -2147483647 - 1, 10, 5, -20, 0, 0},  // wrapping arithmetic
  };
  const std::vector<fixture::User> want = {
      {"ONE", "", 1000, 2000, 700, 1600, 0, 0},
      {"TWO", "", -2147483647 - 1, 10, 2147483643, 30, 0, 0},
  };
  env.AddFile("/bbs/users.dat", fixture::UsersDat(week) + "partial");
  ASSERT_TRUE(lumi::OpenUserFile(lumi::Run.UserFile));
  lumi::Run.UserFile.position = 1;

  lumi::RestoreWeekBaselines();  // not in the window: nothing happens
  EXPECT_EQ(env.FileBytes("/bbs/users.dat"), fixture::UsersDat(week) + "partial");

  lumi::Run.DeltaRecords = 2;
  lumi::RestoreWeekBaselines();
  EXPECT_EQ(env.FileBytes("/bbs/users.dat"), fixture::UsersDat(want) + "partial");
  EXPECT_EQ(lumi::Run.DeltaRecords, 0u);
  EXPECT_EQ(env.console, "");
  EXPECT_EQ(plat::IoResult(), 0);
}

TEST_F(BaselineRestoreTest, OnlyTheRecordsTurnedSoFarAreRestored) {
  // The week calculation ended after the first record: the second still holds its real baselines.
  const std::vector<fixture::User> half = {
      {"ONE", "", 1000, 2000, 300, 400, 0, 0},
      {"TWO", "", 5000, 6000, 4000, 5000, 0, 0},
  };
  const std::vector<fixture::User> want = {
      {"ONE", "", 1000, 2000, 700, 1600, 0, 0},
      {"TWO", "", 5000, 6000, 4000, 5000, 0, 0},
  };
  env.AddFile("/bbs/users.dat", fixture::UsersDat(half));
  ASSERT_TRUE(lumi::OpenUserFile(lumi::Run.UserFile));
  lumi::Run.DeltaRecords = 1;
  lumi::RestoreWeekBaselines();
  EXPECT_EQ(env.FileBytes("/bbs/users.dat"), fixture::UsersDat(want));
}

TEST_F(BaselineRestoreTest, RecordsTheResetHasReachedStayReset) {
  // The reset failed after its first record: only the second still holds its deltas.
  const std::vector<fixture::User> half = {
      {"ONE", "", 1000, 2000, 1000, 2000, 0, 0},
      {"TWO", "", 5000, 6000, 1000, 1000, 0, 0},
  };
  const std::vector<fixture::User> want = {
      {"ONE", "", 1000, 2000, 1000, 2000, 0, 0},
      {"TWO", "", 5000, 6000, 4000, 5000, 0, 0},
  };
  env.AddFile("/bbs/users.dat", fixture::UsersDat(half));
  ASSERT_TRUE(lumi::OpenUserFile(lumi::Run.UserFile));
  lumi::Run.DeltaRecords = 2;
  lumi::Run.DeltaFirst = 1;
  lumi::RestoreWeekBaselines();
  EXPECT_EQ(env.FileBytes("/bbs/users.dat"), fixture::UsersDat(want));
}

}  // namespace
