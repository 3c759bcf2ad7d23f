// Why a file cannot be replaced by a copy written beside it and renamed over it, as far as the
// system can tell: for the line that follows a failed write-back into the executable.
#pragma once

#include <string>

namespace plat {

// The name of the user with this id, or the id in digits when it has none.
std::string UserNameOf(unsigned uid);

// The cause in words ("the folder is not writable for user sysop"), or the empty text when the
// system shows nothing in the way. `dos_code` is the code the write-back failed with.
std::string ReplaceCause(const std::string& path, int dos_code);

// "Cannot replace PATH: CAUSE.", or the empty text when no cause can be told.
std::string ReplaceHint(const std::string& path, int dos_code);

}  // namespace plat
