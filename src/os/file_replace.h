// Whole files for the settings tool, through the Env: read one, and replace one the way the
// program's write-back replaces its executable, by a copy written beside it under the fixed name
// NAME.saving and renamed over it, so a running program is not disturbed. The copy is created
// fresh and locked while it is written; a copy that a killed tool left is found again by its name
// and removed at the next start, by lumitor as by the tool.
// A failure is a Status whose cause names the file and what went wrong.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "os/env.h"
#include "os/status.h"

namespace plat {

struct FileFacts {
  uint32_t uid = 0;
  uint32_t gid = 0;
  uint32_t mode = 0;  // permission bits, set-id and sticky bits included
};

// The largest file the tool reads whole: a lumitor or picshow executable is a few megabytes, and a
// sparse file of gigabytes must be refused before anything is read or reserved.
constexpr uint64_t kWholeFileLimit = uint64_t{64} << 20;

// The name of the copy that replaces `path`. The DOS side sees every name in a BBS folder, so a
// file whose own name is a DOS 8.3 name is replaced through an 8.3 name: its extension's first two
// characters behind "$" ("lumitor" through "lumitor.$", "lumitor.exe" through "lumitor.$ex"). Any
// other keeps NAME.saving, the name that every copy had before, which LegacySavingPath still
// answers: what an earlier lumitor left there is removed as a stale copy, or keeps a save out.
std::string SavingPath(const std::string& path);
std::string LegacySavingPath(const std::string& path);

// A regular file of at most `limit` bytes, through a symlink too. A folder, FIFO or device is
// refused without being opened for long (a FIFO never blocks), and a larger file before a byte is
// read. *facts are the file's own. A failure carries the code of the failing call (kAccessDenied
// for what is no regular file, kInvalidFormat for one too large).
Status ReadWholeFile(Env& env, const std::string& path, uint64_t limit, std::string* bytes, FileFacts* facts);

// Writes `bytes` into PATH.saving (after removing a stale one of ours), gives it `as`'s owner
// where the system allows that (always for root) and mode, syncs it, renames it over `path` and
// syncs the folder. `path` itself is replaced, a symlink too: it is never followed. A failure
// leaves `path` as it was and removes the copy; its code is the DOS code of the failing step.
Status ReplaceFile(Env& env, const std::string& path, std::string_view bytes, const FileFacts& as);

// The running program's own file, or the empty text.
std::string OwnExecutable();
// The lumitor template that "lumitor-settings install" copies: beside the lumitor-settings on the
// PATH (BIN/../lib/lumitor/lumitor), else `built_in`, where the build installs it; "" when neither
// is there.
std::string InstalledTemplate(const std::string& built_in);
// Makes the folder at `path`, with the permission bits `mode` less the umask, unless a folder (not
// a symlink) has that name already. A failure has the DOS code of the refusal and why in words
// that follow the name: "Permission denied", "is no folder" (kAccessDenied: something else has
// the name).
Status MakeFolder(const std::string& path, uint32_t mode);
// Runs the program at `path` in place of this process, with `args` after its own name. Answers
// only when it could not be started, with the cause in words.
std::string ExecProgram(const std::string& path, const std::vector<std::string>& args);
// The file that a symlink leads to, as an absolute path; `path` itself when it is none or leads
// nowhere.
std::string ResolvedPath(const std::string& path);

}  // namespace plat
