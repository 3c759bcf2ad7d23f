// Started with standard descriptors closed, the program puts /dev/null on them before any file is
// opened, so that no file of the BBS takes the place of the console.
#include <gtest/gtest.h>

#include "closed_descriptors.h"
#include "os/posix_env.h"

namespace {

TEST(StandardDescriptors, ClosedOnesAreReopenedOnDevNull) {
  for (const std::vector<int>& closed : fixture::kClosedDescriptorCases) {
    std::string what;
    for (int fd : closed) what += std::to_string(fd) + " ";
    EXPECT_EQ(fixture::ReopenInChild(closed, plat::ReopenClosedStandardDescriptors), 0) << "closed: " << what;
  }
}

}  // namespace
