// Stop signals on the POSIX Env: while caught they are only recorded, the first one is kept, and
// letting them go forgets it.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>

#include "platform/env.h"
#include "platform/fake_env.h"
#include "platform/posix_env.h"

namespace {

TEST(PosixStopSignals, TheFirstCaughtSignalIsKeptUntilTheyAreLetGo) {
  auto env = plat::MakePosixEnv();
  EXPECT_EQ(env->StopSignal(), 0);
  env->CatchStopSignals(true);
  EXPECT_EQ(env->StopSignal(), 0);
  ASSERT_EQ(raise(SIGTERM), 0);  // the test goes on: the signal is only recorded
  EXPECT_EQ(env->StopSignal(), SIGTERM);
  for (int later : {SIGINT, SIGHUP, SIGQUIT}) ASSERT_EQ(raise(later), 0);
  EXPECT_EQ(env->StopSignal(), SIGTERM);
  env->CatchStopSignals(false);
  EXPECT_EQ(env->StopSignal(), 0);
  // Caught anew, nothing has arrived yet.
  env->CatchStopSignals(true);
  EXPECT_EQ(env->StopSignal(), 0);
  env->CatchStopSignals(false);
}

TEST(FakeStopSignals, ASignalCountsOnlyWhileCaught) {
  plat::FakeEnv env;
  env.stop_signal = SIGTERM;
  EXPECT_EQ(env.StopSignal(), 0);
  env.CatchStopSignals(true);
  env.stop_signal = SIGHUP;
  EXPECT_EQ(env.StopSignal(), SIGHUP);
  env.CatchStopSignals(false);
  env.CatchStopSignals(true);
  EXPECT_EQ(env.StopSignal(), 0);  // letting them go forgot it
}

}  // namespace
