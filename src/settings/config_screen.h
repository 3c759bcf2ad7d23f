// The full-screen editor of the settings block (/C).
#pragma once

namespace lumi {

void ConfigurationScreen();

}  // namespace lumi
