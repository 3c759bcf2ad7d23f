// The settings of a built lumitor executable, read and changed in the file, for end-to-end tests:
// lumitor keeps its settings in its own initialised data (lumi::StoredArea), so a test copies the
// binary into a temporary BBS folder and patches the copy before it runs it.
//
// The offset comes from the file's ELF symbol table (symbol lumi::StoredArea, mangled
// _ZN4lumi10StoredAreaE) and the section that holds it, so the binary must not be stripped.
// Settings are named as in SettingsBlock (src/settings/stored_area.h), plus LastRunDate:
//   switches and numbers  RunDay=1, MakeMessage=0, MessageConference=2, LastRunDate=0
//   strings               MessageFrom=Sysop, RewardAmount=UL10*2 (cut to the field's capacity)
// The command-line form is the program stored_area_tool:
//   stored_area_tool BIN                 prints the file offset of StoredArea
//   stored_area_tool BIN NAME=VALUE...   sets those settings in BIN
#pragma once

#include <cstdint>
#include <string>

namespace fixture {

// The byte offset of lumi::StoredArea in the executable file; throws std::runtime_error if absent.
uint64_t StoredAreaOffset(const std::string& binary);
// Sets one setting (see above) in the executable file; throws on an unknown name or a bad value.
void SetStoredSetting(const std::string& binary, const std::string& name, const std::string& value);
// Reads the StoredArea bytes (481) of the executable file.
std::string StoredAreaBytes(const std::string& binary);

}  // namespace fixture
