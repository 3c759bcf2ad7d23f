// Where a run may write outside the BBS folder. The BBS's own account writes the BBS folder (it owns
// it, or shares it through the folder's group), and so chooses, through the files there, what the
// run does: a message base, page or JSON file outside the folder is written only when every class
// of account that may write the BBS folder (its owner, its group, everyone) could change that file
// anyway, by writing the file or its folder. What the BBS's account could not change, a run of the
// sysop's or root's must not change for it.
#pragma once

#include <cstdint>
#include <string>

#include "os/env.h"

namespace plat {

// The pure rule, on the facts of the BBS folder, of the file (nullptr when there is none yet) and of
// the folder it lies in: "" when every account that may write the BBS folder could change the file,
// else the words for who could not ("group 2000", "user 1001", "every user").
std::string BoardWritersShut(const EntryInfo& board, const EntryInfo* file, const EntryInfo& folder);

// The line that refuses writing `path` for the run in the current folder, or "" when it lies in the
// BBS folder (as its symlinks of the running user's resolve) or the rule lets it be written.
std::string BoardMayNotWrite(const std::string& path);

}  // namespace plat
