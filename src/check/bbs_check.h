// The settings tool's check of the BBS folder that a lumitor stands in. It reads the host's files
// the way the weekly run does, so it lives in the layer above the run's, beside the tool's main
// (lumitor_settings_main.cpp), which is built here for that reason.
#pragma once

#include <string>
#include <vector>

#include "settings/stored_area.h"

namespace lumi {

// Every problem that would make the next weekly run of the lumitor at `exe` (its file, as given)
// with settings `area` fail, found now: one line each, naming the file and the cause. Works in the
// current folder, which must be the lumitor's own. Empty when all is well.
std::vector<std::string> CheckBbsFolder(const std::string& exe, const StoredAreaBlock& area);

}  // namespace lumi
