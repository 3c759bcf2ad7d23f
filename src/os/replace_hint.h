// Why a file cannot be replaced by a copy written beside it and renamed over it, as far as the
// system can tell: for the line that follows a failed write-back into the executable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace plat {

// The name of the user with this id, or the id in digits when it has none.
std::string UserNameOf(unsigned uid);

// The cause in words ("the folder is not writable for user sysop"), or the empty text when the
// system shows nothing in the way. `dos_code` is the code the write-back failed with.
std::string ReplaceCause(const std::string& path, int dos_code);

// "Cannot replace PATH: CAUSE.", or the empty text when no cause can be told.
std::string ReplaceHint(const std::string& path, int dos_code);

// What the settings tool's check asks of the system for the running user, each the cause in words
// or the empty text when nothing is in the way:
// - the existing file at `path` can be opened for reading and writing, to be written in place;
std::string WriteInPlaceCause(const std::string& path);
// - the existing file at `path` can be opened for reading;
std::string ReadCause(const std::string& path);
// - new files can be created (and renamed and removed) in `folder`.
std::string CreateCause(const std::string& folder);
// The bytes that the running user may still put on the file system of `folder`; false when the
// system cannot tell.
bool FreeBytes(const std::string& folder, uint64_t* bytes);
// The umask, which a program's new file in `folder` loses from 0666; nullopt when the folder has a
// default ACL, which decides instead.
std::optional<uint32_t> CreationUmask(const std::string& folder);
// Makes `folder` the current folder; false when it cannot be entered.
bool EnterFolder(const std::string& folder);

}  // namespace plat
