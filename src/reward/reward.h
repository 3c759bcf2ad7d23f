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
#include <functional>
#include <optional>
#include <string_view>

namespace lumi {

struct RewardExpression {
  bool constant = false;   // constant form
  int32_t amount = 0;      // constant form: the amount
  bool uploaders = false;  // place form: the table is TopUploaders, else TopDownloaders
  int place = 0;           // place form: 1 to 10; 0 names no place and gives the amount 0
  int16_t multiplier = 1;  // place form
};

RewardExpression ParseRewardAmount(std::string_view text);

// Gives the reward, and posts the winner message unless `post_message` is false (a message that an
// interrupted run left in the base already). The winner's message base is opened before the
// reward is written, so that a conference without one fails before anything changes.
void GiveWinnerReward(bool post_message = true);

// What the last GiveWinnerReward added to the winner's counter (negative when it took); nullopt
// when it gave nothing: no reward set, no winner found, or no counter named.
extern std::optional<int32_t> GivenReward;

// The guard is called with the reward's plan before the reward is written; what it throws stops
// the reward. Empty: no guard.
// From HoldReward on, GiveWinnerReward plans the reward (its guard is called, the totals move, the
// winner's message is planned as any message is) and GiveHeldReward adds it, under the record's
// lock, to the counter as it is then; the held reward is given once.
void HoldReward();
void GiveHeldReward();
void DropHeldReward();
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
void SetRewardGuard(std::function<void(const RewardPlan&)> guard);

}  // namespace lumi
