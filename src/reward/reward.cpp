#include "reward/reward.h"

namespace lumi {

void GiveWinnerReward() {}

}  // namespace lumi
