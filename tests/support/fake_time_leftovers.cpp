// Linked into every test binary: each test process starts and ends with libfaketime's leftovers of
// gone processes removed. The sweeps kill runs by the hundred, and each killed run leaves its two
// files in /dev/shm under its process id.
#include <gtest/gtest.h>

#include "bbs_run.h"

namespace {

class FakeTimeLeftovers : public ::testing::Environment {
 public:
  void SetUp() override { fixture::ForgetGoneFakeTimes(); }
  void TearDown() override { fixture::ForgetGoneFakeTimes(); }
};

[[maybe_unused]] ::testing::Environment* const kFakeTimeLeftovers =
    ::testing::AddGlobalTestEnvironment(new FakeTimeLeftovers);

}  // namespace
