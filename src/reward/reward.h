// The weekly winner's reward and the winner message.
#pragma once

namespace lumi {

void GiveWinnerReward();

}  // namespace lumi
