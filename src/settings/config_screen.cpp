#include "settings/config_screen.h"

namespace lumi {

void ConfigurationScreen() {}

}  // namespace lumi
