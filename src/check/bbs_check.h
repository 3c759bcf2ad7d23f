// The settings tool's check of the BBS folder that a lumitor stands in. It reads the host's files
// the way the weekly run does, so it lives in the layer above the run's, beside the tool's main
// (lumitor_settings_main.cpp), which is built here for that reason.
#pragma once

#include <string>
#include <vector>

#include "settings/stored_area.h"

namespace lumi {

// Every problem that would make the next weekly run of the lumitor at `exe` (its file, as given)
// with settings `area` fail, found now, or keep it waiting (a held lock, an interrupted run's
// journal), or leave what it publishes unreadable for the folder's group or for others (the BBS's
// account, a web server's): one line each, naming the file and the cause. Works in the
// current folder, which must be the lumitor's own. Empty when all is well. With the `extra`
// settings, the hall of fame, the page and the JSON file are among what the run publishes.
std::vector<std::string> CheckBbsFolder(const std::string& exe, const StoredAreaBlock& area,
                                        const ExtraSettingsBlock* extra = nullptr);

}  // namespace lumi
