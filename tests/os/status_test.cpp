// The one failure report of the project's own layers.
#include "os/status.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

std::string Printed(const plat::Status& s) {
  std::ostringstream out;
  PrintTo(s, &out);
  return out.str();
}

TEST(Status, SuccessHasNoCodeAndNoCause) {
  for (const plat::Status& s : {plat::Status(), plat::Status::Code(plat::kOk)}) {
    EXPECT_TRUE(s.ok());
    EXPECT_TRUE(static_cast<bool>(s));
    EXPECT_EQ(s.code(), plat::kOk);
    EXPECT_EQ(s.cause(), "");
    EXPECT_TRUE(s == plat::kOk);
    EXPECT_TRUE(s == "");
    EXPECT_EQ(Printed(s), "ok");
  }
}

TEST(Status, AFailureKeepsItsCodeAndCause) {
  struct Case {
    plat::Status status;
    int code;
    std::string cause;
    std::string printed;
  };
  const Case cases[] = {
      {plat::Status::Code(plat::kDiskWrite), plat::kDiskWrite, "", "code 101"},
      {plat::Status(plat::kInvalidFormat, "x has no settings section"), plat::kInvalidFormat,
       "x has no settings section", "code 11: x has no settings section"},
      {plat::Refused("lumitor.jnl belongs to user 7"), plat::kAccessDenied, "lumitor.jnl belongs to user 7",
       "code 5: lumitor.jnl belongs to user 7"},
      // A cause without a code is still a failure.
      {plat::Status(plat::kOk, "refused"), plat::kAccessDenied, "refused", "code 5: refused"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.status.ok()) << c.printed;
    EXPECT_FALSE(static_cast<bool>(c.status)) << c.printed;
    EXPECT_EQ(c.status.code(), c.code);
    EXPECT_EQ(c.status.cause(), c.cause);
    EXPECT_TRUE(c.status == c.code);
    EXPECT_FALSE(c.status == plat::kOk);
    EXPECT_TRUE(c.status == c.cause);
    EXPECT_EQ(Printed(c.status), c.printed);
  }
}

// Success stays as small as its code: the cause is an empty string, which holds nothing on the heap.
TEST(Status, SuccessCostsNoAllocation) {
  plat::Status s;
  EXPECT_EQ(s.cause().capacity(), std::string().capacity());
}

}  // namespace
