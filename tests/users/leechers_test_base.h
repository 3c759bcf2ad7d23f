// A fake board whose leechers.dat the test writes, and the list a start holds of it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dos/dos.h"
#include "fake_platform_test.h"
#include "users/exclusion_list.h"

namespace fixture {

class LeechersTest : public FakePlatformTest {
 protected:
  void Leechers(const std::string& bytes) {
    env.AddFile("leechers.dat", bytes);
    leechers->LeechersOpen = plat::OpenTextFile(leechers->LeechersFile, "leechers.dat");
    ASSERT_TRUE(leechers->LeechersOpen);
  }
  // A list as a start that has not opened it holds it.
  void ClearList() { leechers = std::make_unique<lumi::ExclusionList>(); }
  void TearDown() override {
    leechers.reset();
    FakePlatformTest::TearDown();
  }

  std::unique_ptr<lumi::ExclusionList> leechers = std::make_unique<lumi::ExclusionList>();
};

}  // namespace fixture
