// Host names and command-line words as lumitor-view's lines show them.
#pragma once

#include <string>
#include <string_view>

namespace view {

// Valid UTF-8 stays; every other byte and every control character (C1 ones too, byte by byte) is
// written as \xNN, so that no name can steer the terminal or put raw bytes into a line.
std::string Escaped(std::string_view text);

// A JSON string that no terminal takes for a control: the C1 controls (U+0080 to U+009F), which
// JSON may carry raw, are escaped as well.
std::string TerminalJson(std::string_view text);

// The error line for a file that cannot be read: its name and the cause that the DOS code gives.
std::string CannotRead(const std::string& path, int code);

}  // namespace view
