#include "msgbase/top_message.h"

namespace lumi {

void WriteTopMessage() {}

}  // namespace lumi
