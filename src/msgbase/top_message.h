// The weekly top message, posted into a conference of the host's message base.
#pragma once

#include "msgbase/message_base.h"

namespace lumi {

// Plans the message into `plans`, for the run to post with its other changes.
void WriteTopMessage(PostPlans& plans);

}  // namespace lumi
