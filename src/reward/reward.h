// The weekly winner's reward and the winner message. The winner is always place 1 of the top
// uploaders; the setting RewardAmount says how many bytes go to (or, with "TAKE", come off) one of
// the winner's counters in users.dat:
//   constant form  "C" or "c" and a decimal integer: C5000000
//   place form     a table letter ("U" uploaders, anything else downloaders), one character that is
//                  skipped ("L" by convention), the place 1 to 10, optionally "*" and a multiplier:
//                  UL10*2, UL1, DL3*4. The figure is the week upload of that place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "msgbase/message_base.h"
#include "ranking/ranking.h"

namespace lumi {

struct RewardExpression {
  bool constant = false;   // constant form
  int32_t amount = 0;      // constant form: the amount
  bool uploaders = false;  // place form: the table is TopUploaders, else TopDownloaders
  int place = 0;           // place form: 1 to 10; 0 names no place and gives the amount 0
  int16_t multiplier = 1;  // place form
};

RewardExpression ParseRewardAmount(std::string_view text);

// A reward about to be written: the users.dat record, the counter's field offset, its value
// before, the difference that the reward adds (as the counter wraps), and the record's two week
// baselines before and as the reward's write sets them (the totals the week was ranked on): the
// reward and the new baselines go into the record in one write, so that the baselines tell
// whether it was made.
struct RewardPlan {
  uint64_t record = 0;
  size_t field = 0;
  int32_t old_value = 0, added = 0;
  int32_t bases_before[2] = {}, bases_after[2] = {};
};

// What the winner's step plans: the reward's write and the winner message among the run's posts.
struct WinnerPlans : PostPlans {
  std::optional<RewardPlan> reward;
  // What the reward adds to the winner's counter (negative when it takes); nullopt when it gives
  // nothing: no reward set, no winner found, or no counter named.
  std::optional<int32_t> given;
};

// Plans the reward, and the winner message unless `post_message` is false (a message that an
// interrupted run left in the base already), behind the posts planned before it. The totals the
// week was ranked on (the ranking's RankedTotals) move with the reward. The winner's message base is opened before the reward
// is planned, so that a conference without one fails before anything changes.
void GiveWinnerReward(WinnerPlans& plans, Ranking& ranking, bool post_message = true);

// Adds a planned reward, under the record's lock, to the counter as it is then, with the record's
// new baselines in the same write.
void GiveReward(const RewardPlan& plan);

}  // namespace lumi
