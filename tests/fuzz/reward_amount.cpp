// The reward amount as the fuzzer makes it: parsed on its own, then given to the winner of a forced
// run in each of the reward's modes and targets.
#include <algorithm>

#include "fuzz_bbs.h"
#include "reward/reward.h"
#include "settings/stored_area.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string text = fuzz::Bytes(data + 1, size - 1);
  lumi::ParseRewardAmount(text);
  static const char* const kModes[] = {"GIVE", "TAKE"};
  static const char* const kTargets[] = {"UPLOAD", "DOWNLOAD", "FREE", "OTHER"};
  fuzz::RunOn(fuzz::SampleFiles(), {"/F"}, {}, [&] {
    lumi::Settings.GiveReward = 1;
    lumi::Settings.WinnerMessage = data[0] & 1;
    lumi::Settings.RewardMode = kModes[data[0] >> 1 & 1];
    lumi::Settings.RewardTarget = kTargets[data[0] >> 2 & 3];
    lumi::Settings.RewardAmount = text;
  });
  return 0;
}
