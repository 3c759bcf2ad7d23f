// Lines for the sysop: progress lines only when ScreenOutput is set, messages always.
#pragma once

#include <initializer_list>
#include <string_view>

namespace lumi {

// "■ " and the text, when ScreenOutput is set.
void Progress(std::string_view text);
// The one fatal end of the program: the full-screen display is left, the lines are written
// whatever ScreenOutput says, and FatalExit carries `code` to main, which undoes an unfinished run.
[[noreturn]] void FatalLines(int code, std::initializer_list<std::string_view> lines);
// A fatal message of one line, exit code 1: the refusals and the missing files.
[[noreturn]] void Fatal(std::string_view text);

}  // namespace lumi
