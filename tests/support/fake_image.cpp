/*
 * Copies the stored area as it stands into a patterned fake executable, so settings such as those
 * of UseEveryPostAndTheReward must be made before InstallFakeImage to be in the copy.
 */
#include "fake_image.h"

#include <cstring>

#include "settings/stored_area.h"

namespace fixture {

void InstallFakeImage(plat::FakeEnv& env) {
  env.image.assign(4096, 0);
  // The pattern goes in first because the area then overwrites part of it. The cast wraps: index 9
  // gives 286 - 256 = 30.
  for (size_t i = 0; i < env.image.size(); ++i) env.image[i] = static_cast<uint8_t>(i * 31 + 7);
  std::memcpy(env.image.data() + kImageAreaOffset, &lumi::StoredArea, sizeof lumi::StoredArea);
  env.image_base = &lumi::StoredArea;
  env.image_offset = kImageAreaOffset;
}

std::string ImageBytes(const plat::FakeEnv& env) { return std::string(env.image.begin(), env.image.end()); }

void UseEveryPostAndTheReward(uint8_t winner_conference) {
  lumi::StoredArea = lumi::DefaultStoredArea;
  lumi::Settings.RunDay = 2;
  lumi::Settings.ScreenOutput = 0;
  lumi::Settings.MakeMessage = 1;
  lumi::Settings.MessageConference = 2;
  lumi::Settings.GiveReward = 1;
  lumi::Settings.RewardMode = "GIVE";
  lumi::Settings.RewardTarget = "UPLOAD";
  lumi::Settings.RewardAmount = "UL1";
  lumi::Settings.WinnerMessage = 1;
  lumi::Settings.WinnerConference = winner_conference;
}

}  // namespace fixture
