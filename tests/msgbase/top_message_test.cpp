// The weekly top message against the fake platform: when it is made, and its progress line.
#include "msgbase/top_message.h"

#include <gtest/gtest.h>

#include "fake_platform_test.h"

#include "console/credits.h"
#include "fixtures.h"
#include "dos/dos.h"
#include "os/fake_env.h"
#include "ranking/ranking.h"
#include "settings/stored_area.h"

namespace {

// The message planned and posted, as the run does it.
void WriteTopMessage(const lumi::WeekFigures& week) {
  // WriteTopMessage leaves its work in the plans and AppendPosts then takes those same plans, so
  // the two calls must stay in this order.
  lumi::PostPlans plans;
  lumi::WriteTopMessage(plans, week);
  lumi::AppendPosts(plans);
}

class TopMessageTest : public fixture::FakePlatformTest {
 protected:
  void SetUp() override {
    FakePlatformTest::SetUp();
    env.AddFile("/bbs/express.cf0", fixture::ExpressCf0({{3, "CONF3"}}));
    // Conference 3 leads to the folder CONF3, and the text file starts empty, so whatever a test
    // finds in it was posted by that test.
    env.AddFile("/bbs/CONF3/msgbase/headers.dat", fixture::MessageHeader({}));
    env.AddFile("/bbs/CONF3/msgbase/msgtext.dat", "");
    lumi::Settings.MessageConference = 3;
  }
};

TEST_F(TopMessageTest, OffTouchesNothing) {
  lumi::Settings.MakeMessage = 0;
  env.Remove("/bbs/express.cf0");  // would end the program if it were looked for
  WriteTopMessage(ranking);
  EXPECT_EQ(env.console, "");
  EXPECT_EQ(env.FileBytes("/bbs/CONF3/msgbase/msgtext.dat"), "");
}

TEST_F(TopMessageTest, ProgressLineAndTheSameTextWhateverTheBulletinLayout) {
  ranking.WeekUploadMegs = -5;
  WriteTopMessage(ranking);
  EXPECT_EQ(env.console, "\xFE Making message in Conference 3.\n");
  std::string first = env.FileBytes("/bbs/CONF3/msgbase/msgtext.dat");
  // Twenty lines of 81 bytes make 1620. The line checked next starts at 15 * 81 = 1215, which is
  // the sixteenth.
  EXPECT_EQ(first.size(), 20u * 81);
  EXPECT_EQ(fixture::Text(first, 15 * 81, 80), " Total Week Uploads   : [-5] Megs.");

  // Both message files go back to their first state, since a second post behind the first one
  // would make the whole-file comparison below fail.
  env.AddFile("/bbs/CONF3/msgbase/headers.dat", fixture::MessageHeader({}));
  env.AddFile("/bbs/CONF3/msgbase/msgtext.dat", "");
  lumi::Settings.ShowUploaders = 1;
  lumi::Settings.ShowDownloaders = 1;
  lumi::Settings.ShowBoth = 0;
  lumi::ShowProgress = false;
  env.console.clear();
  WriteTopMessage(ranking);
  EXPECT_EQ(env.console, "");
  EXPECT_EQ(env.FileBytes("/bbs/CONF3/msgbase/msgtext.dat"), first);
}

}  // namespace
