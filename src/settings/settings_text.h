// The stored settings as text lines "Name=Value", for scripts: the names are those of the settings
// block, switches are yes/no, RunDay is a weekday name, texts are UTF-8 (stored in code page 437),
// LastRunDate is YYYY-MM-DD or never, paths are the host's file names (empty: off). The settings
// and their order are those of SettingTable.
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

// Every setting of the DOS block in the block's order, LastRunDate, then the extra settings when
// the executable has them (`extra` null: an older lumitor without them).
std::vector<std::string> SettingsLines(const StoredAreaBlock& area, const ExtraSettingsBlock* extra = nullptr);

// Applies "Name=Value" assignments in order to copies of `area` and `extra`, then checks that
// exactly one bulletin layout is chosen. Returns the empty text and the new blocks, or a message
// and leaves both as they were. An extra setting is refused when `extra` is null.
// A verdict on what the sysop typed, not a failure of I/O: it has no DOS code, so it is no Status.
// It may not be dropped all the same: a dropped refusal would save the file unchanged in silence.
[[nodiscard]] std::string ApplySettings(StoredAreaBlock& area, ExtraSettingsBlock* extra,
                                        const std::vector<std::string>& assignments);
[[nodiscard]] inline std::string ApplySettings(StoredAreaBlock& area, const std::vector<std::string>& assignments) {
  return ApplySettings(area, nullptr, assignments);
}

}  // namespace lumi
