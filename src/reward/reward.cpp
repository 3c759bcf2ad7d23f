#include "reward/reward.h"

#include <algorithm>
#include <string>

#include "console/io_errors.h"
#include "console/output.h"
#include "msgbase/message_base.h"
#include "dos/console.h"
#include "dos/dos.h"
#include "term/text.h"
#include "ranking/ranking.h"
#include "reports/format.h"
#include "settings/stored_area.h"
#include "users/user_file.h"

namespace lumi {

namespace {

// The counter that RewardTarget chooses by its first character, or none.
bool RewardCounter(size_t* field) {
  std::string_view target = Settings.RewardTarget.view();
  if (target.empty()) return false;
  switch (target[0]) {
    case 'U':
      *field = user::UploadBytes;
      return true;
    case 'D':
      *field = user::DownloadBytes;
      return true;
    case 'F':
      *field = user::FreeBytes;
      return true;
    default:
      return false;
  }
}

// Plans the reward into the winner's record `record` of `f`, read under a record lock, so that
// what the host wrote to it since the ranking stays, and only the counter changes. A reward into a
// total that the week was ranked on moves that total too, so that the new baseline leaves the
// reward out of the next week.
void PlanReward(WinnerPlans& plans, std::vector<int32_t>& totals, plat::RecordFile& f, uint64_t record,
                int32_t amount) {
  size_t field = 0;
  if (!RewardCounter(&field)) return;
  UserRecordsLock lock(f, record, 1);
  UserRecord rec;
  Must(plat::SeekRecord(f, record));
  if (ReadUser(f, rec)) {
    int32_t old_value = rec.Get(field);
    int32_t new_value = Add32(old_value, amount);
    int32_t added = Wrap32(int64_t{new_value} - old_value);
    size_t total = field == user::UploadBytes ? 0 : field == user::DownloadBytes ? 1 : 2;
    bool ranked = 2 * record + 1 < totals.size();
    if (total < 2 && ranked) totals[2 * record + total] = Add32(totals[2 * record + total], added);
    RewardPlan plan{record, field, old_value, added, {rec.Get(user::WeekUploadBase), rec.Get(user::WeekDownloadBase)}, {}};
    plan.bases_after[0] = ranked ? totals[2 * record] : plan.bases_before[0];
    plan.bases_after[1] = ranked ? totals[2 * record + 1] : plan.bases_before[1];
    plans.reward = plan;
    plans.given = amount;
  }
}

int32_t Signed(int32_t amount) { return Settings.RewardMode == "TAKE" ? Wrap32(-int64_t{amount}) : amount; }

void OpenWinnerMessage(MessageWriter& writer) {
  writer.OpenMessage(Settings.WinnerConference, Settings.WinnerPrivate != 0, Settings.WinnerTo.view(),
                     Settings.WinnerFrom.view(), Settings.WinnerSubject.view(), PostKind::Winner);
}

// The message opened by OpenWinnerMessage.
void PostWinnerMessage(MessageWriter& writer, PostPlans& plans, const TopEntry& winner, int32_t amount) {
  Progress("Make message with the winner");
  writer.AddMessageLine("");
  writer.AddMessageLine("The winner of this weeks Uploads is " + SafeText(winner.Name.view()) + ".");
  writer.AddMessageLine("");
  writer.AddMessageLine("His Upload this week was : " + std::to_string(winner.WeekUpload) + " Bytes");
  writer.AddMessageLine("and he gets              : " + std::to_string(amount) + " Bytes");
  writer.AddMessageLine("");
  writer.AddMessageLine("Keep Up the good UL:s!");
  writer.PlanMessage(plans);
}

}  // namespace

RewardExpression ParseRewardAmount(std::string_view text) {
  RewardExpression e;
  if (!text.empty() && plat::UpCaseChar(text[0]) == 'C') {
    e.constant = true;
    e.amount = plat::DecimalValue(text.substr(1, 20));
    return e;
  }
  e.uploaders = !text.empty() && text[0] == 'U';
  std::string_view place = text.substr(std::min<size_t>(2, text.size()));
  bool ten = place.size() >= 2 && place[1] == '0';
  if (ten && place[0] != '0') {
    e.place = 10;
  } else if (!place.empty() && place[0] >= '1' && place[0] <= '9') {
    e.place = place[0] - '0';
  } else {
    e.place = 0;
  }
  place.remove_prefix(ten ? 2 : std::min<size_t>(1, place.size()));
  if (place.find('*') != std::string_view::npos) {
    place.remove_prefix(1);
    e.multiplier = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(plat::DecimalValue(place))));
  } else {
    e.multiplier = 1;
  }
  return e;
}

void GiveReward(const RewardPlan& r) {
  plat::RecordFile f;
  if (!OpenUserFile(f)) {
    plat::IoResult();
    FatalFile("Can't find users.dat", plat::LocalPath(kUsersFile), true);
  }
  {
    // The new baselines go with the reward, in the same write: they tell an undo that it was
    // given, whatever the host wrote to the counter since the run planned it. The difference goes
    // onto what the counter holds at that moment, read with the bytes up to the baselines just
    // before the write: against a host that takes no lock, that one call is the only window where
    // a caller's write of the winner's record is lost, and only of those bytes.
    UserRecordsLock lock(f, r.record, 1);
    if (r.record < UserCount(f)) AddToCounterWithBaselines(f, r.record, r.field, r.added, r.bases_after);
  }
  Must(plat::CloseFile(f));
}

void GiveWinnerReward(WinnerPlans& plans, Ranking& ranking, bool post_message) {
  plans.reward.reset();
  plans.given.reset();
  if (!Settings.GiveReward) return;
  Progress("Calculating Reward");
  plat::RecordFile f;
  if (!OpenUserFile(f)) {
    plat::IoResult();
    FatalFile("Can't find users.dat", plat::LocalPath(kUsersFile), true);
  }
  std::string_view winner = ranking.TopUploaders[1].Name.view();
  RewardExpression e = ParseRewardAmount(Settings.RewardAmount.view());
  UserRecord rec;

  if (e.constant) {
    int32_t amount = Signed(e.amount);
    int32_t pos = UserPos(winner);
    if (pos != kNoUser) PlanReward(plans, ranking.RankedTotals, f, static_cast<uint64_t>(pos), amount);
    Must(plat::CloseFile(f));
    return;
  }

  // Place 0 is no place of either table: it gives nothing.
  const TopTable& table = e.uploaders ? ranking.TopUploaders : ranking.TopDownloaders;
  int32_t figure = e.place >= 1 && e.place <= 10 ? table[static_cast<size_t>(e.place)].WeekUpload : 0;
  int32_t amount = Signed(Wrap32(int64_t{figure} * e.multiplier));
  bool post = Settings.WinnerMessage && post_message;
  MessageWriter writer;
  if (post) {
    try {
      OpenWinnerMessage(writer);
    } catch (...) {
      plat::CloseQuietly(f);
      throw;
    }
  }
  std::optional<uint64_t> pos = FindUser(f, [&rec, winner](const UserRecord& r) {
    if (r.Name() != winner) return false;
    rec = r;
    return true;
  });
  if (pos) PlanReward(plans, ranking.RankedTotals, f, *pos, amount);
  Must(plat::CloseFile(f));

  if (post) PostWinnerMessage(writer, plans, ranking.TopUploaders[1], amount);
}

}  // namespace lumi
