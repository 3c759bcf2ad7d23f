#include "reward/reward.h"

#include <algorithm>
#include <string>

#include "console/io_errors.h"
#include "console/output.h"
#include "msgbase/message_base.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/text.h"
#include "ranking/ranking.h"
#include "reports/format.h"
#include "settings/stored_area.h"
#include "users/user_file.h"

namespace lumi {

namespace {

std::function<void(uint64_t, size_t, int32_t)> RewardGuard;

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

void AddReward(uint64_t record, UserRecord& rec, int32_t amount) {
  size_t field = 0;
  if (!RewardCounter(&field)) return;
  if (RewardGuard) RewardGuard(record, field, rec.Get(field));
  rec.Set(field, Add32(rec.Get(field), amount));
  GivenReward = amount;
}

int32_t Signed(int32_t amount) { return Settings.RewardMode == "TAKE" ? Wrap32(-int64_t{amount}) : amount; }

void OpenWinnerMessage() {
  OpenMessage(Settings.WinnerConference, Settings.WinnerPrivate != 0, Settings.WinnerTo.view(),
              Settings.WinnerFrom.view(), Settings.WinnerSubject.view());
}

// The message opened by OpenWinnerMessage.
void PostWinnerMessage(int32_t amount) {
  const TopEntry& winner = TopUploaders[1];
  Progress("Make message with the winner");
  AddMessageLine("");
  AddMessageLine("The winner of this weeks Uploads is " + SafeText(winner.Name.view()) + ".");
  AddMessageLine("");
  AddMessageLine("His Upload this week was : " + std::to_string(winner.WeekUpload) + " Bytes");
  AddMessageLine("and he gets              : " + std::to_string(amount) + " Bytes");
  AddMessageLine("");
  AddMessageLine("Keep Up the good UL:s!");
  CloseMessage();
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

void SetRewardGuard(std::function<void(uint64_t, size_t, int32_t)> guard) { RewardGuard = std::move(guard); }

std::optional<int32_t> GivenReward;

void GiveWinnerReward(bool post_message) {
  GivenReward.reset();
  if (!Settings.GiveReward) return;
  Progress("Calculating Reward");
  plat::RecordFile f;
  if (!OpenUserFile(f)) {
    plat::IoResult();
    FatalFile("Can't find users.dat", plat::LocalPath(kUsersFile), true);
  }
  std::string_view winner = TopUploaders[1].Name.view();
  RewardExpression e = ParseRewardAmount(Settings.RewardAmount.view());
  UserRecord rec;

  if (e.constant) {
    int32_t amount = Signed(e.amount);
    int32_t pos = UserPos(winner);
    if (pos != kNoUser) {
      Must(plat::SeekRecord(f, static_cast<uint64_t>(pos)));
      if (ReadUser(f, rec)) {
        AddReward(static_cast<uint64_t>(pos), rec, amount);
        RewriteUser(f, rec);
      }
    }
    Must(plat::CloseFile(f));
    return;
  }

  // Place 0 is no place of either table: it gives nothing.
  const TopTable& table = e.uploaders ? TopUploaders : TopDownloaders;
  int32_t figure = e.place >= 1 && e.place <= 10 ? table[static_cast<size_t>(e.place)].WeekUpload : 0;
  int32_t amount = Signed(Wrap32(int64_t{figure} * e.multiplier));
  bool post = Settings.WinnerMessage && post_message;
  if (post) {
    try {
      OpenWinnerMessage();
    } catch (...) {
      plat::CloseFile(f);
      plat::IoResult();
      throw;
    }
  }
  std::optional<uint64_t> pos = FindUser(f, [&rec, winner](const UserRecord& r) {
    if (r.Name() != winner) return false;
    rec = r;
    return true;
  });
  if (pos) {
    AddReward(*pos, rec, amount);
    RewriteUser(f, rec);
  }
  Must(plat::CloseFile(f));

  if (post) PostWinnerMessage(amount);
}

}  // namespace lumi
