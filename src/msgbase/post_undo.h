// What the run's journal keeps to take a planned message back out of the host's message base.
#pragma once

#include <cstdint>

#include "journal/journal.h"
#include "msgbase/message_base.h"

namespace lumi {

// The cut back of a message's text and then its header. Both are appended at the ends of the files
// as they are at the write, behind what another program added since the plan, and the header's
// TextStart and TextEnd count the text's records from where it landed: the undo finds them there.
// `mark` goes into lumitor.kpt when the undo finds the message whole with another program's bytes
// behind it, and leaves it.
CutBack PostCutBack(const PostPlan& plan, uint8_t mark);

}  // namespace lumi
