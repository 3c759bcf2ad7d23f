#include "msgbase/top_message.h"

#include <string>
#include <vector>

#include "console/output.h"
#include "msgbase/message_base.h"
#include "reports/bulletins.h"
#include "settings/stored_area.h"

namespace lumi {

// The message always shows both lists side by side, without escape sequences, whatever the
// bulletins' layout settings say; its lines are those of lumitor.asc without the form feed.
void WriteTopMessage(PostPlans& plans, const WeekFigures& week) {
  if (!Settings.MakeMessage) return;
  Progress("Making message in Conference " + std::to_string(Settings.MessageConference) + ".");
  MessageWriter writer;
  writer.OpenMessage(Settings.MessageConference, Settings.MessagePrivate != 0, Settings.MessageTo.view(),
                     Settings.MessageFrom.view(), Settings.MessageSubject.view());
  std::vector<std::string> lines = PlainLines(week, {true, false, false, Settings.MessageWeekMegs != 0});
  for (size_t i = 1; i < lines.size(); ++i) writer.AddMessageLine(lines[i]);
  writer.PlanMessage(plans);
}

}  // namespace lumi
