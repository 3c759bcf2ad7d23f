// The settings of a built lumitor executable, read and changed in the file, for end-to-end tests:
// lumitor keeps its settings in its own initialised data (lumi::StoredArea), so a test copies the
// binary into a temporary BBS folder and patches the copy before it runs it.
//
// The area is found through its section, as lumitor's write-back and lumitor-settings find it, so a
// stripped binary works too. These setters write raw values, unchecked, so that tests can also
// store what lumitor-settings would refuse.
// Settings are named as in SettingsBlock (src/settings/stored_area.h), plus LastRunDate:
//   switches and numbers  RunDay=1, MakeMessage=0, MessageConference=2, LastRunDate=0
//   strings               MessageFrom=Sysop, RewardAmount=UL10*2 (cut to the field's capacity)
//   the extra settings    KeepHistory=1, WebPage=/srv/www/bbs.html (in their own section)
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
