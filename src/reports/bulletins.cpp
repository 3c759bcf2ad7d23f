#include "reports/bulletins.h"

namespace lumi {

void WriteBulletins() {}

}  // namespace lumi
