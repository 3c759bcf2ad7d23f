// picshow and picattach, started with standard descriptors closed, put /dev/null on them first.
#include <gtest/gtest.h>

#include "../support/closed_descriptors.h"
#include "host.h"

namespace {

TEST(StandardDescriptors, ClosedOnesAreReopenedOnDevNull) {
  for (const std::vector<int>& closed : fixture::kClosedDescriptorCases) {
    std::string what;
    for (int fd : closed) what += std::to_string(fd) + " ";
    EXPECT_EQ(fixture::ReopenInChild(closed, picshow::host::ReopenClosedStandardDescriptors), 0) << "closed: " << what;
  }
}

}  // namespace
