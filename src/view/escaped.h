// Host names and command-line words as lumitor-view's lines show them.
#pragma once

#include <string>
#include <string_view>

namespace view {

// Valid UTF-8 stays; every other byte and every control character (C1 ones too, byte by byte) is
// written as \xNN, so that no name can steer the terminal or put raw bytes into a line.
std::string Escaped(std::string_view text);

// The error line for a file that cannot be read: its name and the cause that the DOS code gives.
std::string CannotRead(const std::string& path, int code);

}  // namespace view
