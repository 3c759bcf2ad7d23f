// Where a board's lumitor lives, and whether a copy may run. The copy carries the board's settings
// and is run by the sysop's timer, so an account that could change it (replace it, or write its
// settings) would choose what the sysop's or root's run does: a copy runs only when nobody but the
// running account and root can change its file or any folder above it, the rule of OpenSSH's
// StrictModes, and only in its own board's folder.
#pragma once

#include <string>
#include <string_view>

#include "os/env.h"
#include "os/status.h"

namespace lumi {

// The folder under which each board's copy gets a folder of its own: /var/lib/lumitor, or
// LUMITOR_STATE_DIR when it is set (for tests and packagers).
std::string StateRoot();

// An absolute path as `systemd-escape --path` gives it, the name of the board's unit instance:
// "/srv/bbs" is "srv-bbs", "/" is "-"; a "-" and every byte but ASCII letters, digits, ":", "_"
// and "." (the last not first) become "\xNN".
std::string EscapedPath(std::string_view absolute);

// The copy of the board in `board` (an absolute path): StateRoot()/NAME/lumitor.
std::string StateCopyPath(const std::string& board);

// Why another account than the running one and root could change the entry at the absolute `path`
// (of that kind) or replace it: the first entry on the way that is a symbolic link, another
// account's, or writable by its group or others (but a folder with the sticky bit, in which nobody
// may replace what is not theirs), said with ", so that another account could change it"; or one
// that is missing or of another kind. Success when none is.
plat::Status ExposedOnTheWay(plat::Env& env, const std::string& path, plat::EntryKind kind);

// Why the copy at `exe` (an absolute path) may not run in the folder `here`, for a copy whose
// BoardFolder is `board`: a refusal of one line, or success when it may. It refuses a path through a symbolic link,
// a file or folder on the way that another account than the running one and root owns, or that its
// group or others may write (a folder with the sticky bit but for that: nobody may replace what is
// in it), and a `here` that is not `board`. A copy without a BoardFolder runs only in its own
// folder: the layout of a board with one account, where nobody else may write that folder.
plat::Status CopyRefusal(plat::Env& env, const std::string& exe, const std::string& board, const std::string& here);

}  // namespace lumi
