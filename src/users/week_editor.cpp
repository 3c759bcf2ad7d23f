#include "users/week_editor.h"

namespace lumi {

void EditWeekCounters() {}

}  // namespace lumi
