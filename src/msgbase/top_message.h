// The weekly top message, posted into a conference of the host's message base.
#pragma once

#include "msgbase/message_base.h"
#include "ranking/ranking.h"

namespace lumi {

// Plans the message of the week that `week` ranks into `plans`, for the run to post with its other changes.
void WriteTopMessage(PostPlans& plans, const WeekFigures& week);

}  // namespace lumi
