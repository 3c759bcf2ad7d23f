// The version that a lumitor executable carries in its version section (platform/version.h), read
// from the file's bytes as lumitor-settings reads the settings, and the order of two versions.
#pragma once

#include <string>
#include <string_view>

namespace lumi {

// The version of an executable held in memory: "" for a build from before the version section,
// and for a section that holds anything but a dotted number ("3.0", "3.10.1") and NUL padding.
std::string FileVersion(std::string_view file);

// Whether version a is older than b, comparing the dotted parts as numbers (3.9 before 3.10; a
// missing part is 0, so 3 and 3.0 are the same). "" (no version) is older than any version.
bool OlderVersion(std::string_view a, std::string_view b);

}  // namespace lumi
