// A copy of the built lumitor with settings of a test's choosing. The program keeps its settings in
// its own executable and rewrites that file, so end-to-end runs work on a copy in their BBS folder.
#pragma once

#include <string>

#include "settings/stored_area.h"

namespace fixture {

// Copies the executable at `from` to `to` (made executable) with `settings` in place of the
// defaults it was built with. Throws std::runtime_error when the settings block is not found in it.
void InstallLumitor(const std::string& from, const std::string& to, const lumi::SettingsBlock& settings);

// The built defaults without the message, the reward and the screen output: only the files.
lumi::SettingsBlock QuietSettings();

}  // namespace fixture
