#include "settings/stored_area.h"

#include <gtest/gtest.h>

#include "fake_platform_test.h"

#include <cstring>
#include <string>
#include <vector>

#include "fake_image.h"
#include "dos/dos.h"
#include "os/fake_env.h"
#include "os/fault_env.h"
#include "scoped_faults.h"
#include "fatal_end.h"

namespace {

using fixture::kImageAreaOffset;

class StoredAreaTest : public fixture::FakePlatformTest {
 protected:
  void SetUp() override {
    FakePlatformTest::SetUp();
    fixture::InstallFakeImage(env);
    pristine = fixture::ImageBytes(env);
  }

  // The image bytes that differ from the pristine image, as offsets.
  std::string Changed() const {
    std::string now = fixture::ImageBytes(env);
    std::string out;
    for (size_t i = 0; i < now.size(); ++i)
      if (now[i] != pristine[i]) out += std::to_string(i) + " ";
    return out;
  }

  std::string pristine;
};

TEST_F(StoredAreaTest, DefaultsOfANewExecutable) {
  const lumi::StoredAreaBlock& a = lumi::DefaultStoredArea;
  const lumi::SettingsBlock& s = a.Settings;
  EXPECT_EQ(a.LastRunDate.get(), 0);
  EXPECT_EQ(a.Reserved0[0] | a.Reserved0[1] | a.Reserved1[0] | a.Reserved1[1], 0);
  EXPECT_EQ((std::vector<int>{s.RunDay, s.MakeMessage, s.MessageConference, s.MessagePrivate, s.MessageWeekMegs,
                              s.MakeFiles, s.MakeAnsi, s.MakeAscii, s.FileWeekMegs, s.GiveReward, s.WinnerMessage,
                              s.WinnerConference, s.WinnerPrivate, s.ScreenOutput, s.ShowUploaders,
                              s.ShowDownloaders, s.ShowBoth}),
            (std::vector<int>{1, 1, 2, 0, 1, 1, 1, 1, 1, 0, 0, 2, 0, 1, 0, 0, 1}));
  EXPECT_EQ(s.MessageFrom.str(), "Sysop");
  EXPECT_EQ(s.MessageTo.str(), "EALL");
  EXPECT_EQ(s.MessageSubject.str(), "Lumitor Upload & Downloaders");
  EXPECT_EQ(s.RewardMode.str(), "TAKE");
  EXPECT_EQ(s.RewardTarget.str(), "DOWNLOAD");
  EXPECT_EQ(s.RewardAmount.str(), "UL10*2");
  EXPECT_EQ(s.WinnerFrom.str(), "Sysop");
  EXPECT_EQ(s.WinnerTo.str(), "EALL");
  EXPECT_EQ(s.WinnerSubject.str(), "The Winner!");
  // The live area starts out as the defaults: they are its initial bytes.
  EXPECT_EQ(&lumi::Settings, &lumi::StoredArea.Settings);
}

TEST_F(StoredAreaTest, LastRunDateIsWrittenByItselfOverItsOwnFourBytes) {
  lumi::StoredArea.LastRunDate.set(0x58650820);
  lumi::Settings.RunDay = 5;  // changed in memory only; must not reach the file
  lumi::StoreInExecutable(&lumi::StoredArea.LastRunDate, sizeof lumi::StoredArea.LastRunDate);
  EXPECT_EQ(Changed(), "1026 1027 1028 1029 ");
  EXPECT_EQ(env.image[kImageAreaOffset + 2], 0x20);
  EXPECT_EQ(env.image[kImageAreaOffset + 3], 0x08);
  EXPECT_EQ(env.image[kImageAreaOffset + 4], 0x65);
  EXPECT_EQ(env.image[kImageAreaOffset + 5], 0x58);
  EXPECT_EQ(env.console, "");
}

TEST_F(StoredAreaTest, SettingsAreWrittenAsOneBlockWithoutLastRunDate) {
  lumi::StoredArea.LastRunDate.set(0x58650820);  // must not reach the file
  lumi::Settings.RunDay = 2;
  lumi::Settings.ShowBoth = 0;  // the last byte of the block
  lumi::Settings.MessageFrom = "Al";  // shorter: the older characters stay behind the length
  lumi::StoreInExecutable(&lumi::Settings, sizeof lumi::Settings);
  std::string now = fixture::ImageBytes(env);
  EXPECT_EQ(now.substr(0, kImageAreaOffset + 8), pristine.substr(0, kImageAreaOffset + 8));
  EXPECT_EQ(now.substr(kImageAreaOffset + 481), pristine.substr(kImageAreaOffset + 481));
  EXPECT_EQ(std::memcmp(now.data() + kImageAreaOffset + 8, &lumi::Settings, 473), 0);
  EXPECT_EQ(now.substr(kImageAreaOffset + 8 + 3, 6), std::string("\x02" "Alsop", 6));
  EXPECT_EQ(Changed(), "1032 1035 1036 1037 1504 ");

  // Saving again without a change writes the same bytes.
  lumi::StoreInExecutable(&lumi::Settings, sizeof lumi::Settings);
  EXPECT_EQ(fixture::ImageBytes(env), now);
}

TEST_F(StoredAreaTest, EveryFailedStepEndsTheProgramWithItsPosition) {
  struct Case {
    int code;
    uint16_t position;
  };
  const Case cases[] = {{5, 1}, {100, 2}, {11, 3}, {100, 4}, {101, 5}};
  lumi::StoredArea.LastRunDate.set(0x58650820);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    env.console.clear();
    fixture::ScopedFaults faults(env);
    faults.FailImageStoreNth(1, c.position, c.code);
    const int exit_code = fixture::ExitCodeOf([] { lumi::StoreInExecutable(&lumi::StoredArea.LastRunDate, 4); });
    EXPECT_EQ(exit_code, c.code);
    EXPECT_EQ(env.console, "Terminated with error " + std::to_string(c.code) + " from position " +
                               std::to_string(c.position) + "\n\n");
    EXPECT_EQ(Changed(), "");
    EXPECT_EQ(plat::IoResult(), 0);  // nothing is left pending
    EXPECT_EQ(faults.Calls(plat::FileOp::ImageStore), 1);
  }
}

// The write-back in two halves: the copy holds the bytes and the executable changes only when the
// copy takes its place; a dropped copy, or a refused one, changes nothing, and a commit without a
// copy fails. The fault of a write-back hits its first half, before anything changes.
TEST_F(StoredAreaTest, APreparedWriteBackChangesTheExecutableOnlyAtItsCommit) {
  lumi::StoredArea.LastRunDate.set(0x58650820);
  std::vector<std::string> folders;
  lumi::PrepareStoreInExecutable(&lumi::StoredArea.LastRunDate, 4);
  EXPECT_EQ(Changed(), "");
  lumi::CommitStoreInExecutable(&folders);
  EXPECT_EQ(Changed(), "1026 1027 1028 1029 ");
  EXPECT_TRUE(folders.empty());  // the fake's executable lies in the working folder

  lumi::StoredArea.LastRunDate.set(0);
  lumi::PrepareStoreInExecutable(&lumi::StoredArea.LastRunDate, 4);
  lumi::DropExecutableCopy();
  std::string hint, folder;
  EXPECT_EQ(env.ImageCommit(&folder, &hint), plat::kInvalidHandle);
  EXPECT_EQ(Changed(), "1026 1027 1028 1029 ");

  env.console.clear();
  fixture::ScopedFaults faults(env);
  faults.FailImageStoreNth(1, 3, 11);
  EXPECT_EQ(fixture::ExitCodeOf([] { lumi::PrepareStoreInExecutable(&lumi::StoredArea.LastRunDate, 4); }), 11);
  EXPECT_EQ(env.console, "Terminated with error 11 from position 3\n\n");
  EXPECT_EQ(Changed(), "1026 1027 1028 1029 ");
}

// The fake platform's own refusals come with their positions too: an executable that may not be
// written fails at the open, bytes that are not the executable's at the locating.
TEST_F(StoredAreaTest, TheFakeImageFailsAtTheStepThatFindsTheFault) {
  struct Case {
    const char* what;
    bool writable;
    const void* item;
    size_t size;
    int code;
    uint16_t position;
  };
  static const int kNotInTheImage = 0;
  const Case cases[] = {
      {"read-only", false, &lumi::StoredArea, sizeof lumi::StoredArea, plat::kAccessDenied, 1},
      {"below the image", true, &kNotInTheImage, sizeof kNotInTheImage, plat::kInvalidFormat, 4},
      {"past its end", true, &lumi::StoredArea, size_t{1} << 20, plat::kInvalidFormat, 4},
      {"the stored area", true, &lumi::StoredArea, sizeof lumi::StoredArea, plat::kOk, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    env.image_writable = c.writable;
    uint16_t position = 99;
    std::string hint = "stale";
    EXPECT_EQ(env.ImageStore(c.item, c.size, &position, &hint), c.code);
    EXPECT_EQ(position, c.position);
    EXPECT_EQ(hint, "");
    if (c.code != plat::kOk) {
      EXPECT_EQ(Changed(), "");
    }
  }
}

TEST(StoredArea, PackStamp) {
  EXPECT_EQ(lumi::PackStamp(2024, 3, 5), 0x58650820);
  EXPECT_EQ(lumi::PackStamp(1980, 1, 1), 0x00210820);
  EXPECT_EQ(static_cast<uint32_t>(lumi::PackStamp(2107, 12, 31)), 0xFF9F0820u);
}

TEST_F(StoredAreaTest, HaltOnIoError) {
  lumi::HaltOnIoError("", 3);  // nothing pending: returns at once, says nothing
  EXPECT_EQ(env.console, "");

  plat::SetIoResult(2);
  EXPECT_EQ(fixture::ExitCodeOf([] { lumi::HaltOnIoError("after the header", 7); }), 2);
  EXPECT_EQ(env.console, "Terminated with error 2 from position 7\nafter the header\n");
}

}  // namespace
