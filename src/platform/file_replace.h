// Whole files for the settings tool: read one, and replace one the way the program's write-back
// does, by a copy written beside it and renamed over it, so a running program is not disturbed.
// Each returns the empty text, or a message that names the file and the cause.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

struct FileFacts {
  uint32_t uid = 0;
  uint32_t gid = 0;
  uint32_t mode = 0;  // permission bits, set-id and sticky bits included
  bool directory = false;
};

// `exists` tells a missing path from one that cannot be examined (which is an error).
std::string PathFacts(const std::string& path, FileFacts* facts, bool* exists);
std::string ReadWholeFile(const std::string& path, std::string* bytes, FileFacts* facts);
// The new file gets `as`'s mode, and its owner and group where the system allows that (always for
// root); the folder is synced after the rename. A symbolic link stays, and its file is replaced.
std::string ReplaceFile(const std::string& path, std::string_view bytes, const FileFacts& as);

// The running program's own file, or the empty text.
std::string OwnExecutable();

}  // namespace plat
