// The stored area inside a lumitor executable file, found through the settings section, the same
// way the program's own write-back finds it, so a stripped executable works too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "os/elf_section.h"
#include "os/env.h"
#include "os/file_replace.h"
#include "os/status.h"
#include "settings/stored_area.h"

namespace lumi {

// The file offset of StoredArea. Fails with kInvalidFormat when the file is not a lumitor
// executable (no settings section, or one too small for the area).
plat::Status LocateStoredArea(const plat::ElfReader& read, uint64_t* offset);
plat::Status LocateStoredArea(std::string_view file, uint64_t* offset);

// The area of an executable held in memory, and the same file with another area in its place.
plat::Status ReadStoredArea(std::string_view file, StoredAreaBlock* area);
plat::Status WriteStoredArea(std::string& file, const StoredAreaBlock& area);

// A lumitor executable as the settings tool holds it: its bytes, its owner and mode, and its area.
struct StoredFile {
  std::string path;
  std::string bytes;
  plat::FileFacts facts;
  StoredAreaBlock area{};
  // An older lumitor has no extra settings.
  bool has_extra = false;
  ExtraSettingsBlock extra = DefaultExtraSettings;
};

// Reads the executable at `path` through the Env. Fails, with the refusal as its cause, for a file
// that is no regular file, is larger than any executable, cannot be read or has no settings section
// (kInvalidFormat).
plat::Status LoadStoredFile(plat::Env& env, const std::string& path, StoredFile* file);
// Writes the area into the bytes and replaces the file at file.path by them, with the owner and
// mode `as`, through the fixed copy beside it. Fails with kInvalidFormat, before anything is
// written, when the bytes hold no area; else with the failed replace's DOS code and refusal.
plat::Status SaveStoredFile(plat::Env& env, StoredFile& file, const plat::FileFacts& as);

// The same for the extra settings in their own section, as many bytes as the block's layout holds
// (the others read as their defaults). An older lumitor has no such section: kInvalidFormat.
plat::Status LocateExtraSettings(std::string_view file, uint64_t* offset);
plat::Status ReadExtraSettings(std::string_view file, ExtraSettingsBlock* extra);
plat::Status WriteExtraSettings(std::string& file, const ExtraSettingsBlock& extra);

// Carries every extra setting of SettingTable that both blocks' layouts hold from one block into
// the other, but BoardFolder: the target keeps its own board, and its own Layout.
void CarryOverExtra(const ExtraSettingsBlock& from, ExtraSettingsBlock& to);

}  // namespace lumi
