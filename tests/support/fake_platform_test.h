// The base of unit tests that run on the fake platform: the built-in settings, progress lines on, an
// empty ranking, and nothing pending.
#pragma once

#include <gtest/gtest.h>

#include "console/credits.h"
#include "console/output.h"
#include "dos/dos.h"
#include "os/fake_env.h"
#include "ranking/ranking.h"
#include "settings/stored_area.h"

namespace fixture {

class FakePlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetEnv(&env);
    plat::IoResult();
    lumi::StoredArea = lumi::DefaultStoredArea;
    lumi::ShowProgress = true;
    ranking = lumi::Ranking{};
  }
  void TearDown() override {
    // A test may have put a wrapper in front of the fake; files close through the fake itself.
    plat::SetEnv(&env);
    plat::SetEnv(nullptr);
  }

  plat::FakeEnv env;
  // The week's ranking that a test's steps rank into and report.
  lumi::Ranking ranking;
};

}  // namespace fixture
