#include "msgbase/top_message.h"

#include <string>

#include "console/credits.h"
#include "console/output.h"
#include "msgbase/message_base.h"
#include "reports/format.h"
#include "run/run_state.h"
#include "settings/stored_area.h"

namespace lumi {

namespace {

// 77 equals signs between two minus signs: the widest line of the message, 79 characters.
const std::string kSeparator = "-" + std::string(77, '=') + "-";

}  // namespace

// The message always shows both lists side by side, without escape sequences, whatever the
// bulletins' layout settings say; its lines are those of lumitor.asc without the form feed.
void WriteTopMessage() {
  if (!Settings.MakeMessage) return;
  Progress("Making message in Conference " + std::to_string(Settings.MessageConference) + ".");
  OpenMessage(Settings.MessageConference, Settings.MessagePrivate != 0, Settings.MessageTo.view(),
              Settings.MessageFrom.view(), Settings.MessageSubject.view());
  AddMessageLine(TitleLine());
  AddMessageLine("");
  AddMessageLine("  #  UPLOADER            BYTES          #  DOWNLOADER          BYTES     ");
  AddMessageLine(kSeparator);
  for (int place = 1; place <= 10; ++place) AddMessageLine(BothLine(place));
  AddMessageLine(kSeparator);
  if (Settings.MessageWeekMegs) {
    AddMessageLine(" Total Week Uploads   : [" + std::to_string(Run.WeekUploadMegs) + "] Megs.");
    AddMessageLine(" Total Week Downloads : [" + std::to_string(Run.WeekDownloadMegs) + "] Megs.");
    AddMessageLine(kSeparator);
  }
  AddMessageLine(" Coded by : " + CreditCoder + " [" + CreditGroup + "]");
  CloseMessage();
}

}  // namespace lumi
