// The stored area inside a lumitor executable file, found through the settings section, the same
// way the program's own write-back finds it, so a stripped executable works too.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/elf_section.h"
#include "settings/stored_area.h"

namespace lumi {

// The file offset of StoredArea. Returns a DOS code: kInvalidFormat when the file is not a lumitor
// executable (no settings section, or one too small for the area).
int LocateStoredArea(const plat::ElfReader& read, uint64_t* offset);
int LocateStoredArea(std::string_view file, uint64_t* offset);

// The area of an executable held in memory, and the same file with another area in its place.
int ReadStoredArea(std::string_view file, StoredAreaBlock* area);
int WriteStoredArea(std::string& file, const StoredAreaBlock& area);

// The same for the extra settings in their own section. An older lumitor has no such section:
// kInvalidFormat.
int LocateExtraSettings(std::string_view file, uint64_t* offset);
int ReadExtraSettings(std::string_view file, ExtraSettingsBlock* extra);
int WriteExtraSettings(std::string& file, const ExtraSettingsBlock& extra);

// Carries every extra setting of SettingTable from one block into another; the target keeps its
// own Layout.
void CarryOverExtra(const ExtraSettingsBlock& from, ExtraSettingsBlock& to);

}  // namespace lumi
