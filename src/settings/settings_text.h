// The stored settings as text lines "Name=Value", for scripts: the names are those of the settings
// block, switches are yes/no, RunDay is a weekday name, texts are UTF-8 (stored in code page 437),
// LastRunDate is YYYY-MM-DD or never.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/stored_area.h"

namespace lumi {

// Where a setting of this name lives: its offset in SettingsBlock and, for a text, its capacity (0
// for a setting of one byte). LastRunDate is not one of them.
struct SettingPlace {
  size_t offset;
  size_t capacity;
};
std::optional<SettingPlace> FindSetting(std::string_view name);

// Every setting in the block's order, then LastRunDate.
std::vector<std::string> SettingsLines(const StoredAreaBlock& area);

// Applies "Name=Value" assignments in order to a copy of `area`, then checks that exactly one
// bulletin layout is chosen. Returns the empty text and the new area in `area`, or a message and
// leaves `area` as it was.
std::string ApplySettings(StoredAreaBlock& area, const std::vector<std::string>& assignments);

}  // namespace lumi
